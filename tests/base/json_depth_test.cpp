// Bounded parsing: deep containers are left out and reported, the rest is kept.
#include <gtest/gtest.h>

#include "base/json_depth.hpp"

using namespace meshlo;

namespace {

// nested(3) is "[[[]]]": the innermost array is empty, so the depth of the text equals the
// argument.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A container that breaks the bound goes whole, together with its key, instead of being trimmed at
// the limit: in [1,[[2]],3] with bound 2 the inner [2] sits at depth 3, and [1,3] is kept, not
// [1,[],3].
TEST(BoundedParse, LeavesOutWhatNestsTooDeepAndKeepsTheRest) {
    struct Case {
        std::string text;
        std::size_t bound;
        std::optional<json::Value> kept;  // none: not JSON
        bool too_deep;
    } cases[] = {
        {nested(4), 4, json::Value::parse(nested(4)), false},
        {nested(5), 4, json::Value::array(), true},
        {R"({"args":)" + nested(100000) + R"(,"id":7,"cmd":"x"})", 8, json::Value{{"id", 7}, {"cmd", "x"}}, true},
        {R"({"id":)" + nested(100000) + R"(,"cmd":"x"})", 8, json::Value{{"cmd", "x"}}, true},
        {R"([1,[[2]],3])", 2, json::Value::parse("[1,3]"), true},
        {R"({"a":"[[[[[[[[","b":{"c":[true,null,1.5,-2,"\u0000"]}})", 3,
         json::Value::parse(R"({"a":"[[[[[[[[","b":{"c":[true,null,1.5,-2,"\u0000"]}})"), false},
        {R"({"k":1,"k":2})", 2, json::Value{{"k", 2}}, false},
        {"[" + nested(100000), 8, std::nullopt, false},
        {R"({"a":1} x)", 8, std::nullopt, false},
        {"", 8, std::nullopt, false},
        // The parser would stop at a NUL and take what came before; a byte-order mark is not JSON.
        {std::string("{\"a\":1}\0junk", 12), 8, std::nullopt, false},
        {std::string("{\"a\":1}\0", 8), 8, std::nullopt, false},
        {"\xEF\xBB\xBF{\"a\":1}", 8, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Some texts hold 200,000 brackets, so a failure shows the first 60 characters.
        SCOPED_TRACE(c.text.substr(0, 60));
        auto parsed = json::parse_bounded(c.text, c.bound);
        // Fatal on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(parsed.has_value(), c.kept.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->value, *c.kept);
        EXPECT_EQ(parsed->too_deep, c.too_deep);
    }
}

TEST(JsonDocument, RefusesANulAndAByteOrderMarkLikeEveryReader) {
    // The explicit length 12 keeps the NUL and the text after it; {"a":1} fills offsets 0 to 6, so
    // the NUL is at 7.
    EXPECT_EQ(json::parse_document(std::string("{\"a\":1}\0junk", 12)).error(), "a NUL byte at offset 7 is not JSON");
    EXPECT_EQ(json::parse_document("\xEF\xBB\xBF{}").error(), "expected value at line 1 column 1");
    EXPECT_TRUE(json::parse_document(R"({"a":"\u0000"})"));
}

}  // namespace
