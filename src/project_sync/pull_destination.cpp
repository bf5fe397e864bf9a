/*
 * Turns the folder a user typed into a path and accepts it only if it lies inside the approved
 * root. Checks on the text come first, then the disk is consulted for where the path really leads.
 */
#include "project_sync/pull_destination.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "platform/files.hpp"
#include "project_sync/path_model.hpp"

namespace meshlo::project_sync {

namespace fs = std::filesystem;

namespace {

constexpr const char* outside_root = "Destination must stay inside the approved workspace root.";

}  // namespace

Result<fs::path> resolve_pull_destination(const fs::path& approved_root, std::string_view requested) {
    std::string_view trimmed = text::trim(requested);
    if (trimmed.empty()) return fail("Choose a local destination folder inside the approved workspace.");
    SplitPath split = split_path(trimmed);
    // Any ".." component is refused, even in "a/../b", which would stay inside.
    if (std::ranges::find(split.components, "..") != split.components.end())
        return fail("Destination path cannot contain parent directory traversal.");
    // Drives, shares and devices do not exist here: such a path is never inside the root.
    if (split.has_prefix) return fail(outside_root);

    fs::path candidate;
    if (split.rooted) {
        std::string absolute(trimmed);
        std::ranges::replace(absolute, '\\', '/');
        candidate = absolute;
    } else {
        // "./a//b" becomes the root plus a/b, and "." alone leaves no components, so the result is
        // the root itself.
        std::vector<std::string_view> kept;
        std::ranges::copy_if(split.components, std::back_inserter(kept), [](auto c) { return c != "."; });
        candidate = join(approved_root, kept);
    }

    // The destination need not exist yet, so its nearest existing ancestor is judged. Both sides
    // are compared in canonical form, so a link inside the root that leads out of it is refused.
    auto ancestor = platform::nearest_existing_ancestor(candidate);
    if (!ancestor) return fail("The destination's nearest existing folder cannot be resolved.", ancestor.error());
    auto canonical_root = platform::canonical(approved_root);
    if (!canonical_root) return fail("canonicalize approved workspace", canonical_root.error());
    if (!platform::lies_within(ancestor->canonical, *canonical_root)) return fail(outside_root);
    return candidate;
}

}  // namespace meshlo::project_sync
