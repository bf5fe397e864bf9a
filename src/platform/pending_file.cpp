/*
 * Creates files that stay unnamed or carry a hidden part name until they are linked or renamed to
 * their target, and sweeps up part files left without a writer. A flock on a second open
 * description marks a file as pending; the sweep removes only files on which it can take that lock
 * itself. Callers write through fd, then call finish, then place. The folder descriptor is
 * borrowed, never closed here, and must stay open as long as the PendingFile lives.
 */
#include "platform/pending_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace meshlo::platform {

namespace {

constexpr std::string_view part_prefix = ".meshlo-", part_suffix = ".part";
constexpr std::size_t part_digits = 16;

std::string unique_hidden_name() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    char name[40];
    // Must keep matching is_part_file_name, or the sweep would miss these files: 8 characters of
    // prefix, 16 zero-padded digits and 5 of suffix make 29, which fits the buffer with its
    // terminator.
    std::snprintf(name, sizeof name, ".meshlo-%016llx.part", static_cast<unsigned long long>(random()));
    return name;
}

bool is_part_file_name(std::string_view name) {
    if (name.size() != part_prefix.size() + part_digits + part_suffix.size() || !name.starts_with(part_prefix) ||
        !name.ends_with(part_suffix))
        return false;
    return std::ranges::all_of(name.substr(part_prefix.size(), part_digits),
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string self_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A second open description of the file behind `fd`, locked. A file system without locks
// gives an unlocked one; false when another description holds the lock.
Result<UniqueFd> locked_description(int fd, bool& taken_elsewhere) {
    // Opening through /proc makes a new description, where dup would share the old one. A flock
    // belongs to its description, so this lock outlasts the closing of `fd`.
    UniqueFd lock(::open(self_path(fd).c_str(), O_WRONLY | O_CLOEXEC));
    if (!lock) return fail_os(errno);
    taken_elsewhere = ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    return lock;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` inside `parent` is still the file open as `fd`.
bool still_named(int parent, const std::string& name, int fd) {
    struct stat named {
    }, open{};
    return ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           same_file(named, open);
}

// Renames `from` to `target` inside `parent`, as PendingFile::place names the file.
Result<> rename_into_place(int parent, const std::string& from, const std::string& target, IfTaken taken) {
    if (taken == IfTaken::replace_file) {
        if (::renameat(parent, from.c_str(), parent, target.c_str()) != 0) return fail_os(errno);
        return {};
    }
    if (::renameat2(parent, from.c_str(), parent, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL) return fail_os(errno);
    // A file system without the no-replace rename: a new link fails just as surely on anything there.
    if (::linkat(parent, from.c_str(), parent, target.c_str(), 0) != 0) return fail_os(errno);
    ::unlinkat(parent, from.c_str(), 0);
    return {};
}

}  // namespace

// The exchange guarantees an empty name in the moved-from object, whose destructor would otherwise
// unlink the file now owned here.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : parent_(other.parent_),
      fd_(std::move(other.fd_)),
      lock_(std::move(other.lock_)),
      name_(std::exchange(other.name_, {})) {}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
    if (!name_.empty()) ::unlinkat(parent_, name_.c_str(), 0);  // before the lock goes
    name_.clear();
    fd_ = UniqueFd();
    lock_ = UniqueFd();
}

Result<PendingFile> PendingFile::create(int parent, PendingNaming naming) {
    bool taken_elsewhere = false;
    if (naming == PendingNaming::unnamed_where_possible) {
        UniqueFd unnamed(::openat(parent, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (unnamed) {
            // The flag is not consulted here: a file without a name cannot be found by a sweep.
            auto lock = TRY(locked_description(unnamed.get(), taken_elsewhere));
            return PendingFile(parent, std::move(unnamed), std::move(lock), "");
        }
        // These two errors mean that unnamed files are not supported here, so a hidden name is
        // tried; others end the call.
        if (errno != EOPNOTSUPP && errno != EISDIR) return fail_os(errno);
    }
    for (int attempt = 0;; ++attempt) {
        std::string name = unique_hidden_name();
        UniqueFd fd(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd) {
            if (errno != EEXIST || attempt == 8) return fail_os(errno);
            continue;
        }
        // Owned before it is locked, so that an early return from TRY still unlinks the new name.
        PendingFile pending(parent, std::move(fd), UniqueFd(), std::move(name));
        pending.lock_ = TRY(locked_description(pending.fd(), taken_elsewhere));
        // A sweep that came between the creation and the lock removes the file: take another.
        if (!taken_elsewhere && still_named(parent, pending.name_, pending.fd())) return pending;
        // The name is forgotten so that the destructor does not unlink it: the sweep does that, or
        // another file may stand there by now.
        pending.name_.clear();
        if (attempt == 8) return fail_os(EEXIST);
    }
}

Result<> PendingFile::finish() {
    // Released first, so the destructor cannot close the same number again. An unnamed file
    // survives this close because lock_ still holds it open.
    if (::close(fd_.release()) != 0) return fail_os(errno);
    return {};
}

Result<> PendingFile::place(std::string_view to, IfTaken taken) {
    std::string target(to);
    // By now finish has closed fd_, so the path goes through lock_.
    if (name_.empty()) {
        // Linked through /proc, which needs no privilege, unlike AT_EMPTY_PATH.
        std::string self = self_path(lock_.get());
        if (taken == IfTaken::fail) {
            // A new link fails on anything at the target, as a no-replace rename would.
            if (::linkat(AT_FDCWD, self.c_str(), parent_, target.c_str(), AT_SYMLINK_FOLLOW) != 0)
                return fail_os(errno);
            lock_ = UniqueFd();
            return {};
        }
        // A link cannot replace an existing target, so the file first takes a hidden name, which
        // the rename below then moves over the target in one step.
        for (int attempt = 0;; ++attempt) {
            std::string name = unique_hidden_name();
            if (::linkat(AT_FDCWD, self.c_str(), parent_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                // Recorded at once, so that discard removes the hidden name if the rename fails.
                name_ = std::move(name);
                break;
            }
            if (errno != EEXIST || attempt == 8) return fail_os(errno);
        }
    }
    TRY(rename_into_place(parent_, name_, target, taken));
    name_.clear();
    // Unlocked only after the rename; earlier, a sweep could lock the file and delete it under its
    // hidden name.
    lock_ = UniqueFd();
    return {};
}

void remove_stale_part_files(int folder) {
    UniqueFd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = listing ? ::fdopendir(listing.get()) : nullptr;
    if (!dir) return;
    // The directory stream owns the descriptor from here on, and closedir closes it.
    listing.release();
    std::vector<std::string> parts;
    while (const dirent* entry = ::readdir(dir))
        if (is_part_file_name(entry->d_name)) parts.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const auto& name : parts) {
        // The flags keep a symbolic link from being followed and a FIFO of that name from blocking
        // the open.
        UniqueFd part(::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        if (!part || ::fstat(part.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::flock(part.get(), LOCK_EX | LOCK_NB) != 0) continue;  // pending, or no locks here
        // Checked under the lock, because the writer may have placed the file between the open and
        // the flock; its old name is then gone or belongs to another file.
        if (still_named(folder, name, part.get())) ::unlinkat(folder, name.c_str(), 0);
    }
}

}  // namespace meshlo::platform
