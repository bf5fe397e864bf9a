#include "pty/file_commands.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json_escape.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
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

std::string preview_json(const TextPreview& preview) {
    std::string out = "{\"size\":" + std::to_string(preview.size);
    auto add = [&out](std::string_view key, const std::optional<std::string>& text) {
        if (!text) return;
        out += ",\"";
        out += key;
        out += "\":";
        json::append_quoted(out, *text);
    };
    add("text", preview.text);
    add("head", preview.head);
    add("tail", preview.tail);
    out += '}';
    return out;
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

struct OpenedFile {
    UniqueFd fd;
    std::uint64_t size;
};

// A regular file inside the workspace, opened for reading.
Result<OpenedFile> open_regular_file(const config::SettingsStore& settings, const std::string& path) {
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
    return OpenedFile{std::move(file), static_cast<std::uint64_t>(opened.st_size)};
}

std::unexpected<Error> not_text() { return fail("stream did not contain valid UTF-8"); }

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Up to `count` bytes from `offset` (fewer at the end of the file).
Result<std::string> read_span(int fd, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        ssize_t n = ::pread(fd, bytes.data() + have, count - have, static_cast<off_t>(offset + have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error_text(errno));
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

// The bytes without a character cut short at their end.
std::string_view whole_characters(std::string_view bytes) {
    std::size_t back = 0;
    while (back < 3 && back < bytes.size() && is_continuation(bytes[bytes.size() - 1 - back])) ++back;
    if (back == bytes.size()) return bytes;  // no lead byte: not text, which the check finds
    auto lead = static_cast<unsigned char>(bytes[bytes.size() - 1 - back]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return back + 1 < length ? bytes.substr(0, bytes.size() - 1 - back) : bytes;
}

// The last `count` characters of bytes that may begin inside a character.
std::string_view last_characters(std::string_view bytes, std::size_t count) {
    std::size_t start = bytes.size();
    for (std::size_t seen = 0; start > 0 && seen < count;) {
        --start;
        if (!is_continuation(bytes[start])) ++seen;
    }
    return bytes.substr(start);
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
    auto file = TRY(open_regular_file(settings, path));
    if (file.size > text_file_limit) return too_large(file.size);
    auto bytes = TRY(read_at_most_limit(file.fd.get(), static_cast<std::size_t>(file.size)));
    if (!text::is_valid_utf8(bytes)) return not_text();
    return bytes;
}

Result<TextPreview> read_text_preview(const config::SettingsStore& settings, const std::string& path) {
    auto file = TRY(open_regular_file(settings, path));
    if (file.size <= preview_head_bytes) {
        auto bytes = TRY(read_at_most_limit(file.fd.get(), static_cast<std::size_t>(file.size)));
        if (!text::is_valid_utf8(bytes)) return not_text();
        return TextPreview{.size = bytes.size(), .text = std::move(bytes), .head = std::nullopt, .tail = std::nullopt};
    }
    auto head = TRY(read_span(file.fd.get(), 0, preview_head_bytes));
    head.resize(whole_characters(head).size());
    // At most four bytes a character; a first byte inside a character is left out.
    constexpr std::size_t tail_characters = preview_tail_characters + 1;
    std::size_t tail_bytes = std::min<std::uint64_t>(4 * tail_characters, file.size);
    auto tail = TRY(read_span(file.fd.get(), file.size - tail_bytes, tail_bytes));
    std::size_t skipped = 0;
    while (skipped < 3 && skipped < tail.size() && is_continuation(tail[skipped])) ++skipped;
    std::string end(last_characters(std::string_view(tail).substr(skipped), tail_characters));
    if (!text::is_valid_utf8(head) || !text::is_valid_utf8(end)) return not_text();
    return TextPreview{.size = file.size, .text = std::nullopt, .head = std::move(head), .tail = std::move(end)};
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
