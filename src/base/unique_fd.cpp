/*
 * Makes pipes and writes whole buffers to a descriptor, turning an OS failure into an error with
 * its text.
 */
#include "base/unique_fd.hpp"

#include <cerrno>
#include <fcntl.h>

#include "base/os_error.hpp"

namespace meshlo {

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

Result<> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // Part of `bytes` may already be written by now; the caller is not told how much.
        if (n < 0) return fail(os_error_text(errno));
        if (n == 0) return fail(os_error_text(EIO));  // no progress: do not spin
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace meshlo
