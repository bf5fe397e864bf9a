// Terminal sessions: the login shell on a real pseudo terminal, through the command bodies.
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <thread>

#include "base/pattern.hpp"
#include "pty/session_id.hpp"
#include "pty/terminal.hpp"
#include "support/child_checks.hpp"
#include "support/temp_dir.hpp"
#include "terminal_page_app.hpp"
#include "workspace_settings.hpp"

namespace meshlo::pty {
namespace {

using namespace std::chrono_literals;

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SHELL", "/bin/bash", 1);
        settings.approve(workspace.path());
    }
    // Ends what a test left open and waits for the release while `app` and `state` still exist.
    // Closing alone is not enough, because sessions are released after the call returns.
    void TearDown() override {
        close_all_sessions(state);
        EXPECT_TRUE(state.wait_released(5s));
    }

    // EXPECT is used because ASSERT needs a void function; a failed open returns an empty id.
    std::string open(std::uint16_t cols = 80, std::uint16_t rows = 24) {
        auto id = terminal_open(app, cols, rows, state, settings.store());
        EXPECT_TRUE(id.has_value()) << id.error().message();
        return id.value_or("");
    }
    // A failed ASSERT leaves this helper but not the test that called it, which goes on with its
    // next line.
    void write(const std::string& id, const std::string& data) {
        auto written = terminal_write(state, id, data);
        ASSERT_TRUE(written.has_value()) << written.error().message();
    }

    test::TerminalPageApp app;
    test::TempDir workspace;
    test::WorkspaceSettings settings;
    // Declared last and so destroyed first, while the app that terminal_open was given still
    // exists.
    PtyState state;
};

TEST_F(TerminalTest, EchoRoundTrip) {
    auto id = open();
    ASSERT_TRUE(Pattern("pty-[1-9][0-9]*").matches(id));
    ASSERT_TRUE(state.lookup(id) != nullptr);
    write(id, "echo round-$((6*7))-trip\r");
    EXPECT_TRUE(app.wait_output(id, "round-42-trip")) << app.output(id);
}

TEST_F(TerminalTest, ShellStartsInTheWorkspace) {
    auto id = open();
    write(id, "pwd\r");
    // The trailing line break keeps a prompt that shows the folder from passing as the output of
    // pwd.
    EXPECT_TRUE(app.wait_output(id, std::filesystem::canonical(workspace.path()).string() + "\r\n")) << app.output(id);
}

TEST_F(TerminalTest, SttySizeFollowsOpenAndResize) {
    // Opened as 91 columns by 17 rows, which stty prints as "17 91", rows first. After the resize
    // the same shell must report "40 100".
    auto id = open(91, 17);
    write(id, "stty size\r");
    EXPECT_TRUE(app.wait_output(id, "17 91\r\n")) << app.output(id);
    ASSERT_TRUE(terminal_resize(state, id, 100, 40).has_value());
    write(id, "stty size\r");
    EXPECT_TRUE(app.wait_output(id, "40 100\r\n")) << app.output(id);
}

TEST_F(TerminalTest, CharacterSplitAcrossReadsArrivesWhole) {
    auto id = open();
    // The pause makes the two halves of the euro sign come out in separate reads.
    write(id, "printf 'A\\342'; sleep 0.5; printf '\\202\\254Z\\n'\r");
    // The euro sign is E2 82 AC, octal 342 202 254. The first read ends after E2, which has to be
    // held back and joined to the next read; sent on alone it would turn into U+FFFD.
    EXPECT_TRUE(app.wait_output(id, "A\u20acZ")) << app.output(id);
    EXPECT_EQ(app.output(id).find("\uFFFD"), std::string::npos) << app.output(id);
}

TEST_F(TerminalTest, FirstPromptIsKeptForAPageThatListensLate) {
    // The app drops events that come before it listens. The prompt can be seen later only if the
    // session holds its output until there is a listener; the sleep below leaves about 700 ms for
    // it to arrive.
    app.listen_after(800ms);
    auto id = open();
    std::this_thread::sleep_for(1500ms);
    std::string shown = app.output(id);
    EXPECT_TRUE(shown.find("$ ") != std::string::npos || shown.find("# ") != std::string::npos) << shown;
}

