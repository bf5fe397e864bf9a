// The six runtime commands end to end, through build/meshlo-host as a child process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "release_server.hpp"
#include "support/host_process.hpp"
#include "support/sandbox.hpp"
#include "support/test_tls.hpp"
#include "support/zip_builder.hpp"

namespace meshlo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets its own folders and feed server. The host is a local of the test body, so it is
// destroyed before the server and the sandbox it works with.
class HostRuntimeCommands : public ::testing::Test {
protected:
    test::Sandbox sandbox;
    test::ReleaseServer server;

    // The sandbox's bin comes first, so a hermes placed there wins over one in the system folders.
    // Those stay on PATH because the fake programs are scripts that may need system tools.
    std::map<std::string, std::string> env() const {
        return sandbox.home().env({{"PATH", sandbox.bin().string() + ":/usr/bin:/bin"}});
    }
    // The CA file lets the host verify the test server's certificate, as the feed is served over
    // HTTPS. Startup tasks stay off unless asked for, so that a test counting or ordering feed
    // requests is not disturbed by a check of the host's own.
    std::vector<std::string> flags(bool startup_tasks = false) const {
        std::vector<std::string> f = {"--release-feed", server.url(test::ReleaseServer::feed_path), "--ca-file",
                                      test::test_tls().ca_file};
        if (startup_tasks) f.push_back("--startup-tasks");
        return f;
    }
    // Offers a zip whose program reports the same text as the release title, so the installed and
    // latest versions can be compared directly. Calling it again replaces both the archive and the
    // feed, which is how a test publishes an update while the host is running.
    void offer(const std::string& version) {
        // LICENSE is stored uncompressed so that its 3000 bytes keep the archive above the minimum
        // download size; install_test.cpp shows 1023 bytes being refused and 1024 getting past
        // that check.
        std::string zip = test::build_zip(
            {{"hermes", test::fake_program_script(test::agent_runtime(version)), test::ZipMethod::deflate, 0100755},
             {"LICENSE", std::string(3000, 'l'), test::ZipMethod::stored}});
        server.on("GET", "/a.zip", test::FakeReply(200, zip, "application/zip"));
        server.serve_feed(200, test::release_json(version, {{"hermes-linux-x86_64.zip", server.url("/a.zip"), 9000}}));
    }
};

// The steps build on each other: the rejected paths must leave the setting empty before the good
// one is saved, and the last status has to show the saved path.
TEST_F(HostRuntimeCommands, StatusValidationAndSettings) {
    auto on_path = sandbox.write_program(sandbox.bin() / "hermes", test::agent_runtime("Hermes Agent v0.4.2"));
    auto namesake = sandbox.write_program(sandbox.dir() / "js" / "hermes", test::javascript_compiler());
    test::HostProcess host(flags(), env());

    auto status = host.call("get_hermes_runtime_status");
    // The id is 1 because this is the first call to this host. nlohmann::json sorts object keys,
    // so the dumps compare keys and values but not the order the host wrote them in; the exact
    // order is checked in discovery_test.cpp.
    EXPECT_EQ(status.dump(), json({{"id", 1},
                                   {"ok",
                                    {{"installed", true},
                                     {"missing", false},
                                     {"pathSource", "path"},
                                     {"resolvedPath", on_path.string()},
                                     {"currentVersion", "Hermes Agent v0.4.2"},
                                     {"updateAvailable", false},
                                     {"installing", false},
                                     {"canStart", true},
                                     {"fixAction", "start_hermes"},
                                     {"rollbackAvailable", false}}}})
                                 .dump());

    EXPECT_EQ(host.call("validate_hermes_binary_path", {{"path", on_path.string()}})["ok"], "Hermes Agent v0.4.2");
    EXPECT_EQ(host.call("validate_hermes_binary_path", {{"path", namesake.string()}})["err"],
              "binary is the React Native Hermes JavaScript compiler, not the Hermes Agent ACP runtime");
    // An empty path is refused like any other path that doesn't exist; this command does not treat
    // it as a request to clear the setting. The message ends in a blank because the path after it
    // is empty.
    EXPECT_EQ(host.call("set_hermes_binary_path", {{"path", ""}})["err"], "path does not exist: ");

    // The command takes the path as it stands, so one trailing blank makes it a different, missing
    // file. Discovery, by contrast, trims the path it reads from the settings.
    auto saved = host.call("set_hermes_binary_path", {{"path", on_path.string() + " "}});
    EXPECT_EQ(saved["err"], "path does not exist: " + on_path.string() + " ");
    saved = host.call("set_hermes_binary_path", {{"path", namesake.string()}});
    EXPECT_TRUE(saved.contains("err"));
    // Validation comes before saving: after three refused paths the stored value is still the
    // default.
    EXPECT_EQ(host.call("get_settings")["ok"]["hermesPath"], "");

    saved = host.call("set_hermes_binary_path", {{"path", on_path.string()}});
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    EXPECT_EQ(saved["ok"]["hermesPath"], on_path.string());
    // The same program was reported as "path" above. Now that it is configured, that stage wins
    // over PATH although the file is in both.
    auto configured = host.call("get_hermes_runtime_status")["ok"];
    EXPECT_EQ(configured["pathSource"], "configured");
    EXPECT_EQ(configured["configuredPath"], on_path.string());
    // finish() gives the host's exit code, so this checks that it ended in order after serving the
    // calls.
    EXPECT_EQ(host.finish(), 0);
}

