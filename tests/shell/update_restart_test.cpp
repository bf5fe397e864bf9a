// A self-update of the desktop program (a copy built to take its update feed and key from the
// test): the new program ends up running and holding the program's id on the session bus, also
// while the old one takes its time to end (a terminal shell that ignores SIGHUP); a new program
// that does not come up leaves the old one running as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/child.hpp"
#include "shell/desktop_session.hpp"
#include "support/test_tls.hpp"
#include "updater/minisign_signer.hpp"
#include "updater/update_server.hpp"

namespace meshlo::test {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string gdbus(const std::vector<std::string>& args) {
    auto out = platform::run_child("/usr/bin/gdbus", args, {.timeout = std::chrono::seconds(30)});
    return out ? out->out : "";
}

// The process that holds the program's id on the session bus, or 0.
int holder_of_the_id() {
    auto out = gdbus({"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                      "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", "com.harlix.meshlo.v2"});
    auto number = out.find("uint32 ");  // "(uint32 1234,)"
    return number == std::string::npos ? 0 : std::stoi(out.substr(number + 7));
}

// A process other than `except` that runs from `program` (also once the file was replaced), or 0.
int another_running_from(const fs::path& program, int except) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code ec;
        std::string exe = fs::read_symlink(entry.path() / "exe", ec).string();
        if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
        if (!ec && exe == program.string() && entry.path().filename() != std::to_string(except))
            return std::stoi(entry.path().filename().string());
    }
    return 0;
}

void activate_action(const std::string& action) {
    gdbus({"call", "--session", "--dest", "com.harlix.meshlo.v2", "--object-path", "/com/harlix/meshlo/v2", "--method",
           "org.freedesktop.Application.ActivateAction", action, "[]", "{}"});
}

class UpdateRestart : public ::testing::Test {
protected:
    UpdateRestart() {
        fs::copy_file(MESHLO_UPDATABLE_BINARY, program());
        std::ofstream(shell()) << "#!/bin/sh\ntrap '' HUP\necho $$ > '" << shell_pid().string()
                               << "'\nwhile :; do sleep 1; done\n";
        fs::permissions(shell(), fs::perms::owner_all);
        fs::create_directories(folder_.path() / "workspace");
    }

    fs::path program() const { return folder_.path() / "harlix-meshlo"; }
    fs::path shell() const { return folder_.path() / "shell"; }
    fs::path shell_pid() const { return folder_.path() / "shell.pid"; }
    fs::path previous() const { return folder_.path() / ".harlix-meshlo.previous"; }

    void offer(const std::string& bytes) {
        server_.add_file("release", bytes);
        std::string entry =
            R"({"url":")" + server_.file_url("release") + R"(","signature":")" + key_.signature(bytes) + R"("})";
        server_.set_manifest(200, R"({"version":"2.1.0","platforms":{"linux-x86_64":)" + entry + "}}");
    }

    // The running program with a terminal open, asked through its own settings dialog to update;
    // `then` is a text the page shows next, if any; `before` runs once the page has loaded.
    std::unique_ptr<DesktopProgram> start_and_update(const std::string& then = "",
                                                     const std::function<void()>& before = {}) {
        auto old = start_with_terminal({});
        if (before) before();
        activate_action("check-for-updates");
        press({std::to_string(old->process().pid()), "Check now", "Download & install"}, then);
        return old;
    }

    std::unique_ptr<DesktopProgram> start_with_terminal(std::map<std::string, std::string> env) {
        std::string settings = R"({"onboarded": true, "workspaceRoot": ")" + (folder_.path() / "workspace").string() +
                               R"(", "panelsTerminal": {"visible": true, "side": "bottom", "height": 300}})";
        env.merge(std::map<std::string, std::string>{{"MESHLO_TEST_UPDATER_ENDPOINT", server_.manifest_url()},
                                                     {"MESHLO_TEST_UPDATER_PUBKEY", key_.public_key_setting()},
                                                     {"MESHLO_TEST_CA_FILE", test_tls().ca_file},
                                                     {"SHELL", shell().string()},
                                                     {"no_proxy", "127.0.0.1"},
                                                     {"NO_AT_BRIDGE", "0"}});
        auto old = std::make_unique<DesktopProgram>(std::move(env), program().string(), settings);
        EXPECT_TRUE(old->wait_for_log("page loaded")) << old->log();
        EXPECT_TRUE(eventually([&] { return fs::exists(shell_pid()); }, 20s)) << old->log();
        return old;
    }

    // Presses the buttons and tabs `items` names (after the program's process id) as assistive
    // technology does, then waits for the text `then`, if any.
    static void press(std::vector<std::string> items, const std::string& then) {
        std::vector<std::string> steps = {MESHLO_PRESS_BUTTON};
        steps.insert(steps.end(), items.begin(), items.end());
        if (!then.empty()) steps.push_back("text:" + then);
        auto pressed = platform::run_child("/usr/bin/python3", steps, {.timeout = std::chrono::seconds(120)});
        EXPECT_TRUE(pressed && pressed->exit_code == 0) << (pressed ? pressed->err : pressed.error().message());
    }

    WindowManager wm_;
    UpdateServer server_;
    MinisignKey key_;
    TempDir folder_;
};

