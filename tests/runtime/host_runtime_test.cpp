// The six runtime commands end to end, through build/meshlo-host as a child process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "release_server.hpp"
#include "sandbox.hpp"
#include "support/host_process.hpp"
#include "support/test_tls.hpp"
#include "support/zip_builder.hpp"

namespace meshlo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class HostRuntimeCommands : public ::testing::Test {
protected:
    test::Sandbox sandbox;
    test::ReleaseServer server;

    std::map<std::string, std::string> env() const {
        return {{"HOME", (sandbox.dir() / "home").string()},
                {"XDG_CONFIG_HOME", (sandbox.dir() / "config").string()},
                {"XDG_DATA_HOME", sandbox.data().string()},
                {"PATH", sandbox.bin().string() + ":/usr/bin:/bin"}};
    }
    std::vector<std::string> flags(bool startup_tasks = false) const {
        std::vector<std::string> f = {"--release-feed", server.url(test::ReleaseServer::feed_path), "--ca-file",
                                      test::test_tls().ca_file};
        if (startup_tasks) f.push_back("--startup-tasks");
        return f;
    }
    void offer(const std::string& version) {
        std::string zip = test::build_zip(
            {{"hermes", test::fake_program_script(test::agent_runtime(version)), test::ZipMethod::deflate, 0100755},
             {"LICENSE", std::string(3000, 'l'), test::ZipMethod::stored}});
        server.serve("/a.zip", 200, zip, "application/zip");
        server.serve_feed(200, test::release_json(version, {{"hermes-linux-x86_64.zip", server.url("/a.zip"), 9000}}));
    }
};

TEST_F(HostRuntimeCommands, StatusValidationAndSettings) {
    auto on_path = sandbox.write_program(sandbox.bin() / "hermes", test::agent_runtime("Hermes Agent v0.4.2"));
    auto namesake = sandbox.write_program(sandbox.dir() / "js" / "hermes", test::javascript_compiler());
    test::HostProcess host(flags(), env());

    auto status = host.call("get_hermes_runtime_status");
    EXPECT_EQ(status.dump(), json({{"id", 1}, {"ok", {{"installed", true}, {"missing", false}, {"pathSource", "path"},
                                                       {"resolvedPath", on_path.string()},
                                                       {"currentVersion", "Hermes Agent v0.4.2"},
                                                       {"updateAvailable", false}, {"installing", false},
                                                       {"canStart", true}, {"fixAction", "start_hermes"},
                                                       {"rollbackAvailable", false}}}})
                                 .dump());

    EXPECT_EQ(host.call("validate_hermes_binary_path", {{"path", on_path.string()}})["ok"], "Hermes Agent v0.4.2");
    EXPECT_EQ(host.call("validate_hermes_binary_path", {{"path", namesake.string()}})["err"],
              "binary is the React Native Hermes JavaScript compiler, not the Hermes Agent ACP runtime");
    EXPECT_EQ(host.call("set_hermes_binary_path", {{"path", ""}})["err"], "path does not exist: ");

    auto saved = host.call("set_hermes_binary_path", {{"path", on_path.string() + " "}});
    EXPECT_EQ(saved["err"], "path does not exist: " + on_path.string() + " ");
    saved = host.call("set_hermes_binary_path", {{"path", namesake.string()}});
    EXPECT_TRUE(saved.contains("err"));
    EXPECT_EQ(host.call("get_settings")["ok"]["hermesPath"], "");

    saved = host.call("set_hermes_binary_path", {{"path", on_path.string()}});
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    EXPECT_EQ(saved["ok"]["hermesPath"], on_path.string());
    auto configured = host.call("get_hermes_runtime_status")["ok"];
    EXPECT_EQ(configured["pathSource"], "configured");
    EXPECT_EQ(configured["configuredPath"], on_path.string());
    EXPECT_EQ(host.finish(), 0);
}

TEST_F(HostRuntimeCommands, CheckInstallUpdateAndRollBack) {
    offer("Hermes Agent v1.0.0");
    test::HostProcess host(flags(), env());

    auto checked = host.call("check_hermes_updates")["ok"];
    EXPECT_EQ(checked["latestVersion"], "Hermes Agent v1.0.0");
    EXPECT_EQ(checked["installAssetName"], "hermes-linux-x86_64.zip");
    EXPECT_EQ(checked["pathSource"], "missing");

    EXPECT_EQ(host.call("rollback_hermes_runtime")["err"], "no previous managed Hermes runtime is available");

    auto first = host.call("install_or_update_hermes")["ok"];
    EXPECT_EQ(first["pathSource"], "managed");
    EXPECT_EQ(first["currentVersion"], "Hermes Agent v1.0.0");
    offer("Hermes Agent v2.0.0");
    auto second = host.call("install_or_update_hermes")["ok"];
    EXPECT_EQ(second["currentVersion"], "Hermes Agent v2.0.0");
    EXPECT_EQ(second["rollbackAvailable"], true);

    auto back = host.call("rollback_hermes_runtime")["ok"];
    EXPECT_EQ(back["currentVersion"], "Hermes Agent v1.0.0");
    EXPECT_EQ(back["updateAvailable"], true);
    EXPECT_EQ(host.finish(), 0);
}

TEST_F(HostRuntimeCommands, StartupTaskChecksWhenDue) {
    server.serve_feed(200, test::release_json("v5", {}));
    test::HostProcess host(flags(true), env());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(sandbox.managed_root() / "runtime.json") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(server.hits(test::ReleaseServer::feed_path), 1);
    EXPECT_TRUE(test::read_text(sandbox.managed_root() / "runtime.json").contains("\"latestVersion\": \"v5\""));
    EXPECT_EQ(host.finish(), 0);

    test::HostProcess again(flags(true), env());
    EXPECT_TRUE(again.call("get_hermes_runtime_status").contains("ok"));
    EXPECT_EQ(again.finish(), 0);
    EXPECT_EQ(server.hits(test::ReleaseServer::feed_path), 1) << "a check within a day ran again";
}

}  // namespace
}  // namespace meshlo
