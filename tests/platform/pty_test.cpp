// The pseudo terminal on its own: a real program on a real terminal.
#include <algorithm>
#include <array>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/pattern.hpp"
#include "platform/pty.hpp"
#include "support/child_checks.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace meshlo::platform {
namespace {

// The launch of `program` on a terminal, as the terminal commands fill it in.
LaunchOptions on_terminal(std::string program, std::vector<std::string> args, std::filesystem::path working_dir,
                          std::vector<std::string> environment) {
    LaunchOptions command;
    command.program = std::move(program);
    command.args = std::move(args);
    command.working_dir = std::move(working_dir);
    // This is the child's whole environment and not an addition to ours, so an empty list starts
    // the program without any variables.
    command.base_environment = std::move(environment);
    return command;
}

// PATH is the one variable given by default, enough for the script to find its commands.
LaunchOptions sh(std::string script, std::vector<std::string> env = {"PATH=/usr/bin:/bin"}) {
    return on_terminal("/bin/sh", {"-c", std::move(script)}, "/", std::move(env));
}

// Everything the terminal shows until its output ends.
std::string read_to_end(PtyReader& reader) {
    std::string all;
    std::array<char, 4096> buf;
    for (;;) {
        auto n = reader.read(buf);
        EXPECT_TRUE(n.has_value()) << n.error().message();
        // Zero bytes mark the end of the output. An error is recorded as a failure and also ends
        // the loop, since repeating the read could go on forever.
        if (!n || *n == 0) return all;
        all.append(buf.data(), *n);
    }
}

// The killer is handed on with the output because dropping it reaps the program, and the tests
// choose when that happens.
struct Ran {
    std::string output;
    std::unique_ptr<ShellKiller> killer;
};

// Reads the output to its end before returning, so it suits only programs that end by themselves.
// The terminal is dropped on return while the killer lives on in the result.
Ran run(const LaunchOptions& command, TerminalSize size = {24, 80}) {
    auto terminal = PseudoTerminal::open(size);
    EXPECT_TRUE(terminal.has_value());
    auto killer = terminal->spawn(command);
    EXPECT_TRUE(killer.has_value()) << killer.error().message();
    auto reader = terminal->clone_reader();
    return {read_to_end(*reader), std::move(*killer)};
}

// The size is rows, then columns, as `stty size` prints them. The terminal turns each newline into
// CRLF, and `last`, written just before the exit and without a newline, must still arrive.
TEST(PseudoTerminal, OutputEndsOnceTheProgramIsGoneWithNothingLost) {
    auto ran = run(sh("printf 'first\\n'; stty size; printf last"), {7, 33});
    EXPECT_EQ(ran.output, "first\r\n7 33\r\nlast");
    ran.killer.reset();
    EXPECT_TRUE(test::has_no_children());
}

TEST(PseudoTerminal, OutputAlreadyWaitingIsReadInOnePieceAndNothingIsLost) {
    auto terminal = PseudoTerminal::open({24, 80});
    ASSERT_TRUE(terminal.has_value());
    // More output than the terminal hands over in one read (4 KiB), though less than it holds
    // (some 12 KiB), all written before anyone reads.
    test::TempDir scratch;
    const auto written = scratch.path() / "written";
    // The file appears after the 8000 bytes are written and before `end` is. That amount fits in
    // the terminal, so the script gets as far as the file although nobody reads yet.
    auto killer =
        terminal->spawn(sh("head -c 8000 /dev/zero | tr '\\0' x; : > '" + written.string() + "'; printf end"));
    ASSERT_TRUE(killer.has_value());
    auto reader = terminal->clone_reader();
    for (int i = 0; i < 1000 && !std::filesystem::exists(written); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(written)) << "the program did not write its output in 10 s";
    std::string first(64 * 1024, '\0');
    auto n = reader->read(first);
    ASSERT_TRUE(n.has_value()) << n.error().message();
    EXPECT_GT(*n, 4096u) << "a flood of output should not arrive in the terminal's small pieces";
    // `end` may or may not have been part of the first read, so the rest is read as well before
    // the whole is compared.
    std::string all = first.substr(0, *n) + read_to_end(*reader);
    EXPECT_EQ(all, std::string(8000, 'x') + "end");
}

TEST(PseudoTerminal, OutputEndsWithTheProgramWhileADetachedJobHoldsTheTerminal) {
    auto terminal = PseudoTerminal::open({24, 80});
    ASSERT_TRUE(terminal.has_value());
    // The job leaves the program's session but keeps the terminal as its standard streams;
    // the program ends only once the job is out of its reach.
    auto killer = terminal->spawn(sh(R"(d=$(mktemp -d); mkfifo "$d/f"
setsid sh -c "echo job=\$\$; echo > '$d/f'; exec sleep 1000" & read x < "$d/f"; rm -r "$d"; printf done)"));
    ASSERT_TRUE(killer.has_value());
    auto reader = terminal->clone_reader();
    // Read on another thread so that the wait can be limited to 5 seconds. If it runs out, the
    // hang-up below releases the reader; otherwise get() would wait for as long as the job sleeps.
    auto output = std::async(std::launch::async, [&] { return read_to_end(*reader); });
    bool ended = output.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!ended) (*killer)->hang_up();
    std::string shown = output.get();
    // The job is outside the program's session and would sleep on for 1000 seconds, so the test
    // ends it itself, before the expectations.
    if (auto job = Pattern("job=([0-9]+)").search(shown)) ::kill(std::stoi((*job)[1]), SIGKILL);

    EXPECT_TRUE(ended) << "the output waited for the detached job";
    EXPECT_TRUE(shown.ends_with("done")) << shown;
    killer->reset();
    EXPECT_TRUE(test::has_no_children());
}

// An empty HOME between the bars shows that nothing of our own environment is mixed in with what
// was given.
TEST(PseudoTerminal, ChildGetsExactlyTheGivenEnvironmentAndFolder) {
    auto ran = run(on_terminal("/bin/sh", {"-c", "printf '%s|%s|' \"$FOO\" \"$HOME\"; pwd"}, "/tmp", {"FOO=bar"}));
    EXPECT_EQ(ran.output, "bar||/tmp\r\n");
}

TEST(PseudoTerminal, ChildStartsWithCleanSignalsAndNoneOfOurDescriptors) {
    // The program ignores SIGPIPE and blocks SIGUSR1, and holds a descriptor without close-on-exec.
    auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &old_mask);
    int leaked = ::open("/dev/null", O_RDONLY);
    // dup2 leaves the copy without close-on-exec, and a number this high stands out in the listing
    // of the child's descriptors.
    ASSERT_EQ(::dup2(leaked, 57), 57);