// One host goes through the whole life of a managed copy: check, install v1, update to v2, roll
// back to v1. Each step relies on the folders and the record the step before it left.
TEST_F(HostRuntimeCommands, CheckInstallUpdateAndRollBack) {
    offer("Hermes Agent v1.0.0");
    test::HostProcess host(flags(), env());

    // A check reports the release and the asset it would install but puts nothing in place, hence
    // pathSource is still "missing".
    auto checked = host.call("check_hermes_updates")["ok"];
    EXPECT_EQ(checked["latestVersion"], "Hermes Agent v1.0.0");
    EXPECT_EQ(checked["installAssetName"], "hermes-linux-x86_64.zip");
    EXPECT_EQ(checked["pathSource"], "missing");

    // Asked before anything was installed, so there is no earlier copy to return to.
    EXPECT_EQ(host.call("rollback_hermes_runtime")["err"], "no previous managed Hermes runtime is available");

    auto first = host.call("install_or_update_hermes")["ok"];
    EXPECT_EQ(first["pathSource"], "managed");
    EXPECT_EQ(first["currentVersion"], "Hermes Agent v1.0.0");
    // No check is called between this and the install, so the install has to read the feed itself
    // to find v2.
    offer("Hermes Agent v2.0.0");
    auto second = host.call("install_or_update_hermes")["ok"];
    EXPECT_EQ(second["currentVersion"], "Hermes Agent v2.0.0");
    EXPECT_EQ(second["rollbackAvailable"], true);

    auto back = host.call("rollback_hermes_runtime")["ok"];
    EXPECT_EQ(back["currentVersion"], "Hermes Agent v1.0.0");
    // Rolling back keeps the latest version in the record. With v1.0.0 in use and v2.0.0 known,
    // the update is offered again.
    EXPECT_EQ(back["updateAvailable"], true);
    EXPECT_EQ(host.finish(), 0);
}

// With no runtime.json yet, a check is due at once. The record the first host leaves is what keeps
// the second one from asking the feed again.
TEST_F(HostRuntimeCommands, StartupTaskChecksWhenDue) {
    server.serve_feed(200, test::release_json("v5", {}));
    test::HostProcess host(flags(true), env());
    // The startup check answers no call, so the test has to watch for the file it writes. The
    // deadline bounds the wait, and if it passes the checks below fail instead of the test
    // hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(sandbox.managed_root() / "runtime.json") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(server.hits(test::ReleaseServer::feed_path), 1);
    // The space after the colon matters: the record is written indented, not in the compact form
    // used for the statuses.
    EXPECT_TRUE(test::read_text(sandbox.managed_root() / "runtime.json").contains("\"latestVersion\": \"v5\""));
    EXPECT_EQ(host.finish(), 0);

    // The new process shares nothing with the first but the sandbox, so the time of the last check
    // must come from disk. The server counts over the whole test, so the total has to stay at 1.
    test::HostProcess again(flags(true), env());
    EXPECT_TRUE(again.call("get_hermes_runtime_status").contains("ok"));
    EXPECT_EQ(again.finish(), 0);
    EXPECT_EQ(server.hits(test::ReleaseServer::feed_path), 1) << "a check within a day ran again";
}

