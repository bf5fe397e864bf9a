/*
 * Holds Pattern to one table in which every expression runs over its text in three ways: match and
 * matches need the whole text, search takes the first place that fits. match and search return the
 * groups with the whole match at index 0, or nullopt. Separate tests cover the order of search_all
 * and the exception for a malformed expression.
 */
#include "base/pattern.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace meshlo {
namespace {

using namespace std::string_literals;
using Groups = std::vector<std::string>;

struct PatternCase {
    std::string expression;
    std::string text;
    // nullopt is no match, while Groups{""} is a match of the empty text.
    std::optional<Groups> match;   // of the whole text
    std::optional<Groups> search;  // the first match anywhere
};

TEST(Pattern, MatchesTheWholeTextOrSearchesForTheFirstMatchWithItsGroups) {
    const PatternCase cases[] = {
        {"a(b)?c", "ac", Groups{"ac", ""}, Groups{"ac", ""}},  // a group left out is empty
        {"b(\\d+)", "ab12c", std::nullopt, Groups{"b12", "12"}},
        {"<(.*?)>", "<x><y>", Groups{"<x><y>", "x><y"}, Groups{"<x>", "x"}},  // lazy, as ECMAScript has it
        {"a(?=b)", "ab", std::nullopt, Groups{"a"}},                          // look-ahead
        {"a.b", "a\0b"s, Groups{"a\0b"s}, Groups{"a\0b"s}},                   // a NUL is a character of the text
        {"", "", Groups{""}, Groups{""}},
        {"x", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const Pattern pattern(c.expression);
        EXPECT_EQ(pattern.match(c.text), c.match) << c.expression << " on " << c.text;
        EXPECT_EQ(pattern.matches(c.text), c.match.has_value()) << c.expression << " on " << c.text;
        EXPECT_EQ(pattern.search(c.text), c.search) << c.expression << " on " << c.text;
    }
}

TEST(Pattern, SearchAllGivesEveryMatchInOrder) {
    // \d* also accepts no digits, so "b=" is a match with an empty second group.
    const Pattern assignment("(\\w)=(\\d*)");
    EXPECT_EQ(assignment.search_all("a=1, b=, c=23"),
              (std::vector<Groups>{{"a=1", "a", "1"}, {"b=", "b", ""}, {"c=23", "c", "23"}}));
    EXPECT_EQ(assignment.search_all("no assignment"), std::vector<Groups>{});
}

TEST(Pattern, BadExpressionThrows) {
    // An open group, an open class, a range that runs backwards and a repeat with nothing before
    // it.
    for (const char* bad : {"(", "[a", "a{2,1}", "*"}) EXPECT_THROW(Pattern{bad}, std::runtime_error) << bad;
}

}  // namespace
}  // namespace meshlo