    auto ran = run(sh("grep -E '^Sig(Blk|Ign)' /proc/self/status; ls /proc/self/fd"));

    ::close(57);
    ::close(leaked);
    // Mask and signal action outlive the test, so both are put back before the results are judged.
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    std::signal(SIGPIPE, old_pipe);
    EXPECT_NE(ran.output.find("SigBlk:\t0000000000000000"), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("SigIgn:\t0000000000000000"), std::string::npos) << ran.output;
    EXPECT_EQ(ran.output.find("57"), std::string::npos) << ran.output;
}

// The missing program and the missing folder give the same error, while /etc/passwd exists but is
// not executable. No case hands out a killer, so the failed spawn itself must leave no child
// unreaped.
TEST(PseudoTerminal, FailedStartIsReportedAndLeavesNoChild) {
    struct Case {
        LaunchOptions command;
        std::string error;
    } cases[] = {
        {on_terminal("/no/such/shell", {}, "/", {}), "No such file or directory (os error 2)"},
        {on_terminal("/bin/sh", {}, "/no/such/folder", {}), "No such file or directory (os error 2)"},
        {on_terminal("/etc/passwd", {}, "/", {}), "Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        auto terminal = PseudoTerminal::open({24, 80});
        ASSERT_TRUE(terminal.has_value());
        auto killer = terminal->spawn(c.command);
        ASSERT_FALSE(killer.has_value()) << c.command.program;
        EXPECT_EQ(killer.error().message(), c.error) << c.command.program;
    }
    EXPECT_TRUE(test::has_no_children());
}

TEST(PseudoTerminal, HangUpWakesABlockedReaderAndWriterAndTheKillerReapsAStubbornShell) {
    auto terminal = PseudoTerminal::open({24, 80});
    ASSERT_TRUE(terminal.has_value());
    // Ignores the hang-up and reads nothing, so only SIGKILL ends it.
    auto killer = terminal->spawn(sh("trap '' HUP; stty -icanon; exec sleep 1000"));
    ASSERT_TRUE(killer.has_value());
    auto reader = terminal->clone_reader();
    auto writer = terminal->take_writer();

    std::thread blocked_write([&] {
        auto written = writer->write_all(std::string(1 << 20, 'x'));
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().message(), "the terminal was closed");
    });
    std::thread blocked_read([&] { read_to_end(*reader); });
    // Gives both threads time to block, since the hang-up is meant to wake them and not merely to
    // be found on entry.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (*killer)->hang_up();
    blocked_write.join();
    blocked_read.join();
    EXPECT_TRUE(reader->hung_up());

    // The shell ignores the polite signal, so this bounds how long the killer waits before it
    // resorts to SIGKILL and reaps.
    auto started = std::chrono::steady_clock::now();
    killer->reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_TRUE(test::has_no_children());
}