// What an install killed half way leaves is gone once the program has started again; the
// installed copy beside it stays.
TEST_F(HostRuntimeCommands, StartUpRemovesTheStagingAnInterruptedInstallLeft) {
    // The startup tasks also check for updates, so the feed needs an answer in this test too.
    server.serve_feed(200, test::release_json("v5", {}));
    const fs::path staging = sandbox.managed_root() / "staging";
    // The folder staging, lib inside it and the file below make up the 3 entries named in the
    // awaited message; adding a file here means changing that number.
    fs::create_directories(staging / "lib");
    std::ofstream(staging / "lib" / "half-written.so") << std::string(1 << 20, 'h');
    // Plain text is enough, as the test compares the content afterwards and does not run it.
    fs::create_directories(sandbox.managed_root() / "current");
    std::ofstream(sandbox.managed_root() / "current" / "hermes") << "installed";

    auto environment = env();
    // The test waits for a log line on stderr, so the level is set here and not left to the host's
    // default.
    environment["MESHLO_LOG"] = "info";
    test::HostProcess host(flags(true), environment);
    // The clean-up says so once the folder is gone: wait for what it says, since a host ended
    // between the two would leave the folder gone and nothing said.
    const std::string said =
        "removed the staging folder an interrupted runtime install left at " + staging.string() + " (3 entries)";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!host.stderr_text().contains(said) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(host.stderr_text().contains(said)) << host.stderr_text();
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(test::read_text(sandbox.managed_root() / "current" / "hermes"), "installed");
    EXPECT_EQ(host.finish(), 0);
}

// The release JSON is written out by hand because name must be null. latestVersion then falls back
// to tag_name, and an empty asset list does not make the check fail.
TEST_F(HostRuntimeCommands, ReleaseWithoutATitleIsRead) {
    server.serve_feed(200, R"({"tag_name":"v0.5.0","name":null,"html_url":"https://h/r","assets":[]})");
    test::HostProcess host(flags(), env());
    auto checked = host.call("check_hermes_updates");
    ASSERT_TRUE(checked.contains("ok")) << checked.dump();
    EXPECT_EQ(checked["ok"]["latestVersion"], "v0.5.0");
    EXPECT_EQ(checked["ok"]["releaseUrl"], "https://h/r");
    EXPECT_EQ(host.finish(), 0);
}

// An asset need not be a zip or be called hermes: a bare program whose name ends in its version is
// chosen, and the download itself becomes the managed program.
TEST_F(HostRuntimeCommands, VersionedRawAssetIsInstalledAsTheProgram) {
    const std::string name = "hermes-agent-linux-x86_64-v0.5.0";
    // The # keeps the padding out of what the script does, while the padding lifts the file over
    // the minimum download size.
    server.on("GET", "/raw",
              test::FakeReply(200, test::fake_program_script(test::agent_runtime("Hermes Agent v0.5.0")) + "#" +
                                       std::string(2000, 'p')));
    server.serve_feed(200, test::release_json("v0.5.0", {{name, server.url("/raw"), 9000}}));
    test::HostProcess host(flags(), env());
    EXPECT_EQ(host.call("check_hermes_updates")["ok"]["installAssetName"], name);
    auto installed = host.call("install_or_update_hermes");
    ASSERT_TRUE(installed.contains("ok")) << installed.dump();
    EXPECT_EQ(installed["ok"]["pathSource"], "managed");
    EXPECT_EQ(installed["ok"]["currentVersion"], "Hermes Agent v0.5.0");
    EXPECT_EQ(host.finish(), 0);
}

// One host handles all the failures in a row, so a failed install must not keep the next from
// starting.
TEST_F(HostRuntimeCommands, FailedInstallLeavesNoStagingBehind) {
    const std::string padding(4000, 'p');
    struct Case {
        const char* what;
        std::string body;
        // Empty when the exact wording is not checked, just that the install fails.
        std::string message;
    } cases[] = {
        {"a namesake inside",
         test::build_zip(
             {{"hermes", test::fake_program_script(test::javascript_compiler()), test::ZipMethod::deflate, 0100755},
              {"pad", padding, test::ZipMethod::stored}}),
         "binary is the React Native Hermes JavaScript compiler, not the Hermes Agent ACP runtime"},
        {"no runtime inside", test::build_zip({{"docs/readme", padding, test::ZipMethod::stored}}),
         "downloaded asset did not contain hermes executable"},
        {"an entry that breaks off", test::build_zip({{"hermes", padding, test::ZipMethod::xz, 0100755, 10u}}), ""},
    };
    test::HostProcess host(flags(), env());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.on("GET", "/bad.zip", test::FakeReply(200, c.body, "application/zip"));
        server.serve_feed(200, test::release_json("v3", {{"hermes-linux-x86_64.zip", server.url("/bad.zip"), 9000}}));
        auto failed = host.call("install_or_update_hermes");
        ASSERT_TRUE(failed.contains("err")) << failed.dump();
        if (!c.message.empty()) {
            EXPECT_EQ(failed["err"], c.message);
        }
        // staging must be cleaned up after every kind of failure, whether the archive broke while
        // unpacking or the program inside was refused. current must be absent because no install
        // has succeeded yet.
        EXPECT_FALSE(fs::exists(sandbox.managed_root() / "staging"));
        EXPECT_FALSE(fs::exists(sandbox.managed_root() / "current"));
    }
    EXPECT_EQ(host.finish(), 0);
}

