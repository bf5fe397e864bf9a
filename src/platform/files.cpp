/*
 * Resolves paths, reads files whole and replaces them by renaming a finished copy over them. A
 * save runs from rewrite_user_file, which checks permission, to write_file_atomically, which fills
 * a temporary file and moves it into place. remove_stale_temporaries clears what a broken-off save
 * left behind; it finds those files because both go through temporary_prefix and resolve_links, so
 * a change to the naming has to reach both.
 */
#include "platform/files.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.hpp"
#include "base/unique_fd.hpp"

namespace meshlo::platform {

namespace fs = std::filesystem;

Result<fs::path> canonical(const fs::path& p) {
    if (text::has_nul(p.native())) return fail("file name contained an unexpected NUL byte");
    char buf[PATH_MAX];
    if (!::realpath(p.c_str(), buf)) return fail_os(errno);
    return fs::path(buf);
}

bool lies_within(const fs::path& path, const fs::path& base) {
    // base holds path when its components run out first: "/work" against "/work/a" leaves q at the
    // end, against "/work2" q stops at "work". Nothing is normalized, so ".." counts as an
    // ordinary name.
    auto [p, q] = std::mismatch(path.begin(), path.end(), base.begin(), base.end());
    return q == base.end();
}

Result<ExistingAncestor> nearest_existing_ancestor(const fs::path& path) {
    fs::path at = path;
    std::vector<std::string> missing;  // deepest first while going up
    struct stat st {};
    while (::lstat(at.c_str(), &st) != 0) {
        fs::path parent = at.parent_path();
        if (parent.empty() || parent == at) return fail("no part of " + text::path_text(path) + " exists");
        if (!at.filename().empty()) missing.push_back(at.filename().string());
        at = std::move(parent);
    }
    auto resolved = platform::canonical(at);
    if (!resolved) return fail("canonicalize " + text::path_text(at), resolved.error());
    // For /x/a/b with only /x there, the climb collects b, a; the caller gets a, b.
    std::ranges::reverse(missing);
    return ExistingAncestor{.canonical = std::move(*resolved), .missing = std::move(missing)};
}

fs::path backup_path(const fs::path& file) {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    fs::path backup = file;
    backup += ".bak." + std::to_string(std::max<std::int64_t>(0, seconds));
    return backup;
}

namespace {

std::string too_large_text(std::size_t max_bytes) { return "larger than " + std::to_string(max_bytes) + " bytes"; }

// Reads what is left of `fd`; more than `max_bytes` fails.
Result<std::string> read_to_end(int fd, std::size_t max_bytes) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_os(errno);
        }
        if (n == 0) return out;
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) return fail(too_large_text(max_bytes));
        out.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

Result<std::string> read_file(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail_os(errno);
    auto content = read_to_end(fd, std::string().max_size());
    ::close(fd);
    return content;
}

Result<std::string> read_regular_file(const fs::path& p, std::size_t max_bytes) {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail_os(errno);
    // Callers build the Error before close runs, since close may overwrite errno.
    auto refuse = [fd](Error why) {
        ::close(fd);
        return std::unexpected(std::move(why));
    };
    struct stat st {};
    // Checked on the open descriptor, not the path, so the file examined is the file read even if
    // the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return refuse(Error::from_os(errno));
    if (S_ISDIR(st.st_mode)) return refuse(Error::from_os(EISDIR));
    if (!S_ISREG(st.st_mode)) return refuse(Error("not a regular file"));
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return refuse(Error(too_large_text(max_bytes)));
    auto content = read_to_end(fd, max_bytes);  // bounded again: the file may grow meanwhile
    ::close(fd);
    return content;
}

bool may_replace(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return true;  // nothing to replace; a write reports its own failure
    if (::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) != 0) return false;
    // 0222 covers the write bits of owner, group and others: root is refused a 0444 file but may
    // replace a 0644 one.
    return ::geteuid() != 0 || (st.st_mode & 0222) != 0;
}

namespace {

std::string temporary_prefix(const fs::path& target) { return "." + target.filename().string() + ".tmp"; }

// Follows a chain of symlinks to the final name, which may not exist yet.
fs::path resolve_links(fs::path target) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec))) break;
        fs::path next = fs::read_symlink(target, ec);
        if (ec) break;
        // A relative link counts from the folder that holds it: /a/l pointing to b/c gives /a/b/c.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

}  // namespace

Result<> write_file_atomically(const fs::path& requested, std::string_view bytes) {
    fs::path target = resolve_links(requested);
    std::random_device rd;
    // Same folder as the target, because rename cannot cross file systems.
    fs::path temp = target.parent_path() / (temporary_prefix(target) + std::to_string(rd()));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail_os(errno);
    auto abandon = [&](Error error) {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(std::move(error));
    };
    // Keep the permissions of the file being replaced.
    struct stat st {};
    // fchmod is not subject to the umask, unlike the mode given to open; a new file keeps 0644
    // less the umask.
    if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    if (auto written = write_all(fd, bytes); !written) return abandon(written.error());
    // Flushed before the rename, or a crash could leave the target's name on a file whose data
    // never reached the disk.
    if (::fsync(fd) != 0) return abandon(Error::from_os(errno));
    // abandon is not used from here on: it would close fd a second time, and that number may by
    // then belong to another thread's file.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail_os(err);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail_os(err);
    }
    return {};
}

Result<> rewrite_user_file(const fs::path& target, std::string_view bytes) {
    // The rename needs write access to the folder only, so a read-only file would be replaced
    // without this check.
    if (!may_replace(target)) return fail_os(EACCES);
    return write_file_atomically(target, bytes);
}

void remove_stale_temporaries(const fs::path& requested, std::chrono::seconds min_age) {
    const fs::path target = resolve_links(requested);
    const std::string prefix = temporary_prefix(target);
    // For a target named a, ".a.tmp12" matches while ".a.tmp" and ".a.tmp1x" do not, so files
    // whose names merely begin alike stay.
    auto is_ours = [&](const std::string& name) {
        if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
        return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (!is_ours(it->path().filename().string())) continue;
        if (!fs::is_regular_file(it->symlink_status(entry_ec))) continue;
        auto written = it->last_write_time(entry_ec);
        // An entry may vanish during the scan; its error goes to entry_ec and skips that entry,
        // leaving the loop's own ec clear.
        if (entry_ec || now - written < min_age) continue;
        fs::remove(it->path(), entry_ec);
    }
}

}  // namespace meshlo::platform
