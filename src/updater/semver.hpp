#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-pre][+build]) and their precedence order.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meshlo::updater {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // dot-separated pre-release identifiers
    std::string build;             // ignored by the order
};

// Strict parse: no leading zeros in numbers, no empty identifiers, no "v" prefix.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence order; build metadata does not take part.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace meshlo::updater
