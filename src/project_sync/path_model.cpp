/*
 * Splits path text into components without touching the disk, and joins components back onto a
 * base.
 */
#include "project_sync/path_model.hpp"

namespace meshlo::project_sync {

bool is_separator(char c) { return c == '/' || c == '\\'; }

namespace {

bool is_drive(std::string_view text) {
    if (text.size() < 2 || text[1] != ':') return false;
    char c = text[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// The components are views into `text`, so the caller's string must outlive the result.
SplitPath split_path(std::string_view text) {
    SplitPath out;
    if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
        // "\\server\share", "\\?\", "\\.\": always rooted.
        out.has_prefix = true;
        out.rooted = true;
    } else if (is_drive(text)) {
        out.has_prefix = true;
        // With the drive removed, "C:\a" is rooted and "C:a" is not; both give the single
        // component "a".
        text.remove_prefix(2);
        out.rooted = !text.empty() && is_separator(text[0]);
    } else {
        out.rooted = !text.empty() && is_separator(text[0]);
    }
    std::size_t start = 0;
    // Running to i == size() lets the end of the text close the last component, so "a//b" gives
    // "a" and "b".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !is_separator(text[i])) continue;
        if (i > start) out.components.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

std::filesystem::path join(std::filesystem::path base, const std::vector<std::string_view>& components) {
    // `/=` would replace the base if given an absolute path; components from split_path hold no
    // separator, so they only append.
    for (auto c : components) base /= std::string(c);
    return base;
}

}  // namespace meshlo::project_sync
