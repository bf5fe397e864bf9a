#pragma once
// The source pull and its dry run: the request to the API, the download of the package,
// its scan, and then a report, a stop at conflicts, or the extraction.
#include <string>

#include "base/error.hpp"
#include "base/unique_fd.hpp"
#include "config/settings_store.hpp"
#include "project_sync/package_extract.hpp"
#include "project_sync/pull_result.hpp"
#include "project_sync/sync_limits.hpp"

namespace meshlo::project_sync {

// Never fails: every outcome, each failure included, is one result.
MeshloProjectPullResult pull_project_source(const std::string& app_id, const std::string& local_root_path,
                                            config::SettingsStore& store, OnConflict on_conflict,
                                            const SyncLimits& limits = {});

// The pull up to its scan, reporting the files and conflicts it found; writes nothing.
MeshloProjectPullResult dry_run_project_source(const std::string& app_id, const std::string& local_root_path,
                                               config::SettingsStore& store, const SyncLimits& limits = {});

// The package from the address the API issued, in an unnamed file in the user's cache
// folder. Fails with one of "parse source download URL", "Meshlo returned an unsafe source
// download URL.", "source package download request failed", "source package download
// returned {}", "read source package".
Result<UniqueFd> download_source_package(const std::string& download_url, const SyncLimits& limits = {});

}  // namespace meshlo::project_sync
