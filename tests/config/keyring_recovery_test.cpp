// The host against a keyring of the test's own that is restarted or stopped under it: the
// secret calls work again at once after a restart, and a keyring that does not answer holds
// a call only for a few seconds and the calls queued behind it not at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_process.hpp"
#include "support/keyring_session.hpp"

namespace test = meshlo::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using nlohmann::json;

TEST(KeyringRecovery, SecretCallsWorkAgainAtOnceAfterTheKeyringRestarts) {
    test::TempHome home;
    test::KeyringSession keyring(home);
    test::HostProcess host({}, keyring.env());
    ASSERT_EQ(test::ok_of(host.call("set_secret", {{"name", "KEPT"}, {"value", "v1"}})), nullptr) << host.stderr_text();
    ASSERT_EQ(test::ok_of(host.call("has_secret", {{"name", "KEPT"}})), true);

    keyring.restart();
    // Each call meets the new keyring first through a connection to the old one.
    struct Case {
        const char* cmd;
        json args;
        json ok;
    } cases[] = {
        {"has_secret", {{"name", "KEPT"}}, true},
        {"set_secret", {{"name", "WRITTEN_AFTER"}, {"value", "v2"}}, nullptr},
        {"has_secret", {{"name", "WRITTEN_AFTER"}}, true},
        {"delete_secret", {{"name", "KEPT"}}, nullptr},
        {"has_secret", {{"name", "KEPT"}}, false},
    };
    for (const auto& c : cases) {
        if (c.cmd == std::string("set_secret")) keyring.restart();
        auto answer = host.call(c.cmd, c.args, 10s);
        EXPECT_EQ(test::ok_of(answer), c.ok) << c.cmd;
    }
    EXPECT_EQ(host.finish(), 0) << host.stderr_text();
}

TEST(KeyringRecovery, AStoppedKeyringHoldsOneRoundOfCallsForSecondsAndTheRestNotAtAll) {
    test::TempHome home;
    test::KeyringSession keyring(home);
    test::HostProcess host({}, keyring.env());
    ASSERT_EQ(test::ok_of(host.call("set_secret", {{"name", "KEPT"}, {"value", "v"}})), nullptr) << host.stderr_text();

    keyring.stop();
    auto sent = Clock::now();
    std::vector<int> queued;
    for (int i = 0; i < 300; ++i)
        queued.push_back(i % 10 == 9 ? host.send("set_secret", {{"name", "KEPT"}, {"value", "w"}})
                                     : host.send("has_secret", {{"name", "KEPT"}}));
    for (int id : queued) {
        auto answer = host.answer(id, 20s);
        ASSERT_TRUE(answer) << "call " << id << " unanswered";
        ASSERT_TRUE(answer->contains("err")) << *answer;
        EXPECT_NE(answer->at("err").get<std::string>().find("keyring"), std::string::npos) << *answer;
    }
    EXPECT_LT(Clock::now() - sent, 15s) << "the queued calls waited one round after another";

    // Known not to answer: a new call fails at once and says what to do.
    auto quick = Clock::now();
    auto refused = host.call("has_secret", {{"name", "KEPT"}});
    EXPECT_LT(Clock::now() - quick, 1s);
    EXPECT_THAT(refused.value("err", ""), ::testing::HasSubstr("is not answering")) << refused;
    EXPECT_THAT(refused.value("err", ""), ::testing::HasSubstr("restart it, then try again")) << refused;

    keyring.resume();
    json answer;
    for (auto end = Clock::now() + 20s; Clock::now() < end; std::this_thread::sleep_for(100ms)) {
        answer = host.call("has_secret", {{"name", "KEPT"}});
        if (answer.contains("ok")) break;
    }
    EXPECT_EQ(test::ok_of(answer), true) << "the keyring was not used again once it answered";
    EXPECT_EQ(host.finish(), 0) << host.stderr_text();
}

}  // namespace
