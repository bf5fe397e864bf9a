// The launch command of a resolved runtime, and the WSL route's pure helpers.
#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "runtime/wsl.hpp"

namespace meshlo::runtime {
namespace {

// Only the route, the path and the distro are set; the other fields of the status keep their
// defaults, so no case depends on them.
HermesRuntimeStatus status_of(RuntimePathSource route, std::optional<std::string> path,
                              std::optional<std::string> distro = std::nullopt) {
    HermesRuntimeStatus s;
    s.pathSource = route;
    s.resolvedPath = std::move(path);
    s.wslDistro = std::move(distro);
    return s;
}

// The route decides the shape of the command. On the path and missing routes the arguments pass
// through one by one, so "a b" stays a single argument, and a missing route still launches if a
// path is set. On the WSL route the distro is trimmed, a blank one counts as absent, and the
// arguments are joined with single spaces into one shell string: an empty list leaves "exec hermes
// " with its trailing space, and {"a", "", "b"} gives two spaces.
TEST(HermesLaunchCommand, Table) {
    using S = RuntimePathSource;
    const std::string wsl = "/mnt/c/Windows/System32/wsl.exe";
    struct Case {
        HermesRuntimeStatus status;
        std::vector<std::string> args;
        Result<LaunchCommand> expected;
    } cases[] = {
        {status_of(S::path, "/opt/bin/hermes"), {"acp"}, LaunchCommand{"/opt/bin/hermes", {"acp"}}},
        {status_of(S::missing, "/bad/hermes"), {"acp", "a b"}, LaunchCommand{"/bad/hermes", {"acp", "a b"}}},
        {status_of(S::missing, std::nullopt),
         {"acp"},
         std::unexpected(Error("Hermes runtime has no resolved launch path"))},
        {status_of(S::wsl, wsl, "  Ubuntu "),
         {"acp"},
         LaunchCommand{wsl, {"-d", "Ubuntu", "--exec", "sh", "-lc", "exec hermes acp"}}},
        {status_of(S::wsl, wsl, std::nullopt),
         {"acp"},
         std::unexpected(Error("WSL Hermes runtime is missing a distro name"))},
        {status_of(S::wsl, wsl, "   "), {"acp"}, std::unexpected(Error("WSL Hermes runtime is missing a distro name"))},
        {status_of(S::wsl, wsl, "Debian"),
         {},
         LaunchCommand{wsl, {"-d", "Debian", "--exec", "sh", "-lc", "exec hermes "}}},
        {status_of(S::wsl, wsl, "Debian"),
         {"a", "", "b"},
         LaunchCommand{wsl, {"-d", "Debian", "--exec", "sh", "-lc", "exec hermes a  b"}}},
    };
    for (const auto& c : cases) {
        auto got = hermes_launch_command(c.status, c.args);
        // The ASSERT must come before the dereference below it; on failure it leaves the whole
        // test, so later cases don't run.
        if (c.expected) {
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_EQ(*got, *c.expected);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message(), c.expected.error().message());
        }
    }
}

TEST(QuoteWslArgs, Table) {
    // An empty argument stays empty instead of becoming ''. A single quote inside a word closes
    // the quoting, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
    EXPECT_EQ(quote_wsl_args({"./dir/file-1.txt", "", "a b", "it's", "$HOME", "x;y"}),
              (std::vector<std::string>{"./dir/file-1.txt", "", "'a b'", "'it'\\''s'", "'$HOME'", "'x;y'"}));
}

TEST(SplitWslDistroLines, Table) {
    EXPECT_EQ(split_wsl_distro_lines("Ubuntu\r\nDebian\r\n\r\n"), (std::vector<std::string>{"Ubuntu", "Debian"}));
    // The length is given because a plain literal would stop at its first NUL. NULs at the ends of
    // a line are stripped, while the one between a and b stays.
    EXPECT_EQ(split_wsl_distro_lines(std::string("\0\0Ubuntu\0\n  \n\0a\0b\0", 18)),
              (std::vector<std::string>{"Ubuntu", std::string("a\0b", 3)}));
    EXPECT_EQ(split_wsl_distro_lines(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace meshlo::runtime
