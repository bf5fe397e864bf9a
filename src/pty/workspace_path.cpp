#include "pty/workspace_path.hpp"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"

namespace meshlo::pty {

namespace fs = std::filesystem;

namespace {

std::unexpected<Error> outside_scope(const fs::path& target) {
    return fail("path outside approved scope: " + text::path_text(target));
}

}  // namespace

Result<fs::path> resolve_workspace_path(const fs::path& root, std::string_view requested, bool allow_root) {
    auto canonical_root = TRY(platform::canonical(root));

    std::string_view wanted = text::trim(requested);
    fs::path target;
    if (allow_root && (wanted.empty() || wanted == "."))
        target = canonical_root;
    else if (wanted.empty())
        return fail("path cannot be empty");
    else if (wanted.front() == '/')
        target = fs::path(wanted);
    else
        target = canonical_root / fs::path(wanted);

    auto canonical_target = TRY(platform::canonical(target));
    if (!platform::lies_within(canonical_target, canonical_root)) return outside_scope(canonical_target);
    return canonical_target;
}

Result<UniqueFd> open_beneath(const fs::path& root, const fs::path& target, int flags) {
    UniqueFd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd) return fail(os_error_text(errno));
    fs::path relative = target.lexically_relative(root);
    if (relative.empty()) return outside_scope(target);

    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do fd = ::syscall(SYS_openat2, root_fd.get(), relative.c_str(), &how, sizeof how);
    while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    if (fd < 0) {
        if (errno == EXDEV) return outside_scope(target);
        return fail(os_error_text(errno));
    }
    return UniqueFd(static_cast<int>(fd));
}

}  // namespace meshlo::pty
