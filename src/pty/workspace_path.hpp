#pragma once
// Confinement of the file panel to the approved workspace.
#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace meshlo::pty {

// The canonical path of `requested` (relative to `root`, or absolute) when it lies inside
// the canonical `root`, compared by whole path components. With `allow_root`, an empty
// text or "." names the root itself. Failures: the OS text when a path cannot be made
// canonical, "path cannot be empty", "path outside approved scope: {}".
Result<std::filesystem::path> resolve_workspace_path(const std::filesystem::path& root, std::string_view requested,
                                                     bool allow_root);

// Opens `target`, a resolved path inside `root`, walking down from `root` so that no link
// met on the way (one swapped in after resolving, say) leads out of it. `flags` are
// open(2) flags; close-on-exec is added.
Result<UniqueFd> open_beneath(const std::filesystem::path& root, const std::filesystem::path& target, int flags);

}  // namespace meshlo::pty
