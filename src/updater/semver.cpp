/*
 * Parses semantic versions strictly and puts them in order. parse_semver cuts off the build part,
 * then the pre-release part, and requires exactly three numbers in what remains. compare looks at
 * the three numbers first and at the pre-release identifiers only when those are equal. It relies
 * on the parser having refused leading zeros.
 */
#include "updater/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace meshlo::updater {

namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Accepts "0" but not "01". A value beyond 64 bits, such as 18446744073709551616, makes from_chars
// report an error and is refused too.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Empty parts are kept: "1..2" gives "1", "" and "2". The callers' checks then refuse the empty
// one.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // The build part goes first because it may contain a dash: in "1.0.0+a-b" there is no
    // pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        std::string_view build = text.substr(plus + 1);
        for (auto id : split(build, '.'))
            if (!is_identifier(id)) return std::nullopt;
        v.build = build;
        text = text.substr(0, plus);
    }
    // Only the first dash separates, so "1.0.0-rc-1" has the single identifier "rc-1".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto id : split(text.substr(dash + 1), '.')) {
            // A numeric identifier has no leading zero; its value may exceed any integer type.
            if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
            v.pre.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
    // Compared as numbers, so 1.10.0 comes after 1.9.0.
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    // A pre-release sorts before its release.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() <=> b.pre.empty();
    for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
        const auto &x = a.pre[i], &y = b.pre[i];
        bool xn = is_digits(x), yn = is_digits(y);
        if (xn && yn) {
            // Without leading zeros the longer number is the larger, so "10" beats "9" by length.
            // At equal length the text order is the numeric order, and no conversion can overflow.
            if (auto c = x.size() <=> y.size(); c != 0) return c;
            if (auto c = x <=> y; c != 0) return c;
        } else if (xn != yn) {
            // A numeric identifier sorts before one with letters: 1.0.0-1 comes before 1.0.0-rc.
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = x <=> y; c != 0) {
            return c;
        }
    }
    // With all shared identifiers equal, the longer list is later: alpha comes before alpha.1. The
    // build part is not compared, so 1.0.0+1 and 1.0.0+2 count as equal.
    return a.pre.size() <=> b.pre.size();
}

}  // namespace meshlo::updater
