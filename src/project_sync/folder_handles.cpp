/*
 * Opens folders, looks up names and writes files relative to directory descriptors, so each step
 * resolves against an open folder instead of a path string. A PendingFile starts nameless where
 * O_TMPFILE works and under a random hidden name otherwise; write_all can fill its descriptor, and
 * place gives it the final name. An empty name_ means there is no directory entry to remove, which
 * discard and place both rely on. parent_ is borrowed and not closed here, so the parent folder
 * must stay open until the PendingFile is placed or destroyed.
 */
#include "project_sync/folder_handles.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>

#include "base/os_error.hpp"

namespace meshlo::project_sync {

namespace {

// O_PATH gives a handle that serves as the base of the *at calls but cannot be read or written;
// O_DIRECTORY makes anything but a folder fail.
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

std::unexpected<Error> os_failure(int error) { return fail(os_error_text(error)); }

std::string unique_hidden_name() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    char name[40];
    std::snprintf(name, sizeof name, ".meshlo-%016llx.part", static_cast<unsigned long long>(random()));
    return name;
}

// Renames `from` to `target` inside `parent`. Without `replace`, anything at `target` makes it
// fail with EEXIST; with it, only a folder there does.
Result<> rename_into_place(int parent, const std::string& from, const std::string& target, bool replace) {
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

}  // namespace

Result<UniqueFd> open_folder_path(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), folder_flags));
    if (!fd) return os_failure(errno);
    return fd;
}

Result<UniqueFd> open_child_folder(int parent, std::string_view name) {
    // The copy into a std::string supplies the terminating zero that a string_view may lack.
    UniqueFd fd(::openat(parent, std::string(name).c_str(), folder_flags | O_NOFOLLOW));
    if (!fd) return os_failure(errno);
    return fd;
}

int stat_child(int parent, std::string_view name, struct stat& st, bool follow_links) {
    int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
    return ::fstatat(parent, std::string(name).c_str(), &st, flags) == 0 ? 0 : errno;
}

// Emptying the source's name_ keeps its destructor from unlinking the file that now belongs to
// this object.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : parent_(other.parent_), fd_(std::move(other.fd_)), name_(std::exchange(other.name_, {})) {}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
    if (!name_.empty()) ::unlinkat(parent_, name_.c_str(), 0);
    name_.clear();
    fd_ = UniqueFd();
}

Result<PendingFile> PendingFile::create(int parent) {
    UniqueFd unnamed(::openat(parent, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (unnamed) return PendingFile(parent, std::move(unnamed), "");
    // These two errors mean that the file system or kernel has no O_TMPFILE, so a named file is
    // tried; other errors are returned at once.
    if (errno != EOPNOTSUPP && errno != EISDIR) return os_failure(errno);
    for (int attempt = 0;; ++attempt) {
        std::string name = unique_hidden_name();
        UniqueFd fd(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd) return PendingFile(parent, std::move(fd), std::move(name));
        // Only a name collision is retried, with a fresh name each time: attempts 0 to 8, so nine
        // names at most.
        if (errno != EEXIST || attempt == 8) return os_failure(errno);
    }
}

Result<> PendingFile::place(std::string_view to, bool replace) {
    std::string target(to);
    if (name_.empty()) {
        // Linked through /proc, which needs no privilege, unlike AT_EMPTY_PATH.
        std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
        if (!replace) {
            // A new link fails on anything at the target, as a no-replace rename would.
            if (::linkat(AT_FDCWD, self.c_str(), parent_, target.c_str(), AT_SYMLINK_FOLLOW) != 0)
                return os_failure(errno);
            fd_ = UniqueFd();
            return {};
        }
        // A link cannot replace an existing file, so the nameless file first gets a hidden name
        // and is then renamed over the target. Storing that name in name_ lets discard remove it
        // if a later step fails.
        for (int attempt = 0;; ++attempt) {
            std::string name = unique_hidden_name();
            if (::linkat(AT_FDCWD, self.c_str(), parent_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                name_ = std::move(name);
                break;
            }
            if (errno != EEXIST || attempt == 8) return os_failure(errno);
        }
    }
    // Closing comes before the rename, so an error reported only at close leaves the target
    // untouched. release() gives up ownership first, so the descriptor is not closed twice.
    if (::close(fd_.release()) != 0) return os_failure(errno);
    TRY(rename_into_place(parent_, name_, target, replace));
    name_.clear();
    return {};
}

Result<> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        // A write may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace meshlo::project_sync
