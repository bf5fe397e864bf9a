// Through build/meshlo-host, with a configured runtime whose probe hangs and a keyring that
// does not answer: a command holds the settings only while it copies them, so every command
// answers at once but the one that must wait for the probe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "support/host_home.hpp"
#include "support/host_process.hpp"
#include "support/keyring_session.hpp"
#include "support/process_probe.hpp"

namespace test = meshlo::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using nlohmann::json;

// A runtime whose probes never end until end_probe(), which ends the running one and has
// the later ones fail at once.
class HangingRuntime {
public:
    explicit HangingRuntime(const test::HostHome& home)
        : pid_file_(home.dir() / "probe-pid"),
          released_(home.dir() / "probe-released"),
          program_(home.program("hanging-hermes", "#!/bin/sh\n[ -e '" + released_.string() +
                                                      "' ] && exit 1\necho $$ > '" + pid_file_.string() +
                                                      "'\nexec sleep 600\n")) {}
    ~HangingRuntime() { end_probe(); }

    const std::filesystem::path& program() const { return program_; }

    bool wait_probing() const {
        for (auto end = Clock::now() + 10s; Clock::now() < end; std::this_thread::sleep_for(5ms))
            if (pid() > 0 && test::process_alive(pid())) return true;
        return false;
    }
    // Once only: the probe's pid is forgotten with its end, since the host reaps the probe
    // and the pid may soon be another process's (a keyring's of a test beside this one).
    void end_probe() const {
        std::ofstream{released_};
        if (pid() > 0) ::kill(pid(), SIGKILL);
        std::filesystem::remove(pid_file_);
    }

private:
    pid_t pid() const {
        pid_t pid = -1;
        std::ifstream(pid_file_) >> pid;
        return pid;
    }

    std::filesystem::path pid_file_, released_;
    std::filesystem::path program_;
};

// The answer's value, or null when it has none.
json ok_of(const json& answer) { return answer.value("ok", json()); }

TEST(ShortClaims, WithAHangingRuntimeAndAStoppedKeyringOnlyTheRuntimeWriterWaits) {
    test::HostHome home;
    test::KeyringSession keyring(home);
    HangingRuntime runtime(home);
    auto good_runtime = home.runtime_program();
    std::ofstream(home.workspace() / "notes.txt") << "hello";
    test::HostProcess host({}, keyring.env());
    ASSERT_TRUE(host.call("set_workspace_root", {{"path", home.workspace().string()}}).contains("ok"))
        << host.stderr_text();
    auto settings = host.call("get_settings").at("ok");
    settings["hermesPath"] = runtime.program().string();
    ASSERT_TRUE(host.call("update_settings", {{"next", settings}}).contains("ok"));

    keyring.stop();
    auto first = host.call("has_secret", {{"name", "GITHUB_TOKEN"}}, 20s);
    ASSERT_THAT(first.value("err", ""), ::testing::HasSubstr("did not answer")) << first;
    int status = host.send("get_hermes_runtime_status");
    ASSERT_TRUE(runtime.wait_probing()) << host.stderr_text();
    int rollback = host.send("rollback_hermes_runtime");

    auto has_ok = [](const json& a) { return a.contains("ok"); };
    auto refused_by_keyring = [](const json& a) {
        return a.value("err", "").find("keyring is not answering") != std::string::npos;
    };
    settings["theme"] = "light";
    struct Case {
        const char* cmd;
        json args;
        std::function<bool(const json&)> expected;
    } cases[] = {
        {"update_settings", {{"next", settings}}, [](const json& a) { return ok_of(a)["theme"] == "light"; }},
        {"get_settings", json::object(), [](const json& a) { return ok_of(a)["theme"] == "light"; }},
        {"set_workspace_root", {{"path", home.workspace().string()}}, has_ok},
        {"get_fs_root", json::object(), [&](const json& a) { return ok_of(a) == home.workspace().string(); }},
        {"list_directory", {{"path", "."}}, [](const json& a) { return ok_of(a).size() == 1; }},
        {"read_text_file", {{"path", "notes.txt"}}, [](const json& a) { return ok_of(a) == "hello"; }},
        {"get_ai_connection_status", json::object(), [](const json& a) { return ok_of(a)["ready"] == false; }},
        {"check_mcp_readiness", json::object(), has_ok},
        {"has_secret", {{"name", "GITHUB_TOKEN"}}, refused_by_keyring},
        {"set_secret", {{"name", "GITHUB_TOKEN"}, {"value", "v"}}, refused_by_keyring},
        {"set_hermes_binary_path",
         {{"path", good_runtime.string()}},
         [&](const json& a) { return ok_of(a)["hermesPath"] == good_runtime.string(); }},
        {"get_settings", json::object(),
         [&](const json& a) { return ok_of(a)["hermesPath"] == good_runtime.string(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        auto sent = Clock::now();
        auto answer = host.answer(host.send(c.cmd, c.args), 5s);
        ASSERT_TRUE(answer) << "no answer while the probe and the keyring hang";
        EXPECT_LT(Clock::now() - sent, 1s);
        EXPECT_TRUE(c.expected(*answer)) << *answer;
    }

    // The rollback writes the runtime that the probe reads: it waits for the probe, and only for it.
    EXPECT_FALSE(host.answer(rollback, 0ms)) << "the rollback ran beside the probe sent ahead of it";
    runtime.end_probe();
    auto probed = host.answer(status, 10s);
    ASSERT_TRUE(probed);
    EXPECT_EQ(ok_of(*probed)["configuredPath"], runtime.program().string()) << *probed;
    EXPECT_TRUE(host.answer(rollback, 10s));
    keyring.resume();
    EXPECT_EQ(host.finish(), 0) << host.stderr_text();
}

}  // namespace
