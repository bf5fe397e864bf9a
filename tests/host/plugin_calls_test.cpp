// Plugin calls through build/meshlo-host take the road the desktop bridge takes: checked
// against the overlay's capabilities, then answered by the framework's own commands.
#include <gtest/gtest.h>

#include "framework/core/app_config.hpp"
#include "support/host_home.hpp"
#include "support/host_process.hpp"

namespace framework = meshlo::framework;
namespace test = meshlo::test;

namespace {

using nlohmann::json;

// The cases cover a command without arguments, one that returns the handler number it was given,
// one lacking a required argument, and one that no capability grants. The last is refused for want
// of permission, so its name need not belong to a real command.
TEST(PluginCalls, AreRoutedAndCheckedAsOnTheDesktop) {
    test::HostHome home;
    test::HostProcess host({}, home.env());
    struct Case {
        const char* cmd;
        json args;
        json answer;
    } cases[] = {
        {"plugin:app|version", json::object(), {{"ok", framework::core::app_config().package.version}}},
        {"plugin:event|listen", {{"event", "hermes://status"}, {"handler", 4}}, {{"ok", 4}}},
        {"plugin:event|unlisten",
         {{"event", "hermes://status"}},
         {{"err",
           "invalid args `eventId` for command "
           "`plugin:event|unlisten`: command "
           "plugin:event|unlisten missing required key "
           "eventId"}}},
        {"plugin:shell|kill_everything",
         json::object(),
         {{"err", "Command plugin:shell|kill_everything is not allowed: no capability grants it."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        json got = host.call(c.cmd, c.args);
        // The id only ties an answer to its request, and the expected answers leave it out.
        // Comparing all that remains also catches an answer with an unexpected extra key.
        got.erase("id");
        EXPECT_EQ(got, c.answer);
    }
    EXPECT_EQ(host.finish(), 0) << host.stderr_text();
}

}  // namespace
