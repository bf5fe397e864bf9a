// Plugin commands answer every call exactly once, whatever their bodies throw.
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/core/plugin_commands.hpp"
#include "support/null_app.hpp"

using namespace meshlo;
namespace core = meshlo::framework::core;
using test::OverlayStandIn;

namespace {

TEST(PluginCommands, ABodyThatThrowsStillAnswersOnce) {
    test::NullApp app;
    core::EventListeners listeners;
    OverlayStandIn window;
    // A standard exception answers with its own what() text. A thrown int carries no text, so the
    // answer falls back to a general message with the full command key.
    struct Case {
        std::function<void(const std::string&)> opener;
        std::string answer;
    } cases[] = {
        {[](const std::string&) { throw std::runtime_error("no handler for https"); }, "no handler for https"},
        {[](const std::string&) { throw 7; }, "command plugin:opener|open_url failed unexpectedly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each round gets a host of its own, because the opener is handed over when the host is
        // built.
        core::PluginHost host{app, listeners, c.opener};
        std::vector<commands::Answer> answers;
        // An https address passes the opener scope, so the call gets as far as the throwing
        // opener.
        core::run_plugin_command(host, window, "plugin:opener|open_url", {{"url", "https://example.invalid/"}},
                                 core::PageOrigin::embedded,
                                 [&](commands::Answer a) { answers.push_back(std::move(a)); });
        // Collecting answers in a list exposes a second one as well as none. The answer must have
        // arrived by the time run_plugin_command returns.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_FALSE(answers[0].ok);
        EXPECT_EQ(answers[0].text, c.answer);
    }
}

}  // namespace