TEST_F(TerminalTest, CloseEndsTheReaderAndLeavesNoProcessOrDescriptor) {
    // Counted before opening, so that the session's own descriptors show up as a difference if one
    // stays open. The second count must follow wait_released, since closing returns earlier.
    std::size_t descriptors = test::open_descriptor_count();
    auto id = open();
    write(id, "echo rea$((1+1))dy\r");
    ASSERT_TRUE(app.wait_output(id, "rea2dy\r\n"));
    terminal_close(state, id);
    EXPECT_TRUE(state.wait_released(5s));
    EXPECT_EQ(app.exit_payload(id), nlohmann::json({{"code", 0}}));
    EXPECT_EQ(test::open_descriptor_count(), descriptors);
    EXPECT_TRUE(test::has_no_children());
}

// Gone, or dead and waiting for its new parent to collect it.
bool process_ended(pid_t pid) {
    // In /proc stat the state letter follows the name in parentheses, so ") Z" marks a zombie. If
    // the process is gone the file cannot be opened, the line stays empty and that counts as
    // ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    std::getline(stat, fields);
    return fields.empty() || fields.find(") Z") != std::string::npos;
}

std::string program_of(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST_F(TerminalTest, CloseHangsUpTheShellWithItsJobs) {
    auto id = open();
    // $! is the job's process id. The echoed line shows "$((1))end", so " 1end" appears only once
    // the shell has run the command.
    write(id, "sleep 1000 & echo job=$! $((1))end\r");
    ASSERT_TRUE(app.wait_output(id, " 1end\r\n")) << app.output(id);
    auto job = Pattern("job=([0-9]+) 1end").search(app.output(id));
    ASSERT_TRUE(job);
    pid_t sleeper = std::stoi((*job)[1]);
    // Until the job has become `sleep`, it is a copy of the shell that handles the hang-up
    // itself; close only once it runs the program.
    auto started = std::chrono::steady_clock::now() + 5s;
    while (program_of(sleeper) != "sleep" && std::chrono::steady_clock::now() < started)
        std::this_thread::sleep_for(10ms);
    // The loop also stops at its deadline, so the program is checked once more.
    ASSERT_EQ(program_of(sleeper), "sleep");

    terminal_close(state, id);
    EXPECT_TRUE(state.wait_released(5s));
    EXPECT_TRUE(test::has_no_children());
    // The job is the shell's child, not this process's, so has_no_children says nothing about it
    // and it has to be polled by its id.
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!process_ended(sleeper) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(process_ended(sleeper));
}

TEST_F(TerminalTest, CloseKillsAShellThatIgnoresTheHangUp) {
    auto id = open();
    // An ignored signal stays ignored across exec, so sleep, which takes over the shell's process
    // id, ignores the hang-up as well. Waiting for "trap2ped" makes sure that the trap is set
    // before closing.
    write(id, "trap '' HUP; echo trap$((1+1))ped; exec sleep 1000\r");
    ASSERT_TRUE(app.wait_output(id, "trap2ped\r\n")) << app.output(id);
    auto started = std::chrono::steady_clock::now();
    terminal_close(state, id);
    EXPECT_TRUE(state.wait_released(platform::ShellKiller::grace + 3s));
    // The lower bound shows that the kill came after the grace period and not at once; the clock
    // starts before the close, so it cannot measure too little.
    EXPECT_GE(std::chrono::steady_clock::now() - started, platform::ShellKiller::grace);
    EXPECT_TRUE(test::has_no_children());
}

TEST_F(TerminalTest, CloseDoesNotWaitBehindAWriteTheShellNeverReads) {
    auto id = open();
    // In line mode the terminal may drop the excess of an overlong line instead of making the
    // writer wait. With -icanon the full input buffer blocks it, as nothing reads while sleep
    // runs.
    write(id, "stty -icanon; sleep 1000\r");
    std::this_thread::sleep_for(300ms);
    auto blocked = std::async(std::launch::async, [&] { return terminal_write(state, id, std::string(1 << 20, 'x')); });
    ASSERT_EQ(blocked.wait_for(500ms), std::future_status::timeout) << "the write should wait on the full terminal";

    auto started = std::chrono::steady_clock::now();
    terminal_close(state, id);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms);
    // Closing must also wake the blocked writer, which then gets the ordinary write error instead
    // of waiting on.
    ASSERT_EQ(blocked.wait_for(2s), std::future_status::ready);
    auto written = blocked.get();
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), "pty write");
    EXPECT_TRUE(state.wait_released(platform::ShellKiller::grace + 3s));
}