TEST_F(UpdateRestart, TheNewProgramEndsUpRunningAndHoldingTheSession) {
    const std::string release = read_bytes(MESHLO_UPDATABLE_BINARY);
    offer(release);
    auto old = start_and_update();
    int old_pid = old->process().pid();
    EXPECT_EQ(old->process().wait_exit(60s), 0) << old->log();
    int holder = 0;
    EXPECT_TRUE(eventually([&] { return (holder = holder_of_the_id()) != 0; })) << old->log();
    EXPECT_NE(holder, old_pid);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(holder) + "/exe"), program());
    EXPECT_TRUE(eventually([&] { return old->log().find("page loaded") != old->log().rfind("page loaded"); }, 45s))
        << "the new program did not come up: " << old->log();
    EXPECT_EQ(holder_of_the_id(), holder);
    // Once the new program has shown its page the previous one is no longer kept.
    EXPECT_TRUE(eventually([&] { return !fs::exists(previous()); })) << old->log();
    activate_action("quit");
    EXPECT_TRUE(eventually([] { return holder_of_the_id() == 0; }));
}

TEST_F(UpdateRestart, ANewProgramThatDoesNotComeUpLeavesTheOldOneRunning) {
    const std::string original = read_bytes(program());
    offer(read_bytes("/bin/false"));
    auto old = start_and_update(
        "Install failed: The update could not be started (it exited with code 1); the current program was kept");
    EXPECT_EQ(read_bytes(program()), original);
    EXPECT_EQ(holder_of_the_id(), old->process().pid());
    EXPECT_TRUE(old->process().running()) << old->log();
}

// Another program that takes the id while it is handed over (a start by the user, say) is no
// takeover: the new program, which never took it, is ended and the old one keeps running.
TEST_F(UpdateRestart, AnotherProgramTakingTheIdMeanwhileIsNoTakeover) {
    const std::string original = read_bytes(program());
    offer(read_bytes(MESHLO_NEVER_TAKES_OVER));
    // Waits in the bus's queue for the id, so it gets it the moment the old program lets go.
    const std::string queue_for_the_id = R"(
from gi.repository import Gio, GLib
Gio.bus_own_name(Gio.BusType.SESSION, "com.harlix.meshlo.v2", Gio.BusNameOwnerFlags.NONE, None, None, None)
GLib.MainLoop().run())";
    std::unique_ptr<Spawned> other;
    auto old = start_and_update(
        "Install failed: The update could not be started (another program took the session's id before it); the "
        "current program was kept",
        [&] {
            other = std::make_unique<Spawned>("/usr/bin/python3", std::vector<std::string>{"-c", queue_for_the_id});
        });
    ASSERT_TRUE(other);
    EXPECT_EQ(holder_of_the_id(), other->pid()) << old->log();
    EXPECT_TRUE(read_bytes(program()) == original) << "the update was left in place of the program";
    EXPECT_TRUE(old->process().running()) << old->log();
    // The text above comes only once the new program was started; it may be ended before its
    // first instruction, so only what runs now tells.
    EXPECT_EQ(another_running_from(program(), old->process().pid()), 0)
        << "the new program that never took the id was left running";
}

// The previous program is kept beside the new one until that has shown its page; a start that
// finds it still there (the update crashed or hung before its page) puts it back and runs it.
TEST_F(UpdateRestart, AnUpdateThatNeverShowedItsPageIsUndoneAtTheNextStart) {
    const std::string earlier = "#!/bin/sh\necho \"$0\" > '" + (folder_.path() / "ran").string() + "'\n";
    std::ofstream(previous()) << earlier;
    fs::permissions(previous(), fs::perms::owner_all);
    DesktopProgram next({}, program().string());
    EXPECT_EQ(next.process().wait_exit(30s), 0) << next.log();
    EXPECT_EQ(read_bytes(program()), earlier);
    EXPECT_FALSE(fs::exists(previous()));
    EXPECT_EQ(read_bytes(folder_.path() / "ran"), program().string() + "\n") << next.log();
    EXPECT_NE(next.log().find("the update installed last never showed its page; the previous program was put back"),
              std::string::npos)
        << next.log();
}

// Without a session bus nobody holds the id and nothing is handed over: the old program starts
// the new one and ends at once, rather than wait for a takeover that cannot come.
TEST_F(UpdateRestart, WithoutASessionBusTheNewProgramSimplyStartsAsTheOldOneEnds) {
    offer(read_bytes(MESHLO_UPDATABLE_BINARY));
    // Assistive technology still reaches the program through the accessibility bus's own
    // address.
    std::string a11y = gdbus({"call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                              "--method", "org.a11y.Bus.GetAddress"});
    auto quote = a11y.find('\'');
    ASSERT_NE(quote, std::string::npos) << a11y;
    a11y = a11y.substr(quote + 1, a11y.find('\'', quote + 1) - quote - 1);
    auto old = start_with_terminal({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_.path() / "no-bus").string()},
                                    {"AT_SPI_BUS_ADDRESS", a11y}});
    ASSERT_TRUE(old->wait_for_log("global shortcut registered")) << old->log();
    run_tool("xdotool", {"key", "super+h"});
    ASSERT_TRUE(eventually(overlay_shown)) << old->log();
    press({std::to_string(old->process().pid()), "Choose AI connection", "tab:Updates", "Check now",
           "Download & install"},
          "");
    EXPECT_EQ(old->process().wait_exit(20s), 0) << old->log();
    int next = 0;
    EXPECT_TRUE(eventually([&] { return (next = another_running_from(program(), old->process().pid())) != 0; }))
        << old->log();
    EXPECT_TRUE(eventually([&] { return old->log().find("page loaded") != old->log().rfind("page loaded"); }, 45s))
        << "the new program did not come up: " << old->log();
    EXPECT_EQ(old->log().find("could not be started"), std::string::npos) << old->log();
    if (next) {
        ::kill(next, SIGTERM);
        eventually([&] { return ::kill(next, 0) != 0; });
    }
}

}  // namespace
}  // namespace meshlo::test
