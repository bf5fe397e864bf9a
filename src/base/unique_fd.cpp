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

}  // namespace meshlo