TEST_F(TerminalTest, EndedShellStaysFoundUntilClosed) {
    auto id = open();
    write(id, "exit 3\r");
    auto ended = app.wait_exit(id);
    EXPECT_EQ(ended, nlohmann::json({{"code", 0}}));  // whatever the shell's own status
    EXPECT_TRUE(test::has_no_children());             // reaped when its output ended

    // Between the shell's end and the close the session is still found: a write fails on the
    // terminal, a resize succeeds. Only after closing is the id unknown.
    auto written = terminal_write(state, id, "echo\r");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), "pty write");
    EXPECT_TRUE(terminal_resize(state, id, 120, 50).has_value());

    terminal_close(state, id);
    EXPECT_EQ(terminal_write(state, id, "x").error().message(), "unknown pty session: " + id);
    EXPECT_EQ(terminal_resize(state, id, 1, 1).error().message(), "unknown pty session: " + id);
    terminal_close(state, id);  // again: nothing happens
}

TEST_F(TerminalTest, UnknownIdIsRefusedExactlyAsSent) {
    // No session exists here. The ids come back unchanged, even the padded and the empty one, so
    // they are not trimmed before the lookup.
    for (std::string id : {"nope", "pty-1", " pty-2 ", ""}) {
        EXPECT_EQ(terminal_write(state, id, "x").error().message(), "unknown pty session: " + id);
        EXPECT_EQ(terminal_resize(state, id, 80, 24).error().message(), "unknown pty session: " + id);
        terminal_close(state, id);
    }
}

TEST_F(TerminalTest, NoApprovedWorkspaceOpensNothing) {
    test::TempDir gone_later;
    std::string gone = (gone_later.path() / "removed").string();
    // No stored root, a blank one, and one whose folder was not created must end in the same
    // refusal.
    for (std::optional<std::string> root :
         {std::optional<std::string>(), std::optional<std::string>("   "), std::optional<std::string>(gone)}) {
        settings.store_root(root);
        auto opened = terminal_open(app, 80, 24, state, settings.store());
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().message(), "no workspace folder approved (Settings -> Provider -> Workspace folder)");
    }
    // A limit of zero passes only if nothing is waiting to be released, so the refused calls left
    // no session behind.
    EXPECT_TRUE(state.wait_released(0ms));
    EXPECT_TRUE(test::has_no_children());
}

TEST(SessionId, UniqueAndIncreasingEvenWithinOneClockTick) {
    const Pattern form("pty-[1-9][0-9]*");
    std::set<std::string> ids;
    unsigned long long previous = 0;
    // A tight loop draws ids faster than a coarse clock advances, so the time alone could not keep
    // them apart.
    for (int i = 0; i < 20000; ++i) {
        std::string id = new_session_id();
        ASSERT_TRUE(form.matches(id)) << id;
        // Skips the four characters of "pty-". Comparing as numbers matters, since as text
        // "pty-10" sorts before "pty-9".
        unsigned long long number = std::stoull(id.substr(4));
        ASSERT_GT(number, previous);
        previous = number;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 20000u);
}

}  // namespace
}  // namespace meshlo::pty
