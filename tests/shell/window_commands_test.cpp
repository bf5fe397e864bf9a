// The overlay commands in the headless host, which keeps a virtual window.
#include <gtest/gtest.h>

#include "support/host_process.hpp"

namespace meshlo::test {
namespace {

TEST(WindowCommands, AnswerInTheHeadlessHost) {
    HostProcess host;
    const std::vector<std::pair<std::string, nlohmann::json>> steps = {
        {"toggle_overlay", true},  {"toggle_overlay", false}, {"hide_overlay", nullptr},
        {"show_overlay", nullptr}, {"show_overlay", nullptr}, {"toggle_overlay", false},
    };
    for (const auto& [cmd, answer] : steps)
        EXPECT_EQ(host.call(cmd, {{"window", "ignored"}}).value("ok", nlohmann::json("missing")), answer) << cmd;
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace meshlo::test
