#pragma once
// The managed runtime root ("<app data>/runtime/hermes") and its record, runtime.json.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace meshlo::runtime {

struct RuntimeMetadata {
    std::optional<std::string> managedPath;
    std::optional<std::string> managedVersion;
    std::optional<std::string> previousPath;
    std::optional<std::string> previousVersion;
    std::optional<std::string> latestVersion;
    std::optional<std::string> latestReleaseUrl;
    std::optional<std::string> lastCheckedAt;
    std::optional<std::string> lastError;
    bool operator==(const RuntimeMetadata&) const = default;
};

const json::Record<RuntimeMetadata>& record_of(std::type_identity<RuntimeMetadata>);

// Fails with "unknown path" when the data folder cannot be worked out. Touches nothing.
Result<std::filesystem::path> managed_runtime_root();
std::filesystem::path managed_current_exe(const std::filesystem::path& root);
std::filesystem::path managed_previous_exe(const std::filesystem::path& root);

// The record of a runtime.json text; every unreadable form gives the empty record.
RuntimeMetadata parse_runtime_metadata(std::string_view text);
// The file's text: indented, absent fields left out, "{}" for the empty record.
std::string runtime_metadata_text(const RuntimeMetadata& record);

// Never fails and never creates anything.
RuntimeMetadata read_runtime_metadata();
// Creates the root as needed and replaces runtime.json atomically.
Result<> write_runtime_metadata(const RuntimeMetadata& record);

// Held for every read-change-write of runtime.json and every move of the managed folders,
// so the start-up check, command checks, installs and rollbacks never interleave.
std::mutex& managed_runtime_lock();

// Whole seconds since 1970 as decimal text; "0" before 1970.
std::string unix_time_now_string();
// Due when `lastCheckedAt` is absent or unusable (more than a day ahead of the clock counts
// as unusable), or at least a day old. `now_seconds` is none when the clock stands before
// 1970: a usable time is then never due.
bool runtime_update_check_due(const RuntimeMetadata& record);
bool runtime_update_check_due_at(const RuntimeMetadata& record, std::optional<std::uint64_t> now_seconds);

}  // namespace meshlo::runtime
