#pragma once
// File-system operations the modules share.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace meshlo::platform {

// realpath(3); the error is the OS text ("No such file or directory (os error 2)"). A path
// holding a NUL byte is refused, not cut short.
Result<std::filesystem::path> canonical(const std::filesystem::path& p);

// Whether `path` is `base` or lies below it, compared by whole components ("/work2" is not
// inside "/work"); no file-system access.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& base);

// The nearest of `path` and its ancestors that is there, made canonical, with the names below
// it that are not there yet, top first. A link counts as there even when it leads nowhere, so
// that such a link fails here (it cannot be made canonical) rather than be written through.
// Whether what a path names lies in a folder is decided on this: see "Confinement" in the guide.
struct ExistingAncestor {
    std::filesystem::path canonical;
    std::vector<std::string> missing;
};
Result<ExistingAncestor> nearest_existing_ancestor(const std::filesystem::path& path);

// Reads a whole file; the error is the OS text.
Result<std::string> read_file(const std::filesystem::path& p);

// Reads a whole regular file of at most `max_bytes`. A FIFO, a device or a larger file is
// refused without waiting on it or reading it; the error is the OS text or says why.
Result<std::string> read_regular_file(const std::filesystem::path& p, std::size_t max_bytes);

// Whether an existing file may be replaced by us: the OS grants us write access and, as the
// OS grants root everything, for root at least one write bit of its mode is set. A path
// where nothing can be found yet counts as replaceable.
bool may_replace(const std::filesystem::path& p);

// Where a file is kept aside before it is replaced: "<name>.bak.<seconds since 1970>".
std::filesystem::path backup_path(const std::filesystem::path& file);

// Writes `bytes` to a temporary file beside `target`, flushes it to disk and renames it
// over `target` (a symlinked target is resolved first, so the link survives).
// The error is the OS text.
Result<> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// write_file_atomically for a file the user may have made read-only: an existing target that
// may_replace refuses is left alone with "Permission denied (os error 13)", as a write in place
// would be.
Result<> rewrite_user_file(const std::filesystem::path& target, std::string_view bytes);

// Removes the temporary files that interrupted write_file_atomically calls left beside
// `target`, once they are at least `min_age` old (a younger one may belong to a save that
// another process is making).
void remove_stale_temporaries(const std::filesystem::path& target, std::chrono::seconds min_age);

}  // namespace meshlo::platform
