// The request router that the desktop bridge and the headless host share: what it answers
// for each kind of request, and how an answer is framed for the wire.
#include <gtest/gtest.h>

#include <mutex>

#include "base/tasks.hpp"
#include "framework/core/app_config.hpp"
#include "framework/core/request_router.hpp"
#include "support/null_app.hpp"

using namespace meshlo;
namespace core = meshlo::framework::core;
using core::FramedAnswer;
using test::OverlayStandIn;

namespace {

// Sends each request through the router as a host would: bounded parse, a check that it names a
// command, then route. Answers go into a vector, so a request answered twice or not at all fails
// the size check.
TEST(RequestRouter, AnswersEachKindOfRequestOnceAndFramed) {
    test::NullApp app;
    core::EventListeners listeners;
    OverlayStandIn window;
    const core::RequestRouter router(core::PluginHost{app, listeners, [](const std::string&) {}},
                                     core::PageOrigin::embedded);
    // 200 nested arrays go past the 128-level limit. The parse must still succeed and yield the
    // command name, because the expected error comes from the router, not from the parser.
    std::string deep =
        R"({"cmd":"list_mcp_servers","args":{"x":)" + std::string(200, '[') + std::string(200, ']') + "}}";
    struct Case {
        std::string request;
        std::string answer;
    } cases[] = {
        {R"({"cmd":"list_ai_provider_presets"})", ""},  // no args: an empty object, checked below by ok
        {R"({"cmd":"plugin:app|version","args":{}})",
         R"({"ok":)" + json::Value(core::app_config().package.version).dump() + "}"},
        {R"({"cmd":"plugin:event|listen","args":{"event":"e","handler":9}})", R"({"ok":9})"},
        {R"({"cmd":"plugin:event|listen"})",
         R"({"err":"invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key event"})"},
        {R"({"cmd":"no_such_command","args":{}})", R"({"err":"Command no_such_command not found"})"},
        {R"({"cmd":"plugin:nothing"})", R"({"err":"Command plugin:nothing not found"})"},
        {deep, R"({"err":"invalid request: nested deeper than 128 levels"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 80));
        auto parsed = json::parse_bounded(c.request, commands::max_request_depth);
        ASSERT_TRUE(parsed && core::RequestRouter::names_a_command(parsed->value));
        // The answer callback may run on a worker thread, so the vector is filled under a lock. It
        // is read without one only after wait_idle.
        std::mutex m;
        std::vector<std::string> answers;
        router.route(window, std::move(*parsed), nullptr, [&](FramedAnswer a) {
            std::lock_guard lock(m);
            answers.push_back(std::move(a).joined());
        });
        tasks::wait_idle();  // the program's own commands answer from a worker
        ASSERT_EQ(answers.size(), 1u);
        // The preset list itself is not pinned here, only that the result is a JSON array.
        if (c.answer.empty())
            EXPECT_TRUE(answers[0].starts_with(R"({"ok":[)")) << answers[0];
        else
            EXPECT_EQ(answers[0], c.answer);
    }
    // Just the well-formed listen registered its handler; the one without arguments left nothing
    // behind.
    EXPECT_EQ(listeners.listeners_of("e"), std::vector<std::uint64_t>{9});
}

// A command name takes an object with a string under cmd. A bare string "cmd", a number or null in
// its place does not count.
TEST(RequestRouter, RequestsWithoutACommandNameAreNotRouted) {
    for (const char* text : {R"([])", R"({})", R"({"cmd":7})", R"({"cmd":null})", R"("cmd")"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(core::RequestRouter::names_a_command(json::Value::parse(text)));
    }
}

// The result text of a success is already JSON and goes in as it stands, while the message of a
// failure is plain text and must be escaped. A null id pointer leaves the id out.
TEST(RequestRouter, FramesAnswersWithTheirIdAndWithoutCopyingALargeResult) {
    json::Value id = "call 7";
    struct Case {
        commands::Answer answer;
        const json::Value* id;
        std::string framed;
    } cases[] = {
        {commands::Answer::success("[1,2]"), nullptr, R"({"ok":[1,2]})"},
        {commands::Answer::success("null"), &id, R"({"id":"call 7","ok":null})"},
        {commands::Answer::failure("bad \"path\"\n"), &id, R"({"id":"call 7","err":"bad \"path\"\n"})"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.framed);
        EXPECT_EQ(core::frame_answer(c.answer, c.id).joined(), c.framed);
    }

    // A result with room left in its buffer is framed inside it.
    std::string large;
    large.reserve(1 << 20);
    large.assign(1000, 'x');
    large = "\"" + large + "\"";
    // Assigning the quoted copy may have replaced the buffer reserved above, so the room is
    // reserved again before its address is taken.
    large.reserve(1 << 20);
    const char* buffer = large.data();
    auto framed = core::frame_answer(commands::Answer::success(std::move(large)));
    EXPECT_EQ(framed.body.data(), buffer);
    std::string whole = std::move(framed).joined();
    // Joining must keep the buffer too: equal addresses show that the 1002 bytes were neither
    // moved to a new allocation while framing nor while joining.
    EXPECT_EQ(whole.data(), buffer);
    EXPECT_EQ(whole, R"({"ok":")" + std::string(1000, 'x') + R"("})");
}

}  // namespace
