// Line assembly and the events of one agent output line.
#include <gtest/gtest.h>

#include "hermes/agent_lines.hpp"
#include "hermes/output_pump.hpp"
#include "support/recording_app.hpp"

using namespace meshlo;
using namespace meshlo::hermes;
using test::Emitted;

namespace {

// The typed event's payload for the overlong-line notice. Its keys stand in alphabetical order
// because typed payloads are written from the parsed object with sorted keys, whatever order the
// line had.
const std::string notice_error =
    R"({"message":"raw line exceeded buffer cap; dropped","source":"meshlo","type":"error"})";

// The raw event carries the line as one JSON string, not as an object, so quotes and backslashes
// are escaped: the line {"type":3} is expected as "{\"type\":3}".
std::string raw(const std::string& text) { return meshlo::json::Value(text).dump(); }

}  // namespace

TEST(LineAssembly, JoinsChunksAndStripsTerminators) {
    PendingOutput pending;
    // Without a line feed nothing is returned; "hel" waits in `pending` and must be passed again
    // with the next chunk to become "hello".
    EXPECT_TRUE(split_agent_output_lines(pending, "hel").empty());
    EXPECT_EQ(split_agent_output_lines(pending, "lo\r\n"), (std::vector<std::string>{"hello"}));
    // Every line feed ends a line, even an empty one, and all carriage returns before it go:
    // "\r\n" gives "", and "b\r\r\n" gives "b". The text after the last line feed stays pending.
    EXPECT_EQ(split_agent_output_lines(pending, "a\n\r\nb\r\r\n\ntail"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(pending.text, "tail");
}

TEST(LineAssembly, DropsAnOverlongUnfinishedLine) {
    // Starts one byte below the cap, so that "y" reaches it exactly and "z" is the first byte
    // beyond it.
    PendingOutput pending{std::string(max_pending_output - 1, 'x')};
    EXPECT_TRUE(split_agent_output_lines(pending, "y").empty());  // exactly the cap stays
    EXPECT_EQ(pending.text.size(), max_pending_output);
    // The notice comes as soon as the cap is passed, without waiting for the line feed, and the
    // held text is released.
    EXPECT_EQ(split_agent_output_lines(pending, "z"), (std::vector<std::string>{std::string(overlong_line_notice)}));
    EXPECT_TRUE(pending.text.empty());

    // The braces replace the whole struct and not only its text, so nothing left from the line
    // dropped above carries into this part.
    pending = {std::string(max_pending_output, 'x')};
    // Here the chunk that takes the line past the cap also holds its end. The notice takes the
    // place of that line alone, in order, and the lines after it are split as usual.
    EXPECT_EQ(split_agent_output_lines(pending, "cut\nkept\nnext"),
              (std::vector<std::string>{std::string(overlong_line_notice), "kept"}));
    EXPECT_EQ(pending.text, "next");
}

TEST(LineAssembly, DropsTheRestOfAnOverlongLineUpToItsLineFeedWithOneNotice) {
    PendingOutput pending;
    // Four such pieces pass the cap, since each is at least one byte more than a whole quarter of
    // it. Twelve pieces therefore pass it three times over, and a splitter that started afresh
    // after each drop would give three notices instead of one.
    const std::string piece(max_pending_output / 4 + 1, 'x');
    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i) {
        auto more = split_agent_output_lines(pending, piece);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(overlong_line_notice)}));
    // The first part still belongs to the dropped line, so it vanishes up to its line feed with no
    // second notice. "next" is the first line to be returned again.
    EXPECT_EQ(split_agent_output_lines(pending, "end of the long line\nnext\n"), (std::vector<std::string>{"next"}));
    EXPECT_TRUE(pending.text.empty());
}

// One agent line and the complete list of events it must cause, in order. `name` also becomes the
// suffix of the test's name, so it has to stay unique after the clean-up at the end of the table.
struct LineCase {
    const char* name;
    std::string line;
    std::vector<Emitted> events;
};

// GoogleTest finds this overload through the namespace of LineCase, so the two must stay together.
// Failures then show the case's name instead of a dump of its bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineEvents : public ::testing::TestWithParam<LineCase> {};

// The whole event list is compared, so an extra event, a missing one or a typed event ahead of the
// raw one fails the case.
TEST_P(LineEvents, EmitsRawThenTyped) {
    test::RecordingApp app;
    handle_agent_line(app, GetParam().line);
    EXPECT_EQ(app.events(), GetParam().events);
}

