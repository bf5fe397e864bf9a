// The process-spawn facility with real children.
#include <gtest/gtest.h>
#include <map>
#include <optional>

#include <csignal>
#include <thread>

#include "platform/child.hpp"
#include "platform/process.hpp"
#include "support/process_probe.hpp"
#include "support/scoped_env.hpp"

using namespace meshlo;
using platform::ProcessEvent;

namespace {

platform::LaunchOptions shell(const std::string& script) {
    auto c = platform::program_command("/bin/sh");
    c.args = {"-c", script};
    return c;
}

// Blocks until next() has nothing more to give, which takes the end of the child and of its
// output. Calling it on a child that does not end would hang the test.
std::vector<ProcessEvent> all_events(platform::ProcessEvents& events) {
    std::vector<ProcessEvent> out;
    while (auto e = events.next()) out.push_back(std::move(*e));
    return out;
}

// Keeps the order within one stream. Standard output and standard error come through separate
// pipes, so the tests compare them apart and claim no order between them.
std::vector<std::string> pieces(const std::vector<ProcessEvent>& events, ProcessEvent::Kind kind) {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.kind == kind) out.push_back(e.data);
    return out;
}

}  // namespace

// Line endings stay in the pieces, CRLF included, and the unfinished last line is delivered
// without one. The termination comes after the output of both streams, so a reader may stop there.
TEST(ProcessSpawn, DeliversLinesInOrderAndTerminationLast) {
    auto spawned = platform::spawn_process(shell("printf 'one\\ntwo\\r\\npartial'; printf 'oops\\n' >&2; exit 3"));
    ASSERT_TRUE(spawned) << spawned.error().message();
    auto events = all_events(*spawned->events);
    EXPECT_EQ(pieces(events, ProcessEvent::Kind::stdout_bytes),
              (std::vector<std::string>{"one\n", "two\r\n", "partial"}));
    EXPECT_EQ(pieces(events, ProcessEvent::Kind::stderr_bytes), (std::vector<std::string>{"oops\n"}));
    ASSERT_EQ(events.back().kind, ProcessEvent::Kind::terminated);
    EXPECT_EQ(events.back().code, 3);
    EXPECT_FALSE(events.back().signal);
}

// The line is 200000 bytes long and has no break to cut at, so it has to arrive in several pieces.
// Joining them shows that cutting loses and repeats nothing.
TEST(ProcessSpawn, BoundsPiecesOfALongLine) {
    auto spawned = platform::spawn_process(shell("head -c 200000 /dev/zero | tr '\\0' x; echo"));
    ASSERT_TRUE(spawned);
    auto out = pieces(all_events(*spawned->events), ProcessEvent::Kind::stdout_bytes);
    std::string joined;
    for (const auto& p : out) {
        EXPECT_LE(p.size(), platform::max_output_piece);
        joined += p;
    }
    EXPECT_EQ(joined, std::string(200000, 'x') + "\n");
}

// A failed exec comes back from the spawn call itself, so the caller gets no child and no events
// to wait for.
TEST(ProcessSpawn, FailsToStartAMissingProgram) {
    auto spawned = platform::spawn_process(platform::program_command("/nonexistent/agent"));
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().message(), "No such file or directory (os error 2)");
}

TEST(ProcessSpawn, AddsAndRemovesEnvironmentVariables) {
    test::ScopedEnv inherited(
        std::map<std::string, std::string>{{"MESHLO_INHERITED_SECRET", "from-user"}, {"MESHLO_KEPT", "kept"}});
    // `${NAME-unset}` gives its fallback for a variable that does not exist but not for an empty
    // one, so this tells removal from blanking.
    auto c = shell("echo \"${MESHLO_INHERITED_SECRET-unset} $MESHLO_KEPT $MESHLO_ADDED\"");
    c.env_added = {{"MESHLO_ADDED", "added"}};
    c.env_removed = {"MESHLO_INHERITED_SECRET"};
    auto spawned = platform::spawn_process(c);
    ASSERT_TRUE(spawned);
    auto out = pieces(all_events(*spawned->events), ProcessEvent::Kind::stdout_bytes);
    EXPECT_EQ(out, (std::vector<std::string>{"unset kept added\n"}));
}

