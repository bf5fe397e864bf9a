#pragma once
// Unicode and UTF-8 helpers shared by every module.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace meshlo::text {

// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim(std::string_view s);
inline std::string trimmed(std::string_view s) { return std::string(trim(s)); }
// Empty, or white space only.
inline bool is_blank(std::string_view s) { return trim(s).empty(); }

// Whether a NUL byte is inside: at any C interface (paths, process arguments, the secret
// store's attributes) the text would end there and name something else.
inline bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Only A to Z change.
std::string ascii_lower(std::string_view s);

// `["a", "b"]` for messages: each item in double quotes as it is, nothing escaped.
std::string quoted_list(const std::vector<std::string>& items);

bool is_valid_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string lossy_utf8(std::string_view bytes);

// Text a server sent, as the page may show it: bytes that are not UTF-8 replaced by U+FFFD,
// without bidirectional control characters (the page could show the text in another order
// than it has), and cut after `max_characters` characters, marked by "…".
inline constexpr std::size_t server_text_characters = 1000;
std::string shown_server_text(std::string_view bytes, std::size_t max_characters = server_text_characters);

// A value from a call, as an error message echoes it: shown as a server text is, cut after
// `echoed_value_characters` characters. An answer never grows with what the caller sent.
inline constexpr std::size_t echoed_value_characters = 200;
inline std::string echoed_value(std::string_view value) { return shown_server_text(value, echoed_value_characters); }

// A path as text, with bytes that are not UTF-8 replaced by U+FFFD.
inline std::string path_text(const std::filesystem::path& p) { return lossy_utf8(p.native()); }

// UTF-16 little-endian to UTF-8; unpaired surrogates become U+FFFD and a trailing odd
// byte is dropped.
std::string lossy_utf16le(std::string_view bytes);

// Length of the longest prefix of `bytes` that ends on a character boundary, so that an
// incomplete trailing sequence (at most 3 bytes) can be carried into the next chunk.
std::size_t complete_utf8_prefix(std::string_view bytes);

// Number of UTF-16 code units the (valid) UTF-8 text takes.
std::size_t utf16_length(std::string_view utf8);

}  // namespace meshlo::text
