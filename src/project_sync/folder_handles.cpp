#include "project_sync/folder_handles.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "base/os_error.hpp"

namespace meshlo::project_sync {

namespace {

constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

std::unexpected<Error> os_failure(int error) { return fail(os_error_text(error)); }

std::string unique_hidden_name() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    char name[40];
    std::snprintf(name, sizeof name, ".meshlo-%016llx.part", static_cast<unsigned long long>(random()));
    return name;
}

}  // namespace

Result<UniqueFd> open_folder_path(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), folder_flags));
    if (!fd) return os_failure(errno);
    return fd;
}

Result<UniqueFd> open_child_folder(int parent, std::string_view name) {
    UniqueFd fd(::openat(parent, std::string(name).c_str(), folder_flags | O_NOFOLLOW));
    if (!fd) return os_failure(errno);
    return fd;
}

int stat_child(int parent, std::string_view name, struct stat& st, bool follow_links) {
    int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
    return ::fstatat(parent, std::string(name).c_str(), &st, flags) == 0 ? 0 : errno;
}

Result<TemporaryFile> create_temporary_file(int parent) {
    for (int attempt = 0;; ++attempt) {
        std::string name = unique_hidden_name();
        UniqueFd fd(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd) return TemporaryFile{std::move(fd), std::move(name)};
        if (errno != EEXIST || attempt == 8) return os_failure(errno);
    }
}

Result<> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<> rename_into_place(int parent, const std::string& from, std::string_view to, bool replace) {
    std::string target(to);
    if (replace) {
        if (::renameat(parent, from.c_str(), parent, target.c_str()) != 0) return os_failure(errno);
        return {};
    }
    if (::renameat2(parent, from.c_str(), parent, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL) return os_failure(errno);
    // A file system without the no-replace rename: a new link fails just as surely on anything there.
    if (::linkat(parent, from.c_str(), parent, target.c_str(), 0) != 0) return os_failure(errno);
    ::unlinkat(parent, from.c_str(), 0);
    return {};
}

}  // namespace meshlo::project_sync
