#pragma once
// Writing a source package into the pull's destination inside the approved workspace.
// Every write goes through folder handles opened from the workspace root without
// following links, into a new temporary file that is checked and then renamed into place.
// Before the first file goes into a folder, the part files killed pulls left there go.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "base/zip.hpp"
#include "project_sync/sync_limits.hpp"

namespace meshlo::project_sync {

// What a pull does when files the package holds already exist in the destination.
enum class OnConflict { stop, overwrite };

// The number of files written. Files of earlier entries stay when a later one fails; a
// failed entry leaves no file of its own and keeps the file it would have replaced.
Result<std::uint64_t> extract_source_package(const zip::Input& package, const std::filesystem::path& approved_root,
                                             const std::filesystem::path& destination, OnConflict on_conflict,
                                             const SyncLimits& limits = {});

}  // namespace meshlo::project_sync