// Validation has to run a program to learn what it is. Once that has failed, the update check must
// not start the same program again to ask about updates.
TEST_F(HostRuntimeCommands, UpdateCheckNeverRunsAProgramThatFailedValidation) {
    // A namesake that notes every argument line it is started with.
    const fs::path log = sandbox.dir() / "started-with";
    const fs::path namesake = sandbox.dir() / "js" / "hermes";
    // The script appends, so the log keeps the number and the order of its starts, one line each.
    test::write_text(namesake,
                     "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log.string() + "'\necho 'Hermes JavaScript compiler'\n");
    fs::permissions(namesake, fs::perms::owner_all);
    server.serve_feed(200, test::release_json("v1", {}));
    test::HostProcess host(flags(), env());
    // update_settings stores the path without validating it. set_hermes_binary_path would refuse
    // this namesake, and the test could not reach the state it needs.
    ASSERT_TRUE(host.call("update_settings", {{"next", {{"hermesPath", namesake.string()}}}}).contains("ok"));

    auto checked = host.call("check_hermes_updates");
    ASSERT_TRUE(checked.contains("ok")) << checked.dump();
    // The configured path is still shown, so the user can see which one failed, but it does not
    // count as a runtime.
    EXPECT_EQ(checked["ok"]["pathSource"], "missing");
    EXPECT_EQ(checked["ok"]["configuredPath"], namesake.string());
    EXPECT_FALSE(checked["ok"].contains("hermesUpdateCheck"));
    // These two starts belong to validation. Any third line would mean that the program was run
    // again after being refused, or validated twice.
    EXPECT_EQ(test::read_text(log), "--version\n--help\n");
    EXPECT_EQ(host.finish(), 0);
}

TEST_F(HostRuntimeCommands, UnknownProgramFolderSkipsTheSidecarStage) {
    // Tries the real operation and skips when it isn't permitted, as hiding /proc needs a mount
    // namespace of its own.
    if (std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "needs a mount namespace (root) to hide /proc from the host";
    // A valid runtime in the current folder must not be taken for a sidecar when the host
    // cannot learn its own folder: /proc is hidden from it.
    const fs::path cwd = sandbox.dir() / "cwd";
    sandbox.write_program(cwd / "hermes", test::agent_runtime());
    // With sh -c the first word after the script is $0 and the rest are "$@": $0 is the folder to
    // enter, "$@" the host and its flags. Private propagation keeps the tmpfs over /proc inside
    // the new namespace. exec replaces the shell, so the calls and the exit code are the host's
    // own.
    std::vector<std::string> args = {"-m",
                                     "--propagation",
                                     "private",
                                     "--",
                                     "/bin/sh",
                                     "-c",
                                     "mount -t tmpfs none /proc && cd \"$0\" && exec \"$@\"",
                                     cwd.string(),
                                     MESHLO_HOST_BINARY};
    // Added last so that they come after the host binary and reach it through "$@".
    for (const auto& f : flags()) args.push_back(f);
    // The third argument is the program to start, so unshare runs here and becomes the host at the
    // end of the chain.
    test::HostProcess host(args, env(), "/usr/bin/unshare");
    auto status = host.call("get_hermes_runtime_status");
    ASSERT_TRUE(status.contains("ok")) << status.dump() << host.stderr_text();
    EXPECT_EQ(status["ok"]["pathSource"], "missing");
    EXPECT_EQ(host.finish(), 0) << host.stderr_text();
}

// Replacing a file by renaming a new one over it needs write permission on the folder, not on the
// file. The record's read-only mode therefore has to be respected on purpose, and the check fails
// instead of overwriting it.
TEST_F(HostRuntimeCommands, ReadOnlyRuntimeJsonIsNotReplaced) {
    const std::string before = "{\n  \"lastCheckedAt\": \"17\"\n}";
    sandbox.write_runtime_json(before);
    fs::permissions(sandbox.managed_root() / "runtime.json", fs::perms::owner_read | fs::perms::group_read);
    server.serve_feed(200, test::release_json("v2", {}));
    test::HostProcess host(flags(), env());
    EXPECT_EQ(host.call("check_hermes_updates")["err"], "Permission denied (os error 13)");
    EXPECT_EQ(host.finish(), 0);
    // Read after the host has ended, so a write made late would show as well.
    EXPECT_EQ(sandbox.read_runtime_json(), before);
}

}  // namespace
}  // namespace meshlo
