/*
 * Checks parse_semver and compare against the rules of Semantic Versioning: the order of versions,
 * build metadata that has no weight, and texts that must be refused.
 */
#include <gtest/gtest.h>

#include "updater/semver.hpp"

using meshlo::updater::compare;
using meshlo::updater::parse_semver;

// Numbers compare by value, so 9 lies below 10 although text order would reverse them. A
// pre-release lies below its release, and a numeric identifier below one with letters.
TEST(SemVer, OrdersByPrecedence) {
    // Each pair: lower, higher.
    const std::pair<const char*, const char*> ordered[] = {
        {"2.0.0", "2.0.1"},
        {"2.0.9", "2.0.10"},
        {"2.9.0", "2.10.0"},
        {"1.99.99", "2.0.0"},
        {"2.0.0-rc.1", "2.0.0"},
        {"2.0.0-alpha", "2.0.0-alpha.1"},
        {"2.0.0-alpha.1", "2.0.0-alpha.beta"},
        {"2.0.0-beta.2", "2.0.0-beta.11"},
        {"2.0.0-beta.11", "2.0.0-rc.1"},
        {"2.0.0-1", "2.0.0-a"},
        // Numeric identifiers of any length: compared by value, not refused.
        {"1.10.0-9999999999999999999", "1.10.0-99999999999999999999"},
        {"1.10.0-99999999999999999999", "1.10.0-100000000000000000000"},
        {"1.10.0-99999999999999999999", "1.10.0"},
    };
    // Both directions are checked, so a compare that gave the same sign for either order would
    // fail.
    for (const auto& [low, high] : ordered) {
        auto a = parse_semver(low), b = parse_semver(high);
        ASSERT_TRUE(a && b) << low << " " << high;
        EXPECT_TRUE(compare(*a, *b) < 0) << low << " < " << high;
        EXPECT_TRUE(compare(*b, *a) > 0) << high << " > " << low;
    }
}

TEST(SemVer, BuildMetadataDoesNotCount) {
    EXPECT_TRUE(compare(*parse_semver("2.0.0+build.7"), *parse_semver("2.0.0")) == 0);
}

// The last text has a major number beyond 64 bits and is refused, while pre-release identifiers of
// that length are accepted above.
TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
    for (const char* text : {"", "2", "2.0", "2.0.0.0", "v2.0.1", "02.0.1", "2.00.1", "2.0.1-", "2.0.1-01",
                             "2.0.1-a..b", "2.0.1+", "2.0.1-a_b", " 2.0.1", "2.0.1 ", "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
}
