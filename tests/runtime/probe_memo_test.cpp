// The runtime's validation held between polls: run once, run again when the file or an event says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "runtime/probe_memo.hpp"
#include "support/sandbox.hpp"

namespace meshlo::runtime {
namespace {

namespace fs = std::filesystem;

// An agent runtime that writes a line to `log` each time it is run.
fs::path counting_runtime(const fs::path& dir, const fs::path& log, const std::string& version) {
    auto path = dir / "hermes";
    test::write_text(path, "#!/bin/sh\necho run >> " + log.string() + "\ncase \"$*\" in --version) echo '" + version +
                               "';; --help) echo '  acp  Run as an ACP agent';; 'acp --help') echo ok;; esac\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

std::size_t runs(const fs::path& log) {
    auto text = test::read_text(log);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(RememberedValidation, RunsTheProgramOnceUntilItsFileChangesOrAnEventForgetsIt) {
    test::Sandbox sandbox;
    auto log = sandbox.dir() / "runs.log";
    auto path = counting_runtime(sandbox.dir(), log, "Hermes Agent v1");
    forget_runtime_probes();

    auto first = remembered_validation(path);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(*first, "Hermes Agent v1");
    auto per_validation = runs(log);
    ASSERT_GT(per_validation, 0u);
    EXPECT_EQ(remembered_validation(path).value_or(""), "Hermes Agent v1");
    EXPECT_EQ(runs(log), per_validation);

    // Replaced by an update: asked again.
    fs::remove(path);
    counting_runtime(sandbox.dir(), log, "Hermes Agent v2");
    EXPECT_EQ(remembered_validation(path).value_or(""), "Hermes Agent v2");
    EXPECT_EQ(runs(log), 2 * per_validation);

    forget_runtime_probes();
    EXPECT_EQ(remembered_validation(path).value_or(""), "Hermes Agent v2");
    EXPECT_EQ(runs(log), 3 * per_validation);

    // A file that is gone is not answered from what was held.
    fs::remove(path);
    EXPECT_FALSE(remembered_validation(path));
}

}  // namespace
}  // namespace meshlo::runtime
