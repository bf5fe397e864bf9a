/*
 * Checks a date and time from left to right with a single position in the text. digits() and
 * expect() move that position only when they succeed, and the first mismatch ends the check.
 * Success requires the position to reach the end, so trailing text is refused.
 */
#include "updater/rfc3339.hpp"

#include <optional>

namespace meshlo::updater {

namespace {

// Reads exactly `width` digits at `pos`, advancing it.
std::optional<int> digits(std::string_view s, std::size_t& pos, std::size_t width) {
    if (pos + width > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = 0; i < width; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    pos += width;
    return v;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

// The month must be 1 to 12, as it indexes the table. By the leap rule 2024 and 2000 have a 29
// February, while 1900 does not.
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

bool is_rfc3339(std::string_view s) {
    std::size_t pos = 0;
    auto year = digits(s, pos, 4);
    if (!year || !expect(s, pos, '-')) return false;
    auto month = digits(s, pos, 2);
    if (!month || *month < 1 || *month > 12 || !expect(s, pos, '-')) return false;
    auto day = digits(s, pos, 2);
    // Relies on the month having been checked above, since days_in_month does no check of its own.
    if (!day || *day < 1 || *day > days_in_month(*year, *month)) return false;
    if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return false;
    ++pos;
    auto hour = digits(s, pos, 2);
    if (!hour || *hour > 23 || !expect(s, pos, ':')) return false;
    auto minute = digits(s, pos, 2);
    if (!minute || *minute > 59 || !expect(s, pos, ':')) return false;
    auto second = digits(s, pos, 2);
    // 60 is allowed for a leap second, whatever the hour and minute.
    if (!second || *second > 60) return false;
    if (pos < s.size() && s[pos] == '.') {
        // Starts after the dot, so "12:00:00." with no digit behind it is refused, while the
        // number of digits is not limited.
        std::size_t start = ++pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        if (pos == start) return false;
    }
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) return pos + 1 == s.size();
    // A time with neither Z nor an offset ends here as invalid.
    if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return false;
    ++pos;
    auto offset_hour = digits(s, pos, 2);
    if (!offset_hour || *offset_hour > 23 || !expect(s, pos, ':')) return false;
    auto offset_minute = digits(s, pos, 2);
    return offset_minute && *offset_minute <= 59 && pos == s.size();
}

}  // namespace meshlo::updater
