#pragma once
// Our own search of PATH for a program, standing in for `where`.
#include <filesystem>
#include <optional>
#include <string_view>

namespace meshlo::platform {

// The first executable regular file named `name` in a folder of PATH (split at ':').
// Empty and relative entries are skipped, so the current folder is never searched.
std::optional<std::filesystem::path> find_executable_on_path(std::string_view name);

}  // namespace meshlo::platform
