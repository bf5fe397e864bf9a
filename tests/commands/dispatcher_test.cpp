/*
 * Checks a command table from the outside: calls go in through `dispatch` as a name and a JSON
 * payload, and answers come back through a callback that may run on another thread. The first
 * tests use a table of small probe commands and `run`, which turns that callback into a blocking
 * call, to pin exact answer texts. The later ones build tables whose bodies stop at a `Gate` or a
 * condition variable, send calls in a chosen order, and learn from `Answers` which have finished,
 * which are still held and what value each saw.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <set>
#include <stdexcept>

#include "base/tasks.hpp"
#include "commands/command_table.hpp"
#include "config/settings_store.hpp"
#include "support/address_space.hpp"
#include "support/null_app.hpp"
#include "support/temp_dir.hpp"

using namespace meshlo;
using namespace meshlo::commands;
using namespace std::chrono_literals;

namespace {

using BareApp = test::NullApp;

// A table with one command per argument kind, answering what it decoded.
CommandTable probe_table() {
    // A row added or removed here changes the count of eight names that the test on duplicate
    // names expects.
    CommandTable t;
    t.add_sync("probe_u16", uses_nothing, [](const Call& c) {
        // The order of these two lines shows in the expected texts: with `{}` both keys are
        // missing, yet the failure names `cols` because it is decoded first.
        auto cols = c.arg<std::uint16_t>("cols");
        auto rows = c.arg<std::uint16_t>("rows");
        // Packs both numbers into one text, so 1 and 2 give 1002. The arithmetic is done in int,
        // so large values do not wrap at 16 bits.
        return Answer::success(std::to_string(cols * 1000 + rows));
    });
    t.add_sync("probe_text", reads({Resource::settings}),
               [](const Call& c) { return json_answer(c.arg<std::string>("name")); });
    t.add_task("probe_list", [](const Call& c) { return json_answer(c.arg<std::vector<std::string>>("enabled")); });
    t.add_sync("probe_bool", uses_nothing,
               [](const Call& c) { return json_answer(c.arg<bool>("overwriteConflicts")); });
    t.add_sync("probe_state", uses_nothing, [](const Call& c) {
        // The result is dropped because only the lookup matters: it fails when the app manages no
        // state under `settings`.
        c.state<config::SettingsStore>("settings");
        return null_answer();
    });
    t.add_sync("probe_window", uses_nothing, [](const Call& c) {
        // `run` passes a null window, so the command fails here and does not reach its null
        // answer.
        c.window();
        return null_answer();
    });
    // The error carries a cause, and the expected text is just "outer": the cause must not leak
    // into the answer.
    t.add_sync("probe_error", uses_nothing, [](const Call&) { return error_answer(Error("outer", Error("inner"))); });
    // An int is not a std::exception, so this covers a throw that a handler for that type alone
    // would miss. The return type is spelled out because a body that only throws would deduce
    // void.
    t.add_task("probe_throw", [](const Call&) -> Answer { throw 42; });
    return t;
}

// Dispatches one call and blocks until its answer arrives. The mutex is not held during
// `dispatch`, so the callback may run on this thread or another. The payload must be valid JSON
// text.
Answer run(const CommandTable& t, App& app, const std::string& cmd, const std::string& payload) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Answer> got;
    bool handled = t.dispatch(app, cmd, json::Value::parse(payload), nullptr, [&](Answer a) {
        std::lock_guard lock(m);
        got = std::move(a);
        // Notifying under the lock keeps `run` from waking and destroying `cv` while the
        // notification is still in progress.
        cv.notify_all();
    });
    // An unknown name is turned into an ordinary failure, so the case table can check it like the
    // other rows.
    if (!handled) return Answer::failure(CommandTable::not_found(cmd));
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.has_value(); });
    // Throws std::bad_optional_access if no answer came within ten seconds, which fails the test
    // instead of hanging it.
    return got.value();
}

TEST(Dispatcher, ArgumentAndStateTexts) {
    BareApp app;
    auto t = probe_table();
    // The rows pin wording and edges: 65535 fits u16 while 65536 and -1 do not, an array payload
    // counts as having no keys, extra keys are ignored, and key and command names match by exact
    // case and spacing. The name with a trailing space therefore yields two spaces before "not
    // found".
    struct Case {
        const char* cmd;
        const char* payload;
        bool ok;
        const char* text;
    } cases[] = {
        {"probe_u16", R"({"cols":0,"rows":65535})", true, "65535"},
        {"probe_u16", R"({"cols":65536,"rows":1})", false,
         "invalid args `cols` for command `probe_u16`: invalid value: integer `65536`, expected u16"},
        {"probe_u16", R"({"cols":-1,"rows":1})", false,
         "invalid args `cols` for command `probe_u16`: invalid value: integer `-1`, expected u16"},
        {"probe_u16", R"({"cols":80.5,"rows":1})", false,
         "invalid args `cols` for command `probe_u16`: invalid type: floating point `80.5`, expected u16"},
        {"probe_u16", R"({"cols":"80","rows":1})", false,
         "invalid args `cols` for command `probe_u16`: invalid type: string \"80\", expected u16"},
        {"probe_u16", R"({"cols":1})", false,
         "invalid args `rows` for command `probe_u16`: command probe_u16 missing required key rows"},
        {"probe_u16", R"({})", false,
         "invalid args `cols` for command `probe_u16`: command probe_u16 missing required key cols"},
        {"probe_u16", R"([1,2])", false,
         "invalid args `cols` for command `probe_u16`: command probe_u16 missing required key cols"},
        {"probe_text", R"({"name":null})", false,
         "invalid args `name` for command `probe_text`: invalid type: null, expected a string"},
        {"probe_text", R"({"Name":"x"})", false,
         "invalid args `name` for command `probe_text`: command probe_text missing required key name"},
        {"probe_text", R"({"name":"x","app":1,"settings":2})", true, "\"x\""},
        {"probe_list", R"({"enabled":["a","b"]})", true, R"(["a","b"])"},
        {"probe_list", R"({"enabled":"a"})", false,
         "invalid args `enabled` for command `probe_list`: invalid type: string \"a\", expected a sequence"},
        {"probe_bool", R"({"overwriteConflicts":1})", false,
         "invalid args `overwriteConflicts` for command `probe_bool`: invalid type: integer `1`, expected a boolean"},
        {"probe_state", R"({})", false,
         "state not managed for field `settings` on command `probe_state`. You must call `.manage()` before using this "
         "command"},
        {"probe_window", R"({})", false, "current webview is not a WebviewWindow"},
        {"probe_error", R"({})", false, "outer"},
        {"probe_throw", R"({})", false, "command probe_throw failed unexpectedly"},
        {"Probe_text", R"({})", false, "Command Probe_text not found"},
        {"probe_text ", R"({})", false, "Command probe_text  not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cmd) + " " + c.payload);
        Answer a = run(t, app, c.cmd, c.payload);
        EXPECT_EQ(a.ok, c.ok);
        EXPECT_EQ(a.text, c.text);
    }
}

TEST(Dispatcher, TheRealTableAnswersSettingsCommands) {
    BareApp app;
    test::TempDir dir;
    // The store sits in a fresh temporary directory with no settings file yet, which is why the
    // first read is expected to equal the defaults.
    app.manage(*config::load_settings_store_at(dir.path() / "settings.json"));
    const auto& t = command_table();
    Answer got = run(t, app, "get_settings", "{}");
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.text, config::settings_to_json(config::default_settings()));
    // The bad value is the nested `hotkey`, but the message names `next`, the argument being
    // decoded.
    Answer bad = run(t, app, "update_settings", R"({"next":{"hotkey":null}})");
    EXPECT_EQ(bad.text, "invalid args `next` for command `update_settings`: invalid type: null, expected a string");
    Answer reset = run(t, app, "update_settings", R"({"next":{}})");
    EXPECT_TRUE(reset.ok);
}

// Each attempt reuses a taken name with a different kind or different claims than its first row,
// so the refusal must rest on the name alone. The first body still answers 1002 afterwards, and
// the count stays at eight.
TEST(Dispatcher, ANameAddedTwiceIsRefusedWhateverItsKindAndTheFirstRowStays) {
    BareApp app;
    auto t = probe_table();
    auto other = [](const Call&) { return Answer::success("\"second\""); };
    EXPECT_THROW(t.add_task("probe_u16", other), std::logic_error);
    EXPECT_THROW(t.add_window("probe_list", other), std::logic_error);
    EXPECT_THROW(t.add_sync("probe_text", reads({Resource::secrets}), other), std::logic_error);
    EXPECT_THROW(t.add_in_steps("probe_bool", uses_nothing, uses_nothing,
                                [](const Call&) -> FirstStep { return null_answer(); }),
                 std::logic_error);
    EXPECT_EQ(run(t, app, "probe_u16", R"({"cols":1,"rows":2})").text, "1002");
    EXPECT_EQ(t.names().size(), 8U);
}

TEST(DispatcherDeathTest, ACommandWhoseThreadCannotStartIsAnsweredWithTheFailure) {
    // The threadsafe style runs the statement in a freshly started process, so the thread
    // restriction stays out of the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            BareApp app;
            auto t = probe_table();
            if (!test::forbid_new_thread_stacks()) ::_exit(2);
            int failed = 0;
            for (const char* cmd : {"probe_list", "probe_text"}) {  // a task, then one for the ordered lane
                // The count is read right after the loop, so the failure has to be delivered
                // before `dispatch` returns. The prefix matters too: with an empty payload both
                // commands would also fail on a missing key if their bodies ran.
                t.dispatch(app, cmd, json::Value::object(), nullptr, [&](Answer a) {
                    if (!a.ok && a.text.starts_with("cannot start a worker thread: ")) ++failed;
                });
            }
            ::_exit(failed == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Answers by the name the test gave each call, waited for with a time limit.
class Answers {
public:
    // The callback keeps a pointer to this object, so the object must outlive the calls it was
    // handed to. A second answer under the same label replaces the first.
    Reply to(std::string label) {
        return [this, label](Answer a) {
            std::lock_guard lock(mutex_);
            got_.insert_or_assign(label, std::move(a));
            changed_.notify_all();
        };
    }
    // Returns a copy and leaves the entry in place, so a label can be waited for again. An empty
    // result means only that no answer came within the limit, which the tests use to show that a
    // call is still held.
    std::optional<Answer> wait(const std::string& label, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return got_.contains(label); })) return std::nullopt;
        return got_.at(label);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Answer> got_;
};

// Holds the bodies that pass it until opened.
class Gate {
public:
    // The flag makes the order irrelevant: a body that arrives after `open` passes straight
    // through, and the gate never closes again.
    void pass() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

TEST(Dispatcher, ASynchronousCallWaitsOnlyForEarlierCallsOnItsResources) {
    BareApp app;
    Gate gate;
    std::atomic<int> settings_value{0};
    CommandTable t;
    t.add_sync("slow_settings_write", writes({Resource::settings}), [&](const Call&) {
        gate.pass();
        settings_value = 1;
        return null_answer();
    });
    t.add_sync("settings_read", reads({Resource::settings}),
               [&](const Call&) { return json_answer(settings_value.load()); });
    t.add_sync("settings_and_secrets_read", reads({Resource::settings, Resource::secrets}),
               [&](const Call&) { return json_answer(settings_value.load()); });
    t.add_sync("secrets_write", writes({Resource::secrets}), [](const Call&) { return null_answer(); });
    t.add_sync("secrets_read", reads({Resource::secrets}), [](const Call&) { return null_answer(); });
    t.add_sync("runtime_read", reads({Resource::runtime}), [](const Call&) { return null_answer(); });
    t.add_sync("probe", uses_nothing, [](const Call&) { return null_answer(); });
    t.add_window("window_call", [](const Call&) { return null_answer(); });

    Answers answers;
    auto send = [&](const std::string& cmd) {
        // ASSERT_TRUE returns from this lambda only, not from the test. The command name doubles
        // as the label, so each command is sent once here.
        ASSERT_TRUE(t.dispatch(app, cmd, json::Value::object(), nullptr, answers.to(cmd)));
    };
    send("slow_settings_write");
    // Only the readers of the settings wait for the write on them; a reader of the secrets
    // sent after one of them still runs at once.
    std::set<std::string> held = {"settings_read", "settings_and_secrets_read"};
    for (const char* cmd : {"settings_read", "secrets_write", "runtime_read", "probe", "window_call",
                            "settings_and_secrets_read", "secrets_read"}) {
        send(cmd);
        // The gate is still shut at this point, so an answer proves that the call did not queue
        // behind the slow write.
        if (!held.contains(cmd)) {
            EXPECT_TRUE(answers.wait(cmd, 5s)) << cmd << " waited behind a call on another resource";
        }
    }
    for (const auto& cmd : held)
        EXPECT_FALSE(answers.wait(cmd, 100ms)) << cmd << " ran before the write sent ahead of it";

    gate.open();
    for (const auto& cmd : held) {
        auto a = answers.wait(cmd, 5s);
        ASSERT_TRUE(a) << cmd;
        // The value starts at 0 and the gated write sets it to 1, so "0" would mean the read
        // overtook the write.
        EXPECT_EQ(a->text, "1") << cmd << " did not see the write sent ahead of it";
    }
    tasks::wait_idle();
}

TEST(Dispatcher, ReadsOfOneResourceRunSideBySideAndAWriteWaitsForThem) {
    BareApp app;
    std::mutex m;
    std::condition_variable changed;
    int arrived = 0, finished = 0;
    CommandTable t;
    // Each reader answers true only when the other arrives while it still runs.
    t.add_sync("meeting_read", reads({Resource::settings}), [&](const Call&) {
        std::unique_lock lock(m);
        ++arrived;
        changed.notify_all();
        // Waiting releases the mutex, which lets the second reader in. Were the readers run one
        // after the other, the first would time out after five seconds and answer false.
        bool met = changed.wait_for(lock, 5s, [&] { return arrived == 2; });
        ++finished;
        return json_answer(met);
    });
    t.add_sync("counting_write", writes({Resource::settings}), [&](const Call&) {
        std::lock_guard lock(m);
        return json_answer(finished);
    });
    t.add_sync("late_read", reads({Resource::settings}), [&](const Call&) {
        std::lock_guard lock(m);
        return json_answer(finished);
    });

    Answers answers;
    for (const char* label : {"first", "second"})
        ASSERT_TRUE(t.dispatch(app, "meeting_read", json::Value::object(), nullptr, answers.to(label)));
    ASSERT_TRUE(t.dispatch(app, "counting_write", json::Value::object(), nullptr, answers.to("write")));
    ASSERT_TRUE(t.dispatch(app, "late_read", json::Value::object(), nullptr, answers.to("late")));
    struct Expected {
        const char* label;
        const char* text;
    } expected[] = {{"first", "true"}, {"second", "true"}, {"write", "2"}, {"late", "2"}};
    // The write must see both readers finished, hence 2. The late read must too: had it joined the
    // readers ahead of the queued write, it could have answered 0 or 1. Ten seconds outlasts the
    // readers' own five, so a failed meeting shows up as "false".
    for (const auto& e : expected) {
        auto a = answers.wait(e.label, 10s);
        ASSERT_TRUE(a) << e.label;
        EXPECT_EQ(a->text, e.text) << e.label;
    }
    tasks::wait_idle();
}

TEST(Dispatcher, ACallInStepsHoldsEachResourceOnlyForItsStepAndKeepsItsPlaceOnBoth) {
    BareApp app;
    Gate probe, validation;
    std::atomic<int> settings_value{0}, runtime_value{0};
    CommandTable t;
    // Copies the settings, then waits on the runtime with that copy.
    t.add_in_steps("status", reads({Resource::settings}), reads({Resource::runtime}), [&](const Call&) -> FirstStep {
        int seen = settings_value;
        // `seen` is captured by value because the first step has returned by the time this second
        // step runs.
        return [&, seen] {
            probe.pass();
            // The tens digit is the settings copy and the units digit is the runtime value, so one
            // number shows what each step saw.
            return json_answer(seen * 10 + runtime_value);
        };
    });
    // Checks without a claim, then writes the settings; refuses a negative value early.
    t.add_in_steps("checked_write", uses_nothing, writes({Resource::settings}), [&](const Call& c) -> FirstStep {
        int value = c.arg<int>("value");
        validation.pass();
        // Returning an answer instead of a function ends the call here. Its reserved turn on the
        // settings must then be given up, or the read sent after it would never run.
        if (value < 0) return Answer::failure("negative");
        return [&, value] {
            settings_value = value;
            return null_answer();
        };
    });
    t.add_sync("settings_write", writes({Resource::settings}), [&](const Call& c) {
        settings_value = c.arg<int>("value");
        return null_answer();
    });
    t.add_sync("settings_read", reads({Resource::settings}),
               [&](const Call&) { return json_answer(settings_value.load()); });
    t.add_sync("runtime_write", writes({Resource::runtime}), [&](const Call&) {
        runtime_value = 1;
        return null_answer();
    });

    Answers answers;
    auto send = [&](const std::string& cmd, const std::string& label, const std::string& payload = "{}") {
        ASSERT_TRUE(t.dispatch(app, cmd, json::Value::parse(payload), nullptr, answers.to(label)));
    };
    send("settings_write", "write 1", R"({"value":1})");
    send("status", "status");
    // The status's copy is taken: a write of the settings no longer waits for its probe, and
    // a read after that write sees it. A write of the runtime waits for the probe.
    send("settings_write", "write 2", R"({"value":2})");
    send("settings_read", "read 2");
    send("runtime_write", "runtime write");
    for (const char* label : {"write 1", "write 2"}) EXPECT_TRUE(answers.wait(label, 5s)) << label;
    auto read = answers.wait("read 2", 5s);
    ASSERT_TRUE(read) << "a settings read waited for the status's probe";
    EXPECT_EQ(read->text, "2");
    EXPECT_FALSE(answers.wait("runtime write", 100ms)) << "the runtime write ran before the probe sent ahead of it";

    // A checked write: reads sent after it wait for its check and see its value.
    send("checked_write", "write 3", R"({"value":3})");
    send("settings_read", "read 3");
    send("checked_write", "refused", R"({"value":-1})");
    send("settings_read", "read after refusal");
    EXPECT_FALSE(answers.wait("read 3", 100ms)) << "a read ran before the write sent ahead of it";
    // Lets both checked writes go on: the first stores 3, the second is refused and leaves that
    // value alone. The `probe` gate is still shut, so none of this may depend on the status call
    // finishing.
    validation.open();
    for (auto [label, text] : {std::pair{"read 3", "3"}, {"refused", "negative"}, {"read after refusal", "3"}}) {
        auto a = answers.wait(label, 5s);
        ASSERT_TRUE(a) << label;
        EXPECT_EQ(a->text, text) << label;
    }

    probe.open();
    auto status = answers.wait("status", 5s);
    ASSERT_TRUE(status);
    // 1 * 10 + 0: the copy was taken after write 1 and before write 2, and the runtime write was
    // still waiting. A settings value of 2 would give 20, and an early runtime write 11.
    EXPECT_EQ(status->text, "10") << "the status saw a write sent after it";
    EXPECT_TRUE(answers.wait("runtime write", 5s));
    // Lets outstanding work end before the table, gates and counters that the bodies use by
    // reference go out of scope.
    tasks::wait_idle();
}

}  // namespace
