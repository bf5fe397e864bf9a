#include <gtest/gtest.h>

#include <condition_variable>

#include "commands/command_table.hpp"
#include "config/settings_store.hpp"
#include "support/address_space.hpp"
#include "support/null_app.hpp"
#include "support/temp_dir.hpp"

using namespace meshlo;
using namespace meshlo::commands;

namespace {

using BareApp = test::NullApp;

// A table with one command per argument kind, answering what it decoded.
CommandTable probe_table() {
    CommandTable t;
    t.add("probe_u16", Runs::sync, [](const Call& c) {
        auto cols = c.arg<std::uint16_t>("cols");
        auto rows = c.arg<std::uint16_t>("rows");
        return Answer::success(std::to_string(cols * 1000 + rows));
    });
    t.add("probe_text", Runs::sync, [](const Call& c) { return json_answer(c.arg<std::string>("name")); });
    t.add("probe_list", Runs::task,
          [](const Call& c) { return json_answer(c.arg<std::vector<std::string>>("enabled")); });
    t.add("probe_bool", Runs::sync, [](const Call& c) { return json_answer(c.arg<bool>("overwriteConflicts")); });
    t.add("probe_state", Runs::sync, [](const Call& c) {
        c.state<config::SettingsStore>("settings");
        return null_answer();
    });
    t.add("probe_window", Runs::sync, [](const Call& c) {
        c.window();
        return null_answer();
    });
    t.add("probe_error", Runs::sync, [](const Call&) { return error_answer(Error("outer", Error("inner"))); });
    t.add("probe_throw", Runs::task, [](const Call&) -> Answer { throw 42; });
    return t;
}

Answer run(const CommandTable& t, App& app, const std::string& cmd, const std::string& payload) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Answer> got;
    bool handled = t.dispatch(app, cmd, json::Value::parse(payload), nullptr, [&](Answer a) {
        std::lock_guard lock(m);
        got = std::move(a);
        cv.notify_all();
    });
    if (!handled) return Answer::failure(CommandTable::not_found(cmd));
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.has_value(); });
    return got.value();
}

TEST(Dispatcher, ArgumentAndStateTexts) {
    BareApp app;
    auto t = probe_table();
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
    app.manage(*config::load_settings_store_at(dir.path() / "settings.json"));
    const auto& t = command_table();
    Answer got = run(t, app, "get_settings", "{}");
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.text, config::settings_to_json(config::default_settings()));
    Answer bad = run(t, app, "update_settings", R"({"next":{"hotkey":null}})");
    EXPECT_EQ(bad.text, "invalid args `next` for command `update_settings`: invalid type: null, expected a string");
    Answer reset = run(t, app, "update_settings", R"({"next":{}})");
    EXPECT_TRUE(reset.ok);
}

TEST(DispatcherDeathTest, ACommandWhoseThreadCannotStartIsAnsweredWithTheFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            BareApp app;
            auto t = probe_table();
            if (!test::forbid_new_thread_stacks()) ::_exit(2);
            int failed = 0;
            for (const char* cmd : {"probe_list", "probe_text"}) {  // a task, then one for the ordered lane
                t.dispatch(app, cmd, json::Value::object(), nullptr, [&](Answer a) {
                    if (!a.ok && a.text.starts_with("cannot start a worker thread: ")) ++failed;
                });
            }
            ::_exit(failed == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
