// A terminal and the file panel driven through the headless host, as the page drives them.
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "base/pattern.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"

namespace meshlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class HostTerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home.dir() / "work");
        // Resolved so that it equals what the host reports back for the root and its rows.
        workspace = fs::canonical(home.dir() / "work");
        std::ofstream(workspace / "readme.txt") << "read me\n";
        auto set = host.call("set_workspace_root", {{"path", workspace.string()}});
        ASSERT_TRUE(set.contains("ok")) << set.dump();
    }

    // Every output event of `id` read so far, joined.
    std::string output(const std::string& id) {
        // Joins the payloads because a text may be split over several events; searching them one
        // by one could miss it.
        std::string text;
        for (const auto& line : host.lines())
            if (line.value("event", "") == "terminal://out:" + id) text += line["payload"].get<std::string>();
        return text;
    }
    // Checks the output, waits for whatever line comes next and checks again. The deadline is set
    // once, so a shell that keeps printing cannot stretch the wait; false means that time ran out
    // or no further line came.
    bool wait_output(const std::string& id, const std::string& needle, std::chrono::milliseconds limit = 10s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (output(id).find(needle) == std::string::npos) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || !host.wait_for([](const json&) { return true; }, left)) return false;
        }
        return true;
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failure the id is empty, or whatever the reply held.
    std::string open() {
        auto opened = host.call("terminal_open", {{"cols", 80}, {"rows", 24}});
        EXPECT_TRUE(opened.contains("ok")) << opened.dump();
        return opened.value("ok", "");
    }

    // Must stay declared before `host`, whose initializer calls home.env(). Members are destroyed
    // in reverse order, so the home also outlives the host.
    test::TempHome home;
    fs::path workspace;
    test::HostProcess host{{}, home.env({{"SHELL", "/bin/bash"}})};
};

TEST_F(HostTerminalTest, ShellRoundTripResizeExitAndClose) {
    std::string id = open();
    ASSERT_TRUE(Pattern("pty-[0-9]+").matches(id));

    // The terminal echoes the typed line, which contains "$((2+3))"; "host-5" can therefore come
    // only from the shell having run it. The reply's id is 3 because setting the workspace was
    // call 1 and opening the terminal call 2.
    EXPECT_EQ(host.call("terminal_write", {{"id", id}, {"data", "echo host-$((2+3))\r"}}),
              json({{"id", 3}, {"ok", nullptr}}));
    EXPECT_TRUE(wait_output(id, "host-5\r\n")) << output(id);

    // The fallback "x" keeps a reply without "ok" from passing as the expected null.
    EXPECT_EQ(host.call("terminal_resize", {{"id", id}, {"cols", 132}, {"rows", 43}}).value("ok", json("x")), nullptr);
    // stty prints rows before columns, so 132 columns by 43 rows reads "43 132".
    host.call("terminal_write", {{"id", id}, {"data", "stty size\r"}});
    EXPECT_TRUE(wait_output(id, "43 132\r\n")) << output(id);

    // Sizes outside 0 to 65,535 are refused by the bridge before the body runs.
    for (std::string command : {"terminal_open", "terminal_resize"}) {
        // One value is out of range in each pair, above 65,535 or below 0, so it is clear which
        // argument the refusal must name.
        for (auto [cols, rows, key, found] :
             {std::tuple{70000, 24, "cols", "integer `70000`"}, std::tuple{80, -1, "rows", "integer `-1`"}}) {
            auto refused = host.call(command, {{"id", id}, {"cols", cols}, {"rows", rows}});
            EXPECT_EQ(refused.value("err", ""), std::string("invalid args `") + key + "` for command `" + command +
                                                    "`: invalid value: " + found + ", expected u16");
        }
    }

    host.call("terminal_write", {{"id", id}, {"data", "exit\r"}});
    auto ended = host.event("terminal://exit:" + id, 10s);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->dump(), R"({"code":0})");
    // The shell has ended but the session is still known, so the write itself fails. After
    // terminal_close the same call reports an unknown session instead.
    EXPECT_EQ(host.call("terminal_write", {{"id", id}, {"data", "x"}}).value("err", ""), "pty write");

    EXPECT_EQ(host.call("terminal_close", {{"id", id}}).value("ok", json("x")), nullptr);
    EXPECT_EQ(host.call("terminal_write", {{"id", id}, {"data", "x"}}).value("err", ""), "unknown pty session: " + id);
    EXPECT_EQ(host.finish(10s), 0);
}

