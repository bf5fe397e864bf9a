#pragma once
// The look at a downloaded source package before anything is written: unsafe entry
// names refuse it, file entries are counted, and those whose local path exists are listed.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/zip.hpp"
#include "project_sync/sync_limits.hpp"

namespace meshlo::project_sync {

struct SourcePackageScan {
    std::vector<std::string> conflicts;  // entry names as stored, in archive order
    std::uint64_t fileCount = 0;
};

// The archive over `package`, refused when it has more entries than allowed.
Result<zip::Archive> open_source_package(const zip::Input& package, const SyncLimits& limits);

// Entry `index` when it can be read and its name is safe (zip_entry_name.hpp, any end); the
// scan's and the extraction's messages on failure.
Result<zip::EntryInfo> checked_entry(const zip::Archive& archive, std::size_t index);

// A folder entry: its name ends in a separator.
bool is_directory_entry(const zip::EntryInfo& entry);

Result<SourcePackageScan> scan_source_package(const zip::Input& package, const std::filesystem::path& destination,
                                              const SyncLimits& limits = {});

}  // namespace meshlo::project_sync
