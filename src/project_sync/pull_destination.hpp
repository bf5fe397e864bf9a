#pragma once
// The early check of a pull's destination: the folder the user typed must lie inside the
// approved workspace root, judged on the real location of its nearest existing part.
#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace meshlo::project_sync {

// The destination: the trimmed request when absolute (backslashes read as separators),
// else `approved_root` joined with its components (`.` dropped). Neither canonicalised
// nor created. Fails with a message for the user, or a short context with the OS error as
// cause when a path cannot be canonicalised.
Result<std::filesystem::path> resolve_pull_destination(const std::filesystem::path& approved_root,
                                                       std::string_view requested);

}  // namespace meshlo::project_sync
