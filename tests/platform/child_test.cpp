// The child runner: the answer rule, the decoding of output, the time-out and the caps.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "platform/child.hpp"
#include "support/sandbox.hpp"

namespace meshlo {
namespace {

using namespace std::chrono_literals;

// Running, not merely a zombie waiting for a parent that no longer exists to reap it.
bool running(int pid) {
    // Signal 0 delivers nothing and only asks whether the process exists. A zombie still does,
    // hence the look at its state below.
    if (::kill(pid, 0) != 0) return false;
    std::string stat = test::read_text("/proc/" + std::to_string(pid) + "/stat");
    // The line looks like "42 (sh) S 1", and the name in parentheses may itself contain spaces or
    // a ")". The last ")" is therefore the one that closes it, and the state letter stands two
    // characters further on.
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

platform::ChildOutput output(int exit_code, std::string out, std::string err) {
    return {exit_code, std::move(out), std::move(err)};
}

// Only exit code 0 gives an answer: standard output trimmed, or standard error trimmed if the
// first is blank. Trimming covers Unicode spaces too, so U+3000 and U+00A0 count as blank.
TEST(ChildAnswer, FollowsTheAnswerRule) {
    struct Case {
        platform::ChildOutput out;
        std::optional<std::string> answer;
    } cases[] = {
        {output(0, "  v1\n", "ignored"), "v1"},           {output(0, "", "from stderr\n"), "from stderr"},
        {output(0, " \n\t", " on stderr "), "on stderr"}, {output(0, "", ""), std::nullopt},
        {output(0, "\u3000", "\u00a0"), std::nullopt},    {output(1, "printed", ""), std::nullopt},
        {output(-1, "printed", ""), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::usable_answer(c.out, platform::OutputDecoding::utf8), c.answer) << c.out.out;
}

// The share of zero bytes decides: 1 in 3 is read as UTF-16 with the low byte first, 2 in 12 as
// UTF-8. In both encodings, what cannot be decoded becomes U+FFFD instead of failing the whole
// text.
TEST(DecodeCommandOutput, TellsUtf16FromUtf8) {
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {std::string("A\0", 2), "A"},
        {"A\n", "A\n"},
        {"", ""},
        {"x", "x"},
        {std::string("U\0b\0u\0n\0t\0u\0\r\0\n\0", 16), "Ubuntu\r\n"},
        {std::string("A\0B", 3), "A"},  // a last odd byte is dropped
        {std::string("\x00\xD8"
                     "A\0B\0C\0",
                     8),
         "\uFFFDABC"},  // a lone surrogate
        {std::string("\x3D\xD8\x00\xDE"
                     "A\0B\0C\0",
                     10),
         "\xF0\x9F\x98\x80"
         "ABC"},                                                                 // a surrogate pair
        {std::string("A\0B\0CDEFGHIJ", 12), std::string("A\0B\0CDEFGHIJ", 12)},  // 2 zeros in 12 bytes: UTF-8
        {"caf\xC3\xA9 \xFF", "caf\xC3\xA9 \uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::decode_command_output(c.bytes), c.text);
}

TEST(ChildRun, CapturesBothStreamsWithEmptyInput) {
    auto r = platform::run_child("/bin/sh", {"-c", "read line; echo \"out:$?\"; echo err >&2; exit 3"});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->out, "out:1\n");  // stdin is at its end at once
    EXPECT_EQ(r->err, "err\n");
    EXPECT_EQ(r->exit_code, 3);
}

// With a shell in between, $HOME would be expanded and the semicolon would start a second command.
TEST(ChildRun, ArgumentsAreNotParsedByAShell) {
    auto r = platform::run_child("/bin/echo", {"$HOME", "a b", ";", "rm"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "$HOME a b ; rm\n");
}

// Failing to start is an error result, unlike a program that ran and ended with a non-zero exit
// code.
TEST(ChildRun, AProgramThatCannotStartGivesTheOsText) {
    auto r = platform::run_child("/nonexistent/hermes", {"--version"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
}

// The shell starts sleep in the background and records its process id, so the test can tell
// whether the time-out reached a grandchild or only the shell itself.
TEST(ChildRun, TimeOutKillsTheWholeProcessGroup) {
    test::Sandbox sandbox;
    auto marker = sandbox.dir() / "grandchild.pid";
    auto started = std::chrono::steady_clock::now();
    auto r = platform::run_child("/bin/sh", {"-c", "sleep 30 & echo $! > " + marker.string() + "; wait"},
                                 platform::ChildOptions{300ms});
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "command [\"-c\", \"sleep 30 & echo $! > " + marker.string() + "; wait\"] timed out");
    // Far above the 300 ms limit to allow for a slow machine, yet well below the 30 seconds of the
    // sleep.
    EXPECT_LT(took, 5s);
    int grandchild = std::stoi(test::read_text(marker));
    // The killed process may take a moment to disappear, so this polls for up to 100 * 20 ms = 2
    // seconds.
    for (int i = 0; i < 100 && running(grandchild); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(running(grandchild)) << "the grandchild survived the time-out";
}

// Three million bytes are far more than a pipe normally holds. If reading stopped at the cap of
// 1000, head would block and the shell would never reach the five bytes for standard error or its
// exit.
TEST(ChildRun, KeepsTheCapAndDrainsTheRest) {
    platform::ChildOptions options;
    options.max_stream_bytes = 1000;
    auto r =
        platform::run_child("/bin/sh", {"-c", "head -c 3000000 /dev/zero; head -c 5 /dev/zero >&2; exit 0"}, options);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->out.size(), 1000u);
    EXPECT_EQ(r->err.size(), 5u);
    EXPECT_EQ(r->exit_code, 0);
}

}  // namespace
}  // namespace meshlo
