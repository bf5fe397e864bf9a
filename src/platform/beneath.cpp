/*
 * Wraps the system calls that open or inspect entries relative to a folder handle, returning the
 * OS error code on failure. A caller opens a folder first and passes its descriptor to the other
 * functions.
 */
#include "platform/beneath.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace meshlo::platform {

namespace {

constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

}  // namespace

Result<UniqueFd> open_folder_path(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), folder_flags));
    if (!fd) return fail_os(errno);
    return fd;
}

Result<UniqueFd> open_child_folder(int parent, std::string_view name) {
    // The copy supplies the terminating zero that a string_view does not guarantee.
    UniqueFd fd(::openat(parent, std::string(name).c_str(), folder_flags | O_NOFOLLOW));
    if (!fd) return fail_os(errno);
    return fd;
}

Result<struct stat> stat_child(int parent, std::string_view name, Links links) {
    int flags = links == Links::follow ? 0 : AT_SYMLINK_NOFOLLOW;
    struct stat st {};
    if (::fstatat(parent, std::string(name).c_str(), &st, flags) != 0) return fail_os(errno);
    return st;
}

Result<UniqueFd> open_beneath(int folder, const std::filesystem::path& relative, int flags) {
    // Zeroed because the kernel rejects a non-zero mode when the flags create no file.
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = 0;
    do fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
    while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    if (fd < 0) return fail_os(errno);
    return UniqueFd(static_cast<int>(fd));
}

}  // namespace meshlo::platform
