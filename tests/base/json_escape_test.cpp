// The fast JSON string literals give exactly the JSON kit's compact text.
#include <gtest/gtest.h>

#include <random>

#include "base/json.hpp"
#include "base/json_escape.hpp"

using namespace meshlo;

namespace {

// The expected text in the tests below, taken from the kit's own writer.
std::string kit_literal(const std::string& text) { return json::compact(json::Value(text)); }

// Every control byte, quote and backslash, around word boundaries, in ASCII and UTF-8
// surroundings; and invalid UTF-8, which the kit's writer replaces.
std::vector<std::string> samples() {
    std::vector<std::string> out{"",
                                 "plain",
                                 "caf\xc3\xa9 \xf0\x9d\x84\x9e \x7f",
                                 "a\"b\\c/d",
                                 "\xff",
                                 "ab\xe2\x9c",
                                 "\xed\xa0\x80 surrogate",
                                 "ok \xc0\x80 overlong"};
    // Appending a char keeps the NUL of c == 0 as a real byte in the sample.
    for (int c = 0; c < 0x20; ++c) out.push_back(std::string("x") + char(c) + "y");
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(17);
    // The é is two bytes here and the loop draws single bytes, so samples can hold half a
    // character and exercise the replacement of invalid UTF-8.
    const std::string alphabet = std::string("abcdefgh\"\\/\n\r\t\b\f\x01\x1f\x7f") + "\xc3\xa9";
    for (int round = 0; round < 300; ++round) {
        std::string s;
        std::size_t length = random() % 80;
        for (std::size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
        if (round % 7 == 0) s += "\xc3\xa9";
        out.push_back(s);
    }
    return out;
}

}  // namespace

TEST(JsonEscape, WritesWhatTheKitWrites) {
    for (const auto& s : samples()) {
        EXPECT_EQ(json::quoted(s), kit_literal(s)) << testing::PrintToString(s);
        std::string appended = "prefix:";
        json::append_quoted(appended, s);
        EXPECT_EQ(appended, "prefix:" + kit_literal(s));
    }
}

TEST(JsonEscape, InPlaceGivesTheSameWithAndWithoutRoom) {
    for (const auto& s : samples()) {
        std::string roomy = s;
        roomy.reserve(s.size() * 6 + 2);
        json::quote_in_place(roomy);
        EXPECT_EQ(roomy, kit_literal(s)) << testing::PrintToString(s);

        std::string tight;
        // Capacity is asked for the bare text, so the quotes and escapes may have to outgrow the
        // buffer.
        tight.reserve(s.size());
        tight = s;
        json::quote_in_place(tight);
        EXPECT_EQ(tight, kit_literal(s)) << testing::PrintToString(s);
    }
}

TEST(JsonEscape, InPlaceUsesTheTextsOwnBuffer) {
    std::string text(1 << 20, 'a');
    text[100] = '\n';
    text[text.size() - 1] = '"';
    std::string expected = kit_literal(text);
    // Four bytes are added, two enclosing quotes and one backslash for each of the two escaped
    // characters, so 64 spare bytes suffice. The address is taken afterwards, since reserve may
    // move the text.
    text.reserve(text.size() + 64);
    const char* buffer = text.data();
    json::quote_in_place(text);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.data(), buffer);
}
