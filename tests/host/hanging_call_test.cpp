// A call that hangs, through build/meshlo-host: the runtime probe of a program that never
// answers holds no command on another resource, and the host still ends soon after its
// input does.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>

#include "support/host_home.hpp"
#include "support/host_process.hpp"
#include "support/process_probe.hpp"

namespace test = meshlo::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using nlohmann::json;

// A runtime whose every probe sleeps; each run's pid is noted, and whatever is left of
// them is ended with the object.
class SleepingRuntime {
public:
    explicit SleepingRuntime(const test::HostHome& home)
        : pids_(home.dir() / "probe-pids"),
          program_(home.program("sleepy-hermes", "#!/bin/sh\necho $$ >> '" + pids_.string() + "'\nexec sleep 600\n")) {}
    ~SleepingRuntime() {
        for (pid_t pid : pids()) ::kill(pid, SIGKILL);
    }

    const std::filesystem::path& program() const { return program_; }

    std::vector<pid_t> pids() const {
        std::vector<pid_t> out;
        std::ifstream in(pids_);
        for (pid_t pid; in >> pid;) out.push_back(pid);
        return out;
    }

    // Waits until a probe is running.
    bool wait_probing(std::chrono::milliseconds limit) const {
        for (auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(5ms))
            for (pid_t pid : pids())
                if (test::process_alive(pid)) return true;
        return false;
    }

private:
    std::filesystem::path pids_;
    std::filesystem::path program_;
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(HangingCall, AProbeThatHangsHoldsNoCommandOnAnotherResource) {
    test::HostHome home;
    SleepingRuntime runtime(home);
    test::HostProcess host({}, home.env());
    // The first use of the secret store and the settings connects and loads; that is not
    // what is measured here.
    ASSERT_EQ(host.call("has_secret", {{"name", "MESHLO_NEVER_STORED"}})["ok"], false);
    ASSERT_TRUE(host.call("get_settings")["ok"].is_object());

    int probe = host.send("validate_hermes_binary_path", {{"path", runtime.program().string()}});
    ASSERT_TRUE(runtime.wait_probing(10s)) << host.stderr_text();

    struct Case {
        const char* cmd;
        json args;
        // Whether the answer of the go-th call (from 0) is right.
        std::function<bool(const json&, int go)> expected;
    } cases[] = {
        {"toggle_overlay", json::object(), [](const json& a, int go) { return a["ok"] == (go % 2 == 0); }},
        {"get_settings", json::object(), [](const json& a, int) { return a["ok"].is_object(); }},
        {"has_secret", {{"name", "MESHLO_NEVER_STORED"}}, [](const json& a, int) { return a["ok"] == false; }},
        {"set_workspace_root",
         {{"path", home.workspace().string()}},
         [&](const json& a, int) { return a["ok"]["workspaceRoot"] == home.workspace().string(); }},
        {"get_fs_root", json::object(), [&](const json& a, int) { return a["ok"] == home.workspace().string(); }},
    };
    // A command held behind the probe would not answer at all within 5 s. On a loaded
    // machine one call may still lose its turn on the processor or the keyring daemon, so
    // the quickest of three goes is the one measured.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        double quickest = 1e9;
        for (int go = 0; go < 3; ++go) {
            auto sent = Clock::now();
            auto answer = host.answer(host.send(c.cmd, c.args), 5s);
            quickest = std::min(quickest, ms_since(sent));
            ASSERT_TRUE(answer) << "no answer while the probe hangs";
            EXPECT_TRUE(c.expected(*answer, go)) << *answer;
        }
        EXPECT_LT(quickest, 50.0);
    }
    EXPECT_FALSE(host.answer(probe, 0ms)) << "the probe was expected to be still running";
}

TEST(HangingCall, TheHostEndsSoonAfterItsInputWhileACallHangs) {
    test::HostHome home;
    SleepingRuntime runtime(home);
    test::HostProcess host({}, home.env());
    int probe = host.send("validate_hermes_binary_path", {{"path", runtime.program().string()}});
    ASSERT_TRUE(runtime.wait_probing(10s)) << host.stderr_text();

    auto closed = Clock::now();
    EXPECT_EQ(host.finish(10s), 0) << host.stderr_text();
    double took = ms_since(closed);
    EXPECT_GE(took, 4500.0) << "answers still running get their time";
    EXPECT_LT(took, 6500.0);
    for (const auto& line : host.lines()) EXPECT_NE(line.value("id", json()), json(probe)) << line;
}

TEST(HangingCall, AnswersStillRunningAtTheEndOfInputAreWritten) {
    test::HostHome home;
    // A probe that answers after half a second, well inside the time the host still gives.
    auto slow = home.program("slow-hermes",
                             "#!/bin/sh\nsleep 0.5\n"
                             "case \"$1\" in\n"
                             "  --version) echo 'Hermes Agent v1.2.3';;\n"
                             "  --help) echo 'Commands: acp';;\n"
                             "esac\n");
    test::HostProcess host({}, home.env());
    int probe = host.send("validate_hermes_binary_path", {{"path", slow.string()}});
    EXPECT_EQ(host.finish(10s), 0) << host.stderr_text();
    bool answered = false;
    for (const auto& line : host.lines())
        if (line.value("id", json()) == json(probe)) answered = line.contains("ok") || line.contains("err");
    EXPECT_TRUE(answered) << host.stderr_text();
}

}  // namespace