// With the last program gone, nobody has the terminal's other side open and a write fails with
// EIO. The size belongs to the terminal itself and can still be set.
TEST(PseudoTerminal, WriteFailsOnceNothingIsLeftOnTheTerminalWhileResizeStillWorks) {
    auto terminal = PseudoTerminal::open({24, 80});
    auto killer = terminal->spawn(sh("exit 0"));
    ASSERT_TRUE(killer.has_value());
    auto reader = terminal->clone_reader();
    read_to_end(*reader);
    auto writer = terminal->take_writer();
    auto written = writer->write_all("echo\r");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), "Input/output error (os error 5)");
    EXPECT_TRUE(terminal->resize({30, 100}).has_value());
}

TEST(LoginShellCommand, UsesTheLaunchEnvironmentWithoutLaterAdditions) {
    // Set while the command is built, so its absence below shows that the environment was taken
    // earlier. The optional lets the variable end before the other one.
    std::optional<test::ScopedEnv> later(std::in_place, "MESHLO_PTY_ADDED_LATER", "1");
    test::ScopedEnv shell("SHELL", "/bin/sh");
    auto command = login_shell_command("/tmp");
    later.reset();
    EXPECT_EQ(command.program, "/bin/sh");
    EXPECT_TRUE(command.args.empty());
    EXPECT_EQ(command.working_dir, "/tmp");
    auto has = [&](std::string_view prefix) {
        return std::ranges::any_of(*command.base_environment,
                                   [&](const std::string& e) { return e.starts_with(prefix); });
    };
    EXPECT_FALSE(has("MESHLO_PTY_ADDED_LATER="));
    // Exactly one entry may exist: with two, which value a program sees would depend on how it
    // searches the list.
    auto terms =
        std::ranges::count_if(*command.base_environment, [](const std::string& e) { return e.starts_with("TERM="); });
    EXPECT_EQ(terms, 1);
    EXPECT_TRUE(has("TERM=xterm-256color"));
}

// The account's shell differs between machines, so the test asks only for what any usable one must
// be: another path than the broken one, absolute and executable.
TEST(LoginShellCommand, FallsBackToThePasswdEntryWhenShellIsNotAnExecutable) {
    test::ScopedEnv shell("SHELL", "/no/such/shell");
    auto command = login_shell_command("/");
    EXPECT_NE(command.program, "/no/such/shell");
    EXPECT_TRUE(command.program.is_absolute());
    EXPECT_EQ(::access(command.program.c_str(), X_OK), 0);
}

}  // namespace
}  // namespace meshlo::platform
