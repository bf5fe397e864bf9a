#pragma once
// Answers too large to travel well as a script message reply. The reply then carries only
// a one-time path, and the page's relay fetches the answer's text from the asset scheme:
// the text goes out from the native buffer itself, in pieces, and no JavaScript string of
// it is ever made in this process. Main thread only.
#include <optional>
#include <string>
#include <string_view>

namespace meshlo::framework::gtk {

// Answers longer than this are held for a fetch.
inline constexpr std::size_t large_reply_bytes = 64uz * 1024;

// Where the held answers are served, below the page's origin.
inline constexpr std::string_view large_reply_prefix = "/.meshlo-reply/";

// Holds `text` for the page `owner` names and answers the path that serves it once. It is
// held until it is fetched or the owner drops what it holds, however long the page takes.
std::string hold_large_reply(const void* owner, std::string text);

// The answer held for `path`, taken out of the store; none for an unknown or taken path.
std::optional<std::string> take_large_reply(std::string_view path);

// Drops every answer held for `owner`: its page is gone, and no one will fetch them.
void drop_large_replies(const void* owner);

}  // namespace meshlo::framework::gtk
