#pragma once
// Unpacking a release asset zip into the staging folder, refusing every entry that would
// land outside it.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/error.hpp"
#include "base/zip.hpp"

namespace meshlo::runtime {

struct ExtractLimits {
    std::size_t max_entries = 20'000;
    std::uint64_t max_total_bytes = 2ull * 1024 * 1024 * 1024;
};

// Writes every file entry with a safe name (zip_entry_name.hpp, ending in a file name) below
// `staging`; folder entries, unsafe names and links are skipped. Fails with the zip reader's or the file system's message, or when the
// archive is over the limits.
Result<> extract_release_zip(const zip::Input& bytes, const std::filesystem::path& staging,
                             const ExtractLimits& limits = {});

// The first runtime program ("hermes", "hermes-agent", letter case ignored) below `folder`:
// a folder's own files before its subfolders, the subfolder listed last searched first.
std::optional<std::filesystem::path> find_hermes_executable(const std::filesystem::path& folder);

}  // namespace meshlo::runtime
