#pragma once
// The file panel's commands' bodies: everything stays inside the approved workspace.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "config/settings_store.hpp"

namespace meshlo::pty {

// One entry of a folder listing.
struct FileRow {
    bool isDir = false;  // a folder, and not a link to one
    std::string name;
    std::string path;
    std::uint64_t size = 0;  // of the entry itself, links not followed; 0 for a folder
};
const json::Record<FileRow>& record_of(std::type_identity<FileRow>);

// read_text_file refuses larger files.
inline constexpr std::uint64_t text_file_limit = std::uint64_t{8} * 1024 * 1024;
// The file panel shows at most this much of a file's start; the chat hears of its end.
inline constexpr std::size_t preview_head_bytes = std::size_t{256} * 1024;
inline constexpr std::size_t preview_tail_characters = 4000;

// What the file panel shows of a file: the whole text of a file that fits in the preview,
// else its first preview_head_bytes cut at a character and, for the chat's context, its last
// characters (one more than preview_tail_characters, so the page knows the end was cut).
struct TextPreview {
    std::uint64_t size = 0;  // of the whole file, in bytes
    std::optional<std::string> text;
    std::optional<std::string> head;
    std::optional<std::string> tail;
};
// The preview as the page reads it: {"size":...} with "text", or with "head" and "tail", as
// the JSON kit writes it; its texts go through the literal writer of json_escape, which takes
// a third of the kit's time over a head of source code.
std::string preview_json(const TextPreview& preview);

// The approved root as text, or "".
std::string get_fs_root(const config::SettingsStore& settings);
// The entries of a folder inside the workspace ("" or "." for the root), in listing order.
Result<std::vector<FileRow>> list_directory(const config::SettingsStore& settings, const std::string& path);
// The whole text of a regular UTF-8 file inside the workspace.
Result<std::string> read_text_file(const config::SettingsStore& settings, const std::string& path);
// The preview of a regular UTF-8 file inside the workspace, of any size.
Result<TextPreview> read_text_preview(const config::SettingsStore& settings, const std::string& path);
// The documents folder, else the home folder, in canonical form; "" when neither exists.
std::string get_default_workspace_root();

}  // namespace meshlo::pty
