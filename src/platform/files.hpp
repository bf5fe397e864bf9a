#pragma once
// File-system operations the modules share.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace meshlo::platform {

// realpath(3); the error is the OS text ("No such file or directory (os error 2)"). A path
// holding a NUL byte is refused, not cut short.
Result<std::filesystem::path> canonical(const std::filesystem::path& p);

// Reads a whole file; the error is the OS text.
Result<std::string> read_file(const std::filesystem::path& p);

// Where a file is kept aside before it is replaced: "<name>.bak.<seconds since 1970>".
std::filesystem::path backup_path(const std::filesystem::path& file);

// Writes `bytes` to a temporary file beside `target`, flushes it to disk and renames it
// over `target` (a symlinked target is resolved first, so the link survives).
// The error is the OS text.
Result<> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace meshlo::platform
