// The masked raw copy of agent output lines.
#include <gtest/gtest.h>

#include "hermes/redact.hpp"

using meshlo::hermes::redact_agent_line;

namespace {

struct Case {
    const char* line;
    const char* masked;
};

// A failing row is shown by its input line, which tells the rows apart.
void PrintTo(const Case& c, std::ostream* os) { *os << c.line; }

class Masking : public ::testing::TestWithParam<Case> {};

TEST_P(Masking, MasksAsTabled) { EXPECT_EQ(redact_agent_line(GetParam().line), GetParam().masked); }

// Key names match by exact case and only string values are masked, with the blanks around the
// colon dropped. `Bearer` matches in any case, even inside a word, but needs a space after it, not
// a tab. After `sk-`, 19 characters stay and 20 are masked. A token starting with `eyJ` needs
// exactly three parts: two or four stay, an empty middle part stays, and an empty last part is
// still masked.
INSTANTIATE_TEST_SUITE_P(
    Table, Masking,
    ::testing::Values(Case{R"({"apiKey" :  "abc","x":1})", R"({"apiKey":"<REDACTED>","x":1})"},
                      Case{"{\"api_key\"\t:\t\"s3cret\"}", R"({"api_key":"<REDACTED>"})"},
                      Case{R"({"api_key":12})", R"({"api_key":12})"},
                      Case{R"({"api_key":null,"apiKey":{"a":"b"}})", R"({"api_key":null,"apiKey":{"a":"b"}})"},
                      Case{R"({"API_KEY":"abc"})", R"({"API_KEY":"abc"})"},
                      Case{R"({"api_key":"unterminated)", R"({"api_key":"unterminated)"},
                      Case{R"(x"api_key":"a\"b")", R"(x"api_key":"<REDACTED>"b")"},
                      Case{"Authorization: bearer abc.DEF-1_2 rest", "Authorization: Bearer <REDACTED> rest"},
                      Case{"send BEARER token now", "send Bearer <REDACTED> now"},
                      Case{"ends with Bearer", "ends with Bearer"}, Case{"tab Bearer\tx", "tab Bearer\tx"},
                      Case{"ends with bearer ", "ends with Bearer <REDACTED>"},
                      Case{"unbearer x", "unBearer <REDACTED>"},
                      Case{"key sk-abcdefghijklmnopqrs end", "key sk-abcdefghijklmnopqrs end"},
                      Case{"key sk-abcdefghijklmnopqrst end", "key sk-<REDACTED> end"},
                      Case{"key SK-abcdefghijklmnopqrstuvwxyzabcd", "key SK-abcdefghijklmnopqrstuvwxyzabcd"},
                      Case{"key sk-abcdefghijklmnopqrst.more", "key sk-<REDACTED>.more"},
                      Case{"tok eyJhbGc.eyJzdWI.sig x", "tok <JWT-REDACTED> x"}, Case{"tok eyJa.b x", "tok eyJa.b x"},
                      Case{"tok eyJa.b.c.d x", "tok eyJa.b.c.d x"}, Case{"tok eyJ.. x", "tok eyJ.. x"},
                      Case{"tok eyJ.a. x", "tok <JWT-REDACTED> x"},
                      Case{"caf\xc3\xa9 sk-abcdefghijklmnopqrstu", "caf\xc3\xa9 sk-<REDACTED>"},
                      Case{"plain prose", "plain prose"}));

TEST(Masking, FindsARuleWhereverItStartsInALongLine) {
    // Prefixes of 0 to 39 characters move the match across every offset, so a search working in
    // blocks of up to 32 bytes would have to find it at each position in a block.
    for (std::size_t k = 0; k < 40; ++k) {
        std::string prefix(k, 'x');
        EXPECT_EQ(redact_agent_line(prefix + "bearer tok.en rest"), prefix + "Bearer <REDACTED> rest") << k;
        // Two rules apply to one line here, so the first replacement must not hide the second
        // match.
        EXPECT_EQ(redact_agent_line(prefix + "{\"apiKey\":\"v\"} sk-abcdefghijklmnopqrstu"),
                  prefix + "{\"apiKey\":\"<REDACTED>\"} sk-<REDACTED>")
            << k;
    }
}

TEST(MaskingValues, MasksTheValuesGivenToTheAgent) {
    // `short7x` has seven characters, too few to be masked as a value, so it stays; the other has
    // twelve and goes wherever it occurs.
    std::vector<std::string> secrets{"tok-12345678", "short7x"};
    EXPECT_EQ(redact_agent_line("saw tok-12345678 twice: tok-12345678 and short7x", secrets),
              "saw <REDACTED> twice: <REDACTED> and short7x");
    // The value and the bearer rule cover the same text, yet the marker must appear once.
    EXPECT_EQ(redact_agent_line("Bearer tok-12345678", secrets), "Bearer <REDACTED>");
}

TEST(MaskingValues, MasksTheirJsonEscapedForms) {
    // After the C++ escapes the first value is `ab/cd\ef"gh`, with all three characters that JSON
    // text may show behind a backslash.
    std::vector<std::string> secrets{"ab/cd\\ef\"gh", "ghp/xyz12345"};
    // In JSON the backslash and the quote must be escaped and the slash may be, so both spellings
    // of the one value have to be found.
    EXPECT_EQ(redact_agent_line(R"({"content":"ab\/cd\\ef\"gh and ab/cd\\ef\"gh"})", secrets),
              R"({"content":"<REDACTED> and <REDACTED>"})");
    // The first two stand outside quotes: an escaped form is masked wherever it occurs, not just
    // inside a JSON string.
    EXPECT_EQ(redact_agent_line(R"(ghp\/xyz12345 ghp/xyz12345 "ghp/xyz12345")", secrets),
              R"(<REDACTED> <REDACTED> "<REDACTED>")");
    // The raw value itself, where a JSON writer would have escaped it.
    EXPECT_EQ(redact_agent_line(R"(ab/cd\ef"gh)", secrets), "<REDACTED>");
}

}  // namespace