// setsid moves the job out of the shell's session while it keeps the terminal open. Waiting for
// the end of the output would then last as long as the job, so the exit event has to follow the
// shell's own end.
TEST_F(HostTerminalTest, ShellThatLeavesADetachedJobBehindStillEnds) {
    std::string id = open();
    // The typed line shows j""ob= and $((1))end, while the output shows "job=" and "1end", so the
    // waits below cannot match the echo. exec keeps the process id, so the printed number becomes
    // that of sleep.
    host.call("terminal_write",
              {{"id", id}, {"data", "setsid sh -c 'echo j\"\"ob=$$; exec sleep 1000' & echo shell=$$ $((1))end\r"}});
    ASSERT_TRUE(wait_output(id, " 1end\r\n")) << output(id);
    // A separate wait, because the job runs beside the shell and either may print first.
    ASSERT_TRUE(wait_output(id, "job=")) << output(id);  // not in the echoed command line
    std::string shown = output(id);
    auto shell_line = Pattern("shell=([0-9]+) 1end").search(shown);
    ASSERT_TRUE(shell_line) << shown;
    pid_t shell = std::stoi((*shell_line)[1]);
    auto job_line = Pattern("job=([0-9]+)").search(shown);
    ASSERT_TRUE(job_line) << shown;
    pid_t job = std::stoi((*job_line)[1]);

    host.call("terminal_write", {{"id", id}, {"data", "exit\r"}});
    auto ended = host.event("terminal://exit:" + id, 5s);
    // An ended process keeps its /proc entry until its parent collects it, so a missing entry
    // proves the reaping. This is read before the session is closed, and the job is killed before
    // the assertions so that a failure does not leave it running.
    bool reaped = !fs::exists("/proc/" + std::to_string(shell));
    ::kill(job, SIGKILL);
    ASSERT_TRUE(ended.has_value()) << "no exit event while the detached job holds the terminal";
    EXPECT_EQ(ended->dump(), R"({"code":0})");
    EXPECT_TRUE(reaped) << "the ended shell was not reaped";
    EXPECT_EQ(host.call("terminal_close", {{"id", id}}).value("ok", json("x")), nullptr);
    EXPECT_EQ(host.finish(10s), 0);
}

// A folder that is named but missing gives an empty answer, not the home folder. Once it is
// created, the same running host finds it, so the answer is worked out on each call.
TEST_F(HostTerminalTest, DefaultWorkspaceRootIsEmptyWhenTheNamedDocumentsFolderIsMissing) {
    fs::create_directories(home.config());
    std::ofstream(home.config() / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    EXPECT_EQ(host.call("get_default_workspace_root").value("ok", json("x")), "");
    fs::create_directories(home.dir() / "Papers");
    EXPECT_EQ(host.call("get_default_workspace_root").value("ok", json("x")), (home.dir() / "Papers").string());
    EXPECT_EQ(host.finish(10s), 0);
}

// No terminal_close is sent: finishing the host must end the shell by itself. The process id is
// read from the output first, since there is no session left to ask afterwards.
TEST_F(HostTerminalTest, QuittingEndsOpenSessions) {
    std::string id = open();
    host.call("terminal_write", {{"id", id}, {"data", "echo shell=$$ $((1))end\r"}});
    ASSERT_TRUE(wait_output(id, " 1end\r\n")) << output(id);
    std::string shown = output(id);
    auto shell_line = Pattern("shell=([0-9]+) 1end").search(shown);
    ASSERT_TRUE(shell_line) << shown;
    pid_t shell = std::stoi((*shell_line)[1]);

    EXPECT_EQ(host.finish(10s), 0);
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(shell))) << "the shell outlived the program";
}

TEST_F(HostTerminalTest, FileCommandsAnswerInsideTheWorkspace) {
    EXPECT_EQ(host.call("get_fs_root").value("ok", ""), workspace.string());
    auto rows = host.call("list_directory", {{"path", ""}});
    // nlohmann's json sorts its keys, which gives the order in this text; "read me\n" is 8 bytes.
    EXPECT_EQ(rows["ok"].dump(), R"([{"isDir":false,"name":"readme.txt","path":")" +
                                     (workspace / "readme.txt").string() + R"(","size":8}])");
    EXPECT_EQ(host.call("read_text_file", {{"path", "readme.txt"}}).value("ok", ""), "read me\n");
    // The workspace lies directly in the home folder, so "../" resolves to the home, and the
    // refusal shows it without the trailing slash.
    EXPECT_EQ(host.call("read_text_file", {{"path", "../"}}).value("err", ""),
              "path outside approved scope: " + home.dir().string());
    EXPECT_EQ(host.finish(10s), 0);
}

}  // namespace
}  // namespace meshlo
