#include "project_sync/pull_destination.hpp"

#include <algorithm>
#include <sys/stat.h>

#include "base/text.hpp"
#include "platform/files.hpp"
#include "project_sync/path_model.hpp"

namespace meshlo::project_sync {

namespace fs = std::filesystem;

namespace {

constexpr const char* outside_root = "Destination must stay inside the approved workspace root.";

bool readable(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

std::optional<fs::path> nearest_existing_ancestor(fs::path p) {
    for (;;) {
        if (readable(p)) return p;
        fs::path parent = p.parent_path();
        if (parent.empty() || parent == p) return std::nullopt;
        p = std::move(parent);
    }
}

}  // namespace

Result<fs::path> resolve_pull_destination(const fs::path& approved_root, std::string_view requested) {
    std::string_view trimmed = text::trim(requested);
    if (trimmed.empty()) return fail("Choose a local destination folder inside the approved workspace.");
    SplitPath split = split_path(trimmed);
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
        std::vector<std::string_view> kept;
        std::ranges::copy_if(split.components, std::back_inserter(kept), [](auto c) { return c != "."; });
        candidate = join(approved_root, kept);
    }

    auto ancestor = nearest_existing_ancestor(candidate);
    if (!ancestor) return fail("Destination has no existing ancestor.");
    auto canonical_ancestor = platform::canonical(*ancestor);
    if (!canonical_ancestor) return fail("canonicalize destination ancestor", canonical_ancestor.error());
    auto canonical_root = platform::canonical(approved_root);
    if (!canonical_root) return fail("canonicalize approved workspace", canonical_root.error());
    if (!platform::lies_within(*canonical_ancestor, *canonical_root)) return fail(outside_root);
    return candidate;
}

}  // namespace meshlo::project_sync
