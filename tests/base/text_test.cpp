#include <gtest/gtest.h>

#include "base/text.hpp"

using namespace meshlo::text;

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim(" \t\n\v\f\r\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x y\u3000 "), "x y");
    EXPECT_EQ(trim("\u200bx\u200b"), "\u200bx\u200b") << "zero width space is not White_Space";
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("\u00a0\u00a0"), "");
    EXPECT_EQ(trim("é"), "é");
}

TEST(Text, LossyUtf8ReplacesEachBadSequence) {
    EXPECT_EQ(lossy_utf8("ok ✓"), "ok ✓");
    EXPECT_EQ(lossy_utf8("a\xff"
                         "b"),
              "a\uFFFD"
              "b");
    EXPECT_EQ(lossy_utf8("\xe2\x9c"), "\uFFFD");                  // truncated sequence: one replacement
    EXPECT_EQ(lossy_utf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
    EXPECT_FALSE(is_valid_utf8("\xc0\x80"));
    EXPECT_TRUE(is_valid_utf8("𝄞"));
}

TEST(Text, QuotedListQuotesEachItemAsItIs) {
    EXPECT_EQ(quoted_list({}), "[]");
    EXPECT_EQ(quoted_list({"--version"}), "[\"--version\"]");
    EXPECT_EQ(quoted_list({"a", "", "b c"}), "[\"a\", \"\", \"b c\"]");
}

TEST(Text, CompletePrefixCarriesOnlyAnUnfinishedCharacter) {
    const std::string check = "✓";  // three bytes
    EXPECT_EQ(complete_utf8_prefix("ab" + check), 5u);
    EXPECT_EQ(complete_utf8_prefix("ab" + check.substr(0, 2)), 2u);
    EXPECT_EQ(complete_utf8_prefix("ab" + check.substr(0, 1)), 2u);
    EXPECT_EQ(complete_utf8_prefix("ab\xff"), 3u) << "an invalid byte is not carried";
    EXPECT_EQ(complete_utf8_prefix(std::string("𝄞").substr(0, 3)), 0u);
    EXPECT_EQ(utf16_length("a𝄞é"), 4u);
}
