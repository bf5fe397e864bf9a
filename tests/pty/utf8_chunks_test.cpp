/*
 * Feeds byte pieces to one decoder per case and compares what each call gives back, then what the
 * final flush gives. A character cut between pieces yields nothing until its last byte arrives: E2
 * gives "", then 82 AC gives the whole euro sign. Bytes that can't start a character become U+FFFD
 * at once. A started character turns into U+FFFD when a wrong byte follows or when finish() finds
 * it incomplete.
 */
#include <gtest/gtest.h>
#include <vector>

#include "pty/utf8_chunks.hpp"

namespace meshlo::pty {
namespace {

TEST(Utf8Chunks, KeepsSplitCharactersWholeAndReplacesOnlyInvalidBytes) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<std::string> texts;  // one per piece, then what finish() gives
    } cases[] = {
        {"ascii", {"ab", "c"}, {"ab", "c", ""}},
        {"two-byte split", {"x\xC3", "\xA9y"}, {"x", "\u00e9y", ""}},
        {"three-byte split 1+2", {"\xE2", "\x82\xAC"}, {"", "\u20ac", ""}},
        {"three-byte split over three pieces", {"\xE2", "\x82", "\xAC!"}, {"", "", "\u20ac!", ""}},
        {"four-byte split 3+1", {"a\xF0\x9F\x98", "\x80"}, {"a", "\U0001F600", ""}},
        {"invalid byte is not carried", {"a\xFF", "b"}, {"a\uFFFD", "b", ""}},
        {"a lead byte followed by a non-continuation", {"\xE2", "A"}, {"", "\uFFFDA", ""}},
        {"unfinished at the end is flushed", {"ok\xE2\x82"}, {"ok", "\uFFFD"}},
        {"overlong lead is replaced at once", {"\xC0", "\x80"}, {"\uFFFD", "\uFFFD", ""}},
    };
    for (const auto& c : cases) {
        Utf8Chunks chunks;
        std::vector<std::string> got;
        for (const auto& piece : c.pieces) got.push_back(chunks.take(piece));
        got.push_back(chunks.finish());
        EXPECT_EQ(got, c.texts) << c.what;
    }
}

}  // namespace
}  // namespace meshlo::pty
