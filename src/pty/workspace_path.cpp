/*
 * Confines paths in two steps: resolving compares canonical forms, and opening starts again from a
 * descriptor of the root, since the tree may change in between. The opening relies on a target
 * that the resolving has already accepted.
 */
#include "pty/workspace_path.hpp"

#include <cerrno>

#include "base/text.hpp"
#include "platform/beneath.hpp"
#include "platform/files.hpp"

namespace meshlo::pty {

namespace fs = std::filesystem;

namespace {

std::unexpected<Error> outside_scope(const fs::path& target) {
    return fail("path outside approved scope: " + text::path_text(target));
}

}  // namespace

Result<fs::path> resolve_workspace_path(const fs::path& root, std::string_view requested, EmptyPath empty) {
    auto canonical_root = TRY(platform::canonical(root));

    std::string_view wanted = text::trim(requested);
    fs::path target;
    if (wanted.empty() && empty == EmptyPath::means_root)
        target = canonical_root;
    else if (wanted.empty())
        return fail("path cannot be empty");
    else if (wanted.front() == '/')
        target = fs::path(wanted);
    else
        target = canonical_root / fs::path(wanted);

    // Links and ".." are resolved before the comparison: under root /w, "a/../../etc" becomes /etc
    // and is refused.
    auto canonical_target = TRY(platform::canonical(target));
    if (!platform::lies_within(canonical_target, canonical_root)) return outside_scope(canonical_target);
    return canonical_target;
}

Result<UniqueFd> open_workspace_path(const fs::path& root, const fs::path& target, int flags) {
    auto root_fd = TRY(platform::open_folder_path(root));
    // Purely textual: /w/a/b against /w gives a/b, so `root` must be spelled in the same canonical
    // form as `target`.
    fs::path relative = target.lexically_relative(root);
    if (relative.empty()) return outside_scope(target);
    auto opened = platform::open_beneath(root_fd.get(), relative, flags);
    if (!opened && opened.error().os_code() == EXDEV) return outside_scope(target);
    return opened;
}

}  // namespace meshlo::pty