// The desktop program sets it for its own web view; the agent, tool servers, probes and
// browsers it starts paint as they would by themselves.
TEST(ProcessSpawn, TheProgramsOwnWebViewSettingReachesNoChild) {
    test::ScopedEnv painting("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
    const std::string script = "echo ${WEBKIT_SKIA_ENABLE_CPU_RENDERING-unset}";
    auto spawned = platform::spawn_process(shell(script));
    ASSERT_TRUE(spawned);
    EXPECT_EQ(pieces(all_events(*spawned->events), ProcessEvent::Kind::stdout_bytes),
              (std::vector<std::string>{"unset\n"}));
    // run_child is a second way to start a program, so the setting has to be withheld there too.
    auto probed = platform::run_child("/bin/sh", {"-c", script});
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->out, "unset\n");
}

TEST(ProcessSpawn, ChildSeesDefaultSigpipeAndItsOwnGroup) {
    // An ignored signal stays ignored across exec, so without a reset by the launcher the child
    // would inherit this.
    std::signal(SIGPIPE, SIG_IGN);
    // Field 5 of the stat line is the process group, which equals the pid when the shell leads its
    // own group. The grep reports its own mask, inherited from the shell.
    auto spawned = platform::spawn_process(shell("cut -d' ' -f5 /proc/$$/stat; grep SigIgn /proc/self/status"));
    ASSERT_TRUE(spawned);
    int pid = spawned->child->pid();
    auto out = pieces(all_events(*spawned->events), ProcessEvent::Kind::stdout_bytes);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], std::to_string(pid) + "\n");
    // SIGPIPE is signal 13: bit 12 of the ignored mask.
    unsigned long long ignored = std::stoull(out[1].substr(out[1].find(':') + 1), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << 12), 0u);
}

TEST(ProcessSpawn, WritesStdinAndKillEndsTheWholeGroup) {
    // The background sleep is a second member of the group, and its pid is the first line out. The
    // final `wait` keeps the shell alive, so the kill is what ends it.
    auto spawned = platform::spawn_process(shell("sleep 300 & echo $!; read line; echo \"got $line\"; wait"));
    ASSERT_TRUE(spawned);
    auto first = spawned->events->next();
    ASSERT_TRUE(first);
    pid_t grandchild = std::stoi(first->data);
    ASSERT_TRUE(spawned->child->write("hello\n"));
    auto second = spawned->events->next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->data, "got hello\n");
    ASSERT_TRUE(spawned->child->kill());
    auto events = all_events(*spawned->events);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, ProcessEvent::Kind::terminated);
    EXPECT_FALSE(events.back().code);
    EXPECT_EQ(events.back().signal, SIGKILL);
    // The orphaned sleep is not our child to reap and may linger for a moment after the signal, so
    // it gets up to 100 times 10 ms to vanish.
    for (int i = 0; i < 100 && test::process_alive(grandchild); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(test::process_alive(grandchild));
    EXPECT_FALSE(spawned->child->kill());
}

TEST(ProcessSpawn, KillReleasesAWriteBlockedOnAFullPipe) {
    auto spawned = platform::spawn_process(shell("sleep 300"));
    ASSERT_TRUE(spawned);
    // 4 MiB is more than the pipe holds and sleep reads none of it, so the write blocks until the
    // kill takes the reading end away.
    std::string big(4 * 1024 * 1024, 'x');
    Result<> written;
    std::thread writer([&] { written = spawned->child->write(big); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(spawned->child->kill());
    // Joining first makes `written` readable here without a race with the thread that sets it.
    writer.join();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "Broken pipe (os error 32)");
}

// The background sleep inherits the output pipe and would keep it open for 300 seconds, so the
// group has to go as soon as the shell exits.
TEST(ProcessSpawn, AChildThatEndsByItselfTakesItsGroupAlong) {
    auto spawned = platform::spawn_process(shell("sleep 300 & echo $!; exit 4"));
    ASSERT_TRUE(spawned);
    auto events = all_events(*spawned->events);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, 4);
    auto out = pieces(events, ProcessEvent::Kind::stdout_bytes);
    ASSERT_FALSE(out.empty());
    pid_t grandchild = std::stoi(out.front());
    for (int i = 0; i < 100 && test::process_alive(grandchild); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool gone = !test::process_alive(grandchild);
    // Clears away the sleep when the expectation is about to fail, so that a failed test leaves no
    // process running.
    if (!gone) ::kill(grandchild, SIGKILL);
    EXPECT_TRUE(gone);
}
