#pragma once
// Confinement of the file panel to the approved workspace.
#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace meshlo::pty {

// What an empty requested path (after trimming) stands for.
enum class EmptyPath { means_root, refused };

// The canonical path of `requested` (relative to `root`, or absolute) when it lies inside
// the canonical `root`, compared by whole path components; "." names the root itself.
// Failures: the OS text when a path cannot be made canonical, "path cannot be empty",
// "path outside approved scope: {}".
Result<std::filesystem::path> resolve_workspace_path(const std::filesystem::path& root, std::string_view requested,
                                                     EmptyPath empty);

// Opens `target`, a resolved path inside `root`, beneath the root, so that no link met on the
// way (one swapped in after resolving, say) leads out of it: that fails with "path outside
// approved scope: {}". `flags` are open(2) flags; close-on-exec is added.
Result<UniqueFd> open_workspace_path(const std::filesystem::path& root, const std::filesystem::path& target, int flags);

}  // namespace meshlo::pty
