/*
 * Checks the text helpers on literal inputs, with the weight on where byte counts and character
 * counts differ. Malformed UTF-8 is replaced by lossy_utf8, while complete_utf8_prefix holds back
 * an ending that may be a character still arriving. shown_server_text joins several rules:
 * replacement, the dropping of bidi controls and a cut counted in characters.
 */
#include <gtest/gtest.h>

#include "base/text.hpp"

using namespace meshlo::text;

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    // White space goes from both ends but stays between x and y.
    EXPECT_EQ(trim(" \t\n\v\f\r\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x y\u3000 "), "x y");
    EXPECT_EQ(trim("\u200bx\u200b"), "\u200bx\u200b") << "zero width space is not White_Space";
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("\u00a0\u00a0"), "");
    EXPECT_EQ(trim("é"), "é");
}

TEST(Text, LossyUtf8ReplacesEachBadSequence) {
    EXPECT_EQ(lossy_utf8("ok ✓"), "ok ✓");
    // The literal is split because \xffb would be read as one hex escape.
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
    // With the whole character the prefix is 2 + 3 = 5 bytes; with one or two of its bytes it ends
    // at 2, before the unfinished character.
    const std::string check = "✓";  // three bytes
    EXPECT_EQ(complete_utf8_prefix("ab" + check), 5u);
    EXPECT_EQ(complete_utf8_prefix("ab" + check.substr(0, 2)), 2u);
    EXPECT_EQ(complete_utf8_prefix("ab" + check.substr(0, 1)), 2u);
    EXPECT_EQ(complete_utf8_prefix("ab\xff"), 3u) << "an invalid byte is not carried";
    EXPECT_EQ(complete_utf8_prefix(std::string("𝄞").substr(0, 3)), 0u);
    // 𝄞 lies outside the 16-bit range and takes a surrogate pair: 1 + 2 + 1 = 4.
    EXPECT_EQ(utf16_length("a𝄞é"), 4u);
}

TEST(Text, ServerTextsAreCutAndWithoutBidiControls) {
    const std::string rlo = "\u202E", ellipsis = "\u2026";
    // 1,000 characters but 2,000 bytes, so a limit counted in bytes would cut it too early.
    std::string thousand_wide;
    for (int i = 0; i < 1000; ++i) thousand_wide += "\u00E9";
    struct Case {
        const char* what;
        std::string message;
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "Build failed", "Build failed"},
        {"every bidi control dropped",
         "a\u061Cb\u200Ec\u200Fd\u202Ae\u202Bf\u202Cg\u202Dh\u202Ei\u2066j\u2067k\u2068l\u2069m", "abcdefghijklm"},
        {"neighbours kept", "\u200D\u2065\u206A\u202F", "\u200D\u2065\u206A\u202F"},
        {"1,000 characters whole", std::string(1000, 'x'), std::string(1000, 'x')},
        {"1,001 characters cut", std::string(1001, 'x'), std::string(1000, 'x') + ellipsis},
        {"cut between two-byte characters", thousand_wide + "\u00E9\u00E9", thousand_wide + ellipsis},
        {"controls do not count", rlo + std::string(1000, 'x') + rlo, std::string(1000, 'x')},
        {"bytes that are not UTF-8", "a\xff\xe2\x9c", "a\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_server_text(c.message), c.shown) << c.what;
    EXPECT_EQ(shown_server_text("abc", 2), "ab" + ellipsis);
}
