// The host against a locked login keyring whose unlock prompt gcr's prompter shows on a
// display of the test's own, answered as a user would: a call waits for the user past the
// bound for a keyring that does not answer, a dismissed prompt says the keyring stayed
// locked, a keyring that stops before it prompts is given up at that bound, and a call whose
// prompt stays open is given up at the prompt's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include <gio/gio.h>

#include "platform/folders.hpp"
#include "platform/secret_service.hpp"
#include "support/host_process.hpp"
#include "support/keyring_session.hpp"
#include "support/scoped_env.hpp"

namespace platform = meshlo::platform;
namespace test = meshlo::test;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;
using Prompts = test::KeyringSession::Prompts;

namespace {

using nlohmann::json;

const std::string stayed_locked =
    "Couldn't access platform secure storage: the keyring stayed locked (its unlock prompt was dismissed or could "
    "not be shown); unlock it when it asks for its password, or in the desktop's keyring manager, then try again";

TEST(KeyringPrompt, ACallWaitsForThePromptPastTheAnswerBoundAndTheWriteQueuedBehindItLands) {
    test::TempHome home;
    test::KeyringSession keyring(home, Prompts::shown);
    test::HostProcess host({}, keyring.env());
    ASSERT_EQ(test::ok_of(host.call("set_secret", {{"name", "KEPT"}, {"value", "v"}})), nullptr) << host.stderr_text();

    keyring.lock();
    auto sent = Clock::now();
    int read = host.send("has_secret", {{"name", "KEPT"}});
    int write = host.send("set_secret", {{"name", "WRITTEN"}, {"value", "w"}});
    ASSERT_TRUE(keyring.prompt_shown()) << host.stderr_text();
    // The user takes longer than a keyring that does not answer may.
    std::this_thread::sleep_until(sent + 7s);
    EXPECT_FALSE(host.answer(read, 0ms)) << "the call gave up while the prompt was open";
    keyring.answer_prompt();

    auto answered = host.answer(read, 20s);
    ASSERT_TRUE(answered) << host.stderr_text();
    EXPECT_EQ(test::ok_of(*answered), true);
    auto written = host.answer(write, 10s);
    ASSERT_TRUE(written);
    EXPECT_EQ(test::ok_of(*written), nullptr);
    // Unlocked once for both: nothing prompts again.
    auto quick = Clock::now();
    EXPECT_EQ(test::ok_of(host.call("has_secret", {{"name", "WRITTEN"}})), true);
    EXPECT_LT(Clock::now() - quick, 2s);
    EXPECT_EQ(host.finish(), 0) << host.stderr_text();
    EXPECT_THAT(host.stderr_text(), Not(HasSubstr("CRITICAL")));
}

TEST(KeyringPrompt, ADismissedPromptLeavesTheKeyringLockedAndSaysSo) {
    test::TempHome home;
    test::KeyringSession keyring(home, Prompts::shown);
    test::HostProcess host({}, keyring.env());
    ASSERT_EQ(test::ok_of(host.call("set_secret", {{"name", "KEPT"}, {"value", "v"}})), nullptr) << host.stderr_text();
    keyring.lock();

    struct Case {
        const char* cmd;
        json args;
        std::string err;
    } cases[] = {
        {"has_secret", {{"name", "KEPT"}}, "keyring read failed for KEPT: " + stayed_locked},
        {"set_secret", {{"name", "KEPT"}, {"value", "changed"}}, "keyring write failed for KEPT: " + stayed_locked},
        // libsecret alone would leave the locked item in place and call it deleted.
        {"delete_secret", {{"name", "KEPT"}}, "keyring delete failed for KEPT: " + stayed_locked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        int id = host.send(c.cmd, c.args);
        ASSERT_TRUE(keyring.prompt_shown()) << host.stderr_text();
        keyring.dismiss_prompt();
        auto answer = host.answer(id, 10s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->value("err", ""), c.err) << *answer;
        // The next case's prompt is a new one.
        for (auto end = Clock::now() + 5s; keyring.prompt_shown(0ms) && Clock::now() < end;)
            std::this_thread::sleep_for(50ms);
    }

    // Still there, once the user unlocks the keyring.
    int id = host.send("has_secret", {{"name", "KEPT"}});
    ASSERT_TRUE(keyring.prompt_shown());
    keyring.answer_prompt();
    auto answer = host.answer(id, 10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(test::ok_of(*answer), true);
    EXPECT_EQ(host.finish(), 0) << host.stderr_text();
}

TEST(KeyringPrompt, WithNoPrompterALockedKeyringSaysAtOnceThatItStayedLocked) {
    test::TempHome home;
    test::KeyringSession keyring(home);
    test::HostProcess host({}, keyring.env());
    ASSERT_EQ(test::ok_of(host.call("set_secret", {{"name", "KEPT"}, {"value", "v"}})), nullptr) << host.stderr_text();
    keyring.lock();
    auto sent = Clock::now();
    auto answer = host.call("has_secret", {{"name", "KEPT"}}, 10s);
    EXPECT_LT(Clock::now() - sent, 5s);
    EXPECT_EQ(answer.value("err", ""), "keyring read failed for KEPT: " + stayed_locked)
        << answer << host.stderr_text();
    EXPECT_EQ(host.finish(), 0) << host.stderr_text();
}

TEST(KeyringPrompt, AKeyringStoppedBeforeItPromptsIsGivenUpAtTheBoundAndPromptsOnceItAnswersAgain) {
    test::TempHome home;
    test::KeyringSession keyring(home, Prompts::shown);
    test::HostProcess host({}, keyring.env());
    ASSERT_EQ(test::ok_of(host.call("set_secret", {{"name", "KEPT"}, {"value", "v"}})), nullptr) << host.stderr_text();
    keyring.lock();

    keyring.stop();
    auto sent = Clock::now();
    auto refused = host.call("has_secret", {{"name", "KEPT"}}, 20s);
    auto waited = Clock::now() - sent;
    EXPECT_GE(waited, 5s);
    EXPECT_LT(waited, 7s);
    EXPECT_THAT(refused.value("err", ""), HasSubstr("the keyring did not answer within 5 seconds")) << refused;
    // The keyring now answers the call the host gave up on.
    keyring.resume();

    json answer;
    for (auto end = Clock::now() + 20s; Clock::now() < end; std::this_thread::sleep_for(100ms)) {
        int id = host.send("has_secret", {{"name", "KEPT"}});
        if (keyring.prompt_shown(1s)) keyring.answer_prompt();
        answer = host.answer(id, 10s).value_or(json{{"err", "unanswered"}});
        if (answer.contains("ok")) break;
        ASSERT_THAT(answer.value("err", ""), HasSubstr("is not answering")) << answer;
    }
    EXPECT_EQ(test::ok_of(answer), true) << "the keyring was not used again once it answered";
    EXPECT_EQ(host.finish(), 0) << host.stderr_text();
    EXPECT_THAT(host.stderr_text(), Not(HasSubstr("CRITICAL")));
}

// In this test's own process (CTest runs each test in one), whose session bus becomes the
// keyring session's, with a prompt bound short enough to reach.
TEST(KeyringPrompt, ACallGivesUpAtThePromptBoundAndTheUsersLateAnswerStillUnlocks) {
    test::TempHome home;
    test::KeyringSession keyring(home, Prompts::shown);
    test::ScopedEnv bus_address(keyring.env());
    // The bus ends with the session, before this process does, which GDBus would take as a
    // reason to end it. Held, as GDBus keeps its shared connection only while someone does.
    std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr), g_object_unref);
    ASSERT_TRUE(bus);
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    auto backend = platform::make_secret_service_backend({.answer = 5s, .prompt = 3s});
    auto lookup = [&] { return backend->lookup(platform::app_identifier, "KEPT"); };
    ASSERT_TRUE(backend->store(platform::app_identifier, "KEPT", "kept", "v"));
    keyring.lock();

    auto pending = std::async(std::launch::async, lookup);
    ASSERT_TRUE(keyring.prompt_shown()) << "no prompt on the test's display: did an earlier test of this process "
                                           "connect to another session bus?";
    auto opened = Clock::now();
    ASSERT_EQ(pending.wait_for(8s), std::future_status::ready) << "the call waited past its prompt bound";
    EXPECT_LT(Clock::now() - opened, 5s);
    auto given_up = pending.get();
    ASSERT_FALSE(given_up);
    EXPECT_EQ(given_up.error().text,
              "the keyring's unlock prompt was not answered within 3 seconds, so the call was given up; answer the "
              "prompt (or unlock the keyring in the desktop's keyring manager), then try again");

    // The prompt stays for the user; the answer reaches the call its caller left.
    ASSERT_TRUE(keyring.prompt_shown(0ms)) << "the prompt of the call given up was closed";
    keyring.answer_prompt();
    for (auto end = Clock::now() + 5s; keyring.prompt_shown(0ms) && Clock::now() < end;)
        std::this_thread::sleep_for(50ms);
    auto again = std::async(std::launch::async, lookup);
    ASSERT_EQ(again.wait_for(5s), std::future_status::ready) << "the keyring was not unlocked: it prompts again";
    auto found = again.get();
    ASSERT_TRUE(found) << found.error().text;
    EXPECT_EQ(*found, std::optional<std::string>("v"));
}

}  // namespace
