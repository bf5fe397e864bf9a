#include "pty/file_commands.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "config/workspace_root.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "pty/workspace_path.hpp"

namespace meshlo::pty {

namespace fs = std::filesystem;

const json::Record<FileRow>& record_of(std::type_identity<FileRow>) {
    static const auto r = json::Record<FileRow>("FileRow", [] { return FileRow{}; })
                              .field("isDir", &FileRow::isDir)
                              .field("name", &FileRow::name)
                              .field("path", &FileRow::path)
                              .field("size", &FileRow::size);
    return r;
}

namespace {

Result<fs::path> workspace_root(const config::SettingsStore& settings) {
    auto root = config::approved_workspace_root(config::current_settings(settings));
    if (!root) return fail("no workspace folder approved (Settings \u2192 Provider \u2192 Workspace folder)");
    return *root;
}

Result<struct stat> stat_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
    return st;
}

// Folders get the OS text a read of them would give; FIFOs, sockets and devices are never
// opened for reading, so none of them can hold the command up.
Result<> require_regular(const struct stat& st, const fs::path& target) {
    if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file: " + text::path_text(target));
    return {};
}

std::unexpected<Error> too_large(std::uint64_t size) {
    return fail("file is too large to open: " + std::to_string(size) + " bytes (limit " +
                std::to_string(text_file_limit) + " bytes)");
}

// Reads straight into the text, sized for the length `fstat` gave plus room for the
// reply's quotes and escapes, which are written in place (so the file is held only once).
// The file may have changed length since.
Result<std::string> read_at_most_limit(int fd, std::size_t expected) {
    std::string bytes;
    bytes.reserve(expected + expected / 8 + 64);
    for (;;) {
        if (bytes.size() == bytes.capacity()) bytes.reserve(bytes.size() + 65536);
        std::size_t have = bytes.size(), room = bytes.capacity();
        ssize_t n = 0;
        bytes.resize_and_overwrite(room, [&](char* p, std::size_t) {
            n = ::read(fd, p + have, room - have);
            return have + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
        });
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (n == 0) return bytes;
        if (bytes.size() > text_file_limit) return too_large(bytes.size());  // it grew since fstat
    }
}

}  // namespace

std::string get_fs_root(const config::SettingsStore& settings) {
    auto root = config::approved_workspace_root(config::current_settings(settings));
    return root ? text::path_text(*root) : std::string();
}

Result<std::vector<FileRow>> list_directory(const config::SettingsStore& settings, const std::string& path) {
    auto root = TRY(workspace_root(settings));
    auto target = TRY(resolve_workspace_path(root, path, EmptyPath::means_root));
    auto fd = TRY(open_workspace_path(root, target, O_RDONLY | O_DIRECTORY));

    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd.get()), ::closedir);
    if (!dir) return fail(os_error_text(errno));
    [[maybe_unused]] int owned_by_dir = fd.release();

    std::vector<FileRow> rows;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) return fail(os_error_text(errno));
            return rows;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // removed since the listing was read
            return fail(os_error_text(errno));
        }
        bool is_dir = S_ISDIR(st.st_mode);
        // A folder's own length means nothing to the user; listings show it as 0.
        std::uint64_t size = is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
        rows.push_back(FileRow{is_dir, text::lossy_utf8(name), text::path_text(target / entry->d_name), size});
    }
}

Result<std::string> read_text_file(const config::SettingsStore& settings, const std::string& path) {
    auto root = TRY(workspace_root(settings));
    auto target = TRY(resolve_workspace_path(root, path, EmptyPath::refused));

    // Look first without opening: opening a FIFO or a device can block or act on it.
    auto probe = TRY(open_workspace_path(root, target, O_PATH));
    auto probed = TRY(stat_of(probe.get()));
    TRY(require_regular(probed, target));

    // Something else may have been put in its place meanwhile: check again on what was opened.
    auto file = TRY(open_workspace_path(root, target, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    auto opened = TRY(stat_of(file.get()));
    TRY(require_regular(opened, target));
    if (static_cast<std::uint64_t>(opened.st_size) > text_file_limit) return too_large(opened.st_size);

    auto bytes = TRY(read_at_most_limit(file.get(), static_cast<std::size_t>(opened.st_size)));
    if (!text::is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
    return bytes;
}

std::string get_default_workspace_root() {
    auto folder = platform::documents_dir();
    if (!folder) folder = platform::home_dir();
    if (!folder) return {};
    std::error_code ec;
    if (!fs::is_directory(*folder, ec)) return {};
    auto canonical = platform::canonical(*folder);
    return canonical ? text::path_text(*canonical) : std::string();
}

}  // namespace meshlo::pty