// A line with text always gives a raw event; a typed one follows only if the whole line parses as
// one object with a known, exactly spelled type. Surrounding blanks are trimmed first. The object
// and 127 arrays make 128 levels and pass, while 130 arrays leave only the raw event. Masking
// changes the raw text alone. A lone surrogate becomes U+FFFD in the typed payload, but an escaped
// backslash followed by "ud800" is plain text and stays.
INSTANTIATE_TEST_SUITE_P(
    Table, LineEvents,
    ::testing::Values(
        LineCase{"blank", "   \t ", {}},
        LineCase{"response",
                 R"(  {"type":"response","content":"hi"}  )",
                 {{"hermes://raw", raw(R"({"type":"response","content":"hi"})")},
                  {"hermes://response-partial", R"({"content":"hi","type":"response"})"}}},
        LineCase{"tool_call",
                 R"({"type":"tool_call","name":"n"})",
                 {{"hermes://raw", raw(R"({"type":"tool_call","name":"n"})")},
                  {"hermes://tool-start", R"({"name":"n","type":"tool_call"})"}}},
        LineCase{"tool_output",
                 R"({"type":"tool_output"})",
                 {{"hermes://raw", raw(R"({"type":"tool_output"})")},
                  {"hermes://tool-output", R"({"type":"tool_output"})"}}},
        LineCase{"tool_finished",
                 R"({"type":"tool_finished"})",
                 {{"hermes://raw", raw(R"({"type":"tool_finished"})")},
                  {"hermes://tool-end", R"({"type":"tool_finished"})"}}},
        LineCase{"duplicate key keeps last",
                 R"({"type":"error","b":1,"a":{"z":1,"y":2},"b":2})",
                 {{"hermes://raw", raw(R"({"type":"error","b":1,"a":{"z":1,"y":2},"b":2})")},
                  {"hermes://error", R"({"a":{"y":2,"z":1},"b":2,"type":"error"})"}}},
        LineCase{"capital type", R"({"type":"Response"})", {{"hermes://raw", raw(R"({"type":"Response"})")}}},
        LineCase{"number type", R"({"type":3})", {{"hermes://raw", raw(R"({"type":3})")}}},
        LineCase{"array", R"([{"type":"response"}])", {{"hermes://raw", raw(R"([{"type":"response"}])")}}},
        LineCase{"two objects",
                 R"({"type":"response"} {"type":"response"})",
                 {{"hermes://raw", raw(R"({"type":"response"} {"type":"response"})")}}},
        LineCase{"prose", "hello there", {{"hermes://raw", raw("hello there")}}},
        LineCase{"byte-order mark",
                 "\xEF\xBB\xBF{\"type\":\"response\"}",
                 {{"hermes://raw", raw("\xEF\xBB\xBF{\"type\":\"response\"}")}}},
        LineCase{"masked raw, unmasked typed",
                 R"({"type":"tool_use","apiKey" : "abc"})",
                 {{"hermes://raw", raw(R"({"type":"tool_use","apiKey":"<REDACTED>"})")},
                  {"hermes://tool-start", R"({"apiKey":"abc","type":"tool_use"})"}}},
        LineCase{
            "too deep",
            R"({"type":"error","x":)" + std::string(130, '[') + std::string(130, ']') + "}",
            {{"hermes://raw", raw(R"({"type":"error","x":)" + std::string(130, '[') + std::string(130, ']') + "}")}}},
        LineCase{
            "deep but within the limit",
            R"({"type":"error","x":)" + std::string(127, '[') + std::string(127, ']') + "}",
            {{"hermes://raw", raw(R"({"type":"error","x":)" + std::string(127, '[') + std::string(127, ']') + "}")},
             {"hermes://error", R"({"type":"error","x":)" + std::string(127, '[') + std::string(127, ']') + "}"}}},
        LineCase{"brackets inside strings do not count",
                 R"({"type":"error","s":")" + std::string(200, '[') + R"("})",
                 {{"hermes://raw", raw(R"({"type":"error","s":")" + std::string(200, '[') + R"("})")},
                  {"hermes://error", R"({"s":")" + std::string(200, '[') + R"(","type":"error"})"}}},
        LineCase{"lone surrogates",
                 R"({"type":"response","content":"a\ud800b\udc00\\ud800\ud83d\ude00\ud83d"})",
                 {{"hermes://raw", raw(R"({"type":"response","content":"a\ud800b\udc00\\ud800\ud83d\ude00\ud83d"})")},
                  {"hermes://response-partial",
                   "{\"content\":\"a\uFFFDb\uFFFD\\\\ud800\U0001F600\uFFFD\",\"type\":\"response\"}"}}},
        LineCase{"notice",
                 std::string(overlong_line_notice),
                 {{"hermes://raw", raw(std::string(overlong_line_notice))}, {"hermes://error", notice_error}}}),
    [](const auto& info) {
        std::string n = info.param.name;
        // GoogleTest accepts only ASCII letters, digits and underscores in these names, so
        // "byte-order mark" becomes "byte_order_mark". The cast is needed because isalnum is
        // undefined for negative char values.
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

TEST(ExitMessage, WritesTheCodeSlot) {
    EXPECT_EQ(exit_message(0), "hermes exited (code=Some(0))");
    EXPECT_EQ(exit_message(-2), "hermes exited (code=Some(-2))");
    // A missing code is written as None, which keeps it apart from an exit with code 0.
    EXPECT_EQ(exit_message(std::nullopt), "hermes exited (code=None)");
}

TEST(ErrorPayload, KeepsTheTextWhole) {
    // The trailing carriage return and line feed survive as escapes here, unlike in line assembly,
    // which strips them.
    EXPECT_EQ(error_event_payload("boom\r\n", "stderr"), R"({"message":"boom\r\n","source":"stderr","type":"error"})");
}
