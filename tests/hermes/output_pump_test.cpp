// The output pump over a real child: events in order, the last unterminated line, and the
// exit recorded only for the run that owns the slot and the status.
#include <gtest/gtest.h>
#include <thread>

#include "hermes/output_pump.hpp"
#include "support/recording_app.hpp"

using namespace meshlo;
using namespace meshlo::hermes;
using test::Emitted;

namespace {

// A failed spawn throws, which ends the test as a failure at once and hands no unusable process to
// the pump. The script travels as a single `-c` argument, so its quotes reach the shell untouched.
platform::SpawnedProcess spawn_shell(const std::string& script) {
    auto c = platform::program_command("/bin/sh");
    c.args = {"-c", script};
    auto spawned = platform::spawn_process(c);
    if (!spawned) throw std::runtime_error(spawned.error().message());
    return *spawned;
}

// A state whose slot holds `spawned` as run `generation`, with the status owned by it.
std::shared_ptr<HermesState> state_running(const platform::SpawnedProcess& spawned, std::uint64_t generation,
                                           AgentState state_now) {
    // The state is filled by hand in place of a real start, so a test can choose which run owns it
    // and pump a different one.
    auto state = new_hermes_state();
    state->slot = AgentRun{generation, spawned.child};
    state->status.state = state_now;
    // The slot, the status owner and the last generation all get the same number. A pump called
    // with that number is the owner; one called with another, such as 1 against 2 below, is a
    // leftover of an older run.
    state->status_generation = state->last_generation = generation;
    return state;
}

}  // namespace

TEST(OutputPump, HandlesEveryStreamInOrderAndRecordsTheExit) {
    // The pause puts the error text ahead of `tool_end`. That last line has no newline, so it
    // becomes an event only because the end of the output completes it.
    auto spawned = spawn_shell(
        R"(printf '{"type":"response","content":"a"}\n'; printf 'boom\r\n' >&2; sleep 0.1; printf '{"type":"tool_end"}'; exit 4)");
    auto state = state_running(spawned, 1, AgentState::running);
    test::RecordingApp app;
    // The call runs on the test's own thread and returns once the run is over, so the events can
    // be read right after it without waiting.
    pump_agent_events(app, spawned.events, state, 1, {});
    auto events = app.events();
    // A line on standard output gives two events: first its raw text as one JSON string, then the
    // parsed object, whose keys come out sorted (`content` before `type`). Standard error gives
    // one event and keeps its `\r\n`. The status text holds `)"`, which would end a plain raw
    // string, hence the `j` delimiter.
    std::vector<Emitted> expected{
        {"hermes://raw", R"("{\"type\":\"response\",\"content\":\"a\"}")"},
        {"hermes://response-partial", R"({"content":"a","type":"response"})"},
        {"hermes://error", R"({"message":"boom\r\n","source":"stderr","type":"error"})"},
        {"hermes://raw", R"("{\"type\":\"tool_end\"}")"},
        {"hermes://tool-end", R"({"type":"tool_end"})"},
        {"hermes://status", R"j({"state":"stopped","message":"hermes exited (code=Some(4))"})j"},
    };
    EXPECT_EQ(events, expected);
    // The slot held generation 1, the same as the pump's, so the exit empties it.
    EXPECT_FALSE(state->slot);
}

TEST(OutputPump, KeepsAFailureStateAndReplacesItsMessage) {
    auto spawned = spawn_shell("exit 0");
    // The exit turns `running` into `stopped`, but this failure state must outlast it: only the
    // message gives way to the exit text.
    auto state = state_running(spawned, 1, AgentState::config_error);
    state->status.message = "write hermes config: boom";
    test::RecordingApp app;
    pump_agent_events(app, spawned.events, state, 1, {});
    // Comparing the whole list also proves that a child without output causes no event except the
    // status.
    EXPECT_EQ(app.events(),
              (std::vector<Emitted>{
                  {"hermes://status", R"j({"state":"config_error","message":"hermes exited (code=Some(0))"})j"}}));
}

TEST(OutputPump, LeavesANewerRunsSlotAndStatusAlone) {
    auto old_run = spawn_shell("exit 0");
    // This child must outlive the old one for the state to be that of a run still going; the test
    // kills it at the end instead of waiting out the 30 seconds.
    auto newer = spawn_shell("sleep 30");
    auto state = state_running(newer, 2, AgentState::running);
    test::RecordingApp app;
    // The pump gets the old run's events and number 1, while the state belongs to run 2.
    pump_agent_events(app, old_run.events, state, 1, {});
    // The old exit must not even be announced, since a listener would take it for the newer run's.
    EXPECT_TRUE(app.events().empty());
    // An assertion, because the next line reads through the slot.
    ASSERT_TRUE(state->slot);
    EXPECT_EQ(state->slot->generation, 2u);
    EXPECT_EQ(state->status.state, AgentState::running);
    (void)newer.child->kill();
}

TEST(OutputPump, MasksTheGivenSecretsInRawCopiesOnly) {
    auto spawned = spawn_shell(R"(printf '{"type":"response","content":"key=tok-1234567890"}\n')");
    auto state = state_running(spawned, 1, AgentState::running);
    test::RecordingApp app;
    pump_agent_events(app, spawned.events, state, 1, {"tok-1234567890"});
    auto events = app.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].payload, R"("{\"type\":\"response\",\"content\":\"key=<REDACTED>\"}")");
    // The parsed event carries the content as the agent wrote it; masking applies to the raw copy
    // before it.
    EXPECT_EQ(events[1].payload, R"({"content":"key=tok-1234567890","type":"response"})");
}

TEST(OutputPump, SurvivesBinaryBytes) {
    // The shell's printf writes octal escapes as bytes: `\377` and `\376` never occur in UTF-8,
    // and `\200` is a continuation byte with nothing before it.
    auto spawned = spawn_shell(R"(printf '\377\376{"type":"error"}\n\200\n')");
    auto state = state_running(spawned, 1, AgentState::running);
    test::RecordingApp app;
    pump_agent_events(app, spawned.events, state, 1, {});
    auto events = app.events();
    // Two lines and the exit make three events. The stray bytes ahead of the object keep the first
    // line from being JSON, so its `"type":"error"` gives no event of its own.
    ASSERT_EQ(events.size(), 3u);
    // Each bad byte becomes one U+FFFD, written EF BF BD, so two bytes give two of them and the
    // JSON text after them stays whole.
    EXPECT_EQ(events[0].payload, json::Value("\xEF\xBF\xBD\xEF\xBF\xBD{\"type\":\"error\"}").dump());
    EXPECT_EQ(events[1].payload, json::Value("\xEF\xBF\xBD").dump());
    EXPECT_EQ(events[2].event, "hermes://status");
}

TEST(OutputPump, MasksTheGivenSecretsInEscapedCopiesAndErrorReports) {
    // The slash matters: JSON may write it as `/` or `\/`, so the value can appear in a line in a
    // form that differs from the secret itself.
    const std::vector<std::string> secrets{"tok/1234567890"};
    // The shell's printf turns `\\/` into `\/`, so the agent's line holds the escaped form, while
    // standard error shows the plain one.
    auto spawned = spawn_shell(
        R"(printf '{"type":"response","content":"tok\\/1234567890"}\n'; printf 'leaked tok/1234567890\n' >&2)");
    auto state = state_running(spawned, 1, AgentState::running);
    test::RecordingApp app;
    pump_agent_events(app, spawned.events, state, 1, secrets);
    auto events = app.events();
    // Looks events up by name because the two streams are written without a pause and their order
    // is not fixed. A missing event gives an empty string, which equals none of the expected
    // payloads.
    auto payload_of = [&](const std::string& event) {
        auto it = std::find_if(events.begin(), events.end(), [&](const Emitted& e) { return e.event == event; });
        return it == events.end() ? std::string() : it->payload;
    };
    EXPECT_EQ(payload_of("hermes://raw"), R"("{\"type\":\"response\",\"content\":\"<REDACTED>\"}")");
    // Parsing has undone the `\/`, so the value appears here with a plain slash.
    EXPECT_EQ(payload_of("hermes://response-partial"), R"({"content":"tok/1234567890","type":"response"})");
    EXPECT_EQ(payload_of("hermes://error"), R"({"message":"leaked <REDACTED>\n","source":"stderr","type":"error"})");

    // The facility's own error texts are reports of the process.
    auto reported = std::make_shared<platform::ProcessEvents>();
    // No child is needed: the channel is filled and closed before the pump starts, so the call
    // drains it and returns.
    reported->push({platform::ProcessEvent::Kind::error, "read child output near tok/1234567890", {}, {}});
    reported->push({platform::ProcessEvent::Kind::terminated, {}, 0, {}});
    reported->close();
    test::RecordingApp process_app;
    pump_agent_events(process_app, reported, new_hermes_state(), 1, secrets);
    ASSERT_FALSE(process_app.events().empty());
    // The source is `process` here, not `stderr`, and the text is masked just the same.
    EXPECT_EQ(process_app.events()[0],
              (Emitted{"hermes://error",
                       R"({"message":"read child output near <REDACTED>","source":"process","type":"error"})"}));
}

TEST(OutputPump, SendsStandardErrorHeldBackInABurstWhenTheBurstEnds) {
    using Kind = platform::ProcessEvent::Kind;
    // The message is pasted into the JSON without escaping, so it must be plain text. The `\n`
    // sits in a raw string and is therefore the two-character JSON escape, not a line break.
    auto error_report = [](const std::string& message) {
        return Emitted{"hermes://error", R"({"message":")" + message + R"(\n","source":"stderr","type":"error"})"};
    };
    auto events = std::make_shared<platform::ProcessEvents>();
    test::RecordingApp app;
    // The pump blocks until the channel closes, and this test has to push and look in between, so
    // it needs a thread.
    std::thread pump([&] { pump_agent_events(app, events, new_hermes_state(), 1, {}); });
    events->push({Kind::stderr_bytes, "one\n", {}, {}});
    // Arrives within the interval opened by the first chunk, so it is held back instead of being
    // sent at once.
    events->push({Kind::stderr_bytes, "two\n", {}, {}});
    // Nothing more comes: the held report still goes out once its interval is over.
    EXPECT_TRUE(app.wait_for("hermes://error", 2));
    events->push({Kind::stderr_bytes, "three\n", {}, {}});
    events->close();  // and what is held when the channel closes is sent too
    // Joining comes before the events are compared, so that the last report is in, and before the
    // locals the thread refers to go away.
    pump.join();
    // No `terminated` event was pushed, so no status is expected, and the three chunks stay three
    // reports.
    EXPECT_EQ(app.events(), (std::vector<Emitted>{error_report("one"), error_report("two"), error_report("three")}));
}
