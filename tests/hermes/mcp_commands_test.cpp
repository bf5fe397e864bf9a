// The catalogue, readiness and configuration commands through the headless host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hermes/agent_launch.hpp"
#include "hermes/agent_start.hpp"
#include "platform/files.hpp"
#include "support/host_home.hpp"
#include "support/host_process.hpp"

namespace hermes = meshlo::hermes;
namespace platform = meshlo::platform;
namespace test = meshlo::test;
namespace fs = std::filesystem;

namespace {

using nlohmann::json;

// Gives the host a PATH of one folder that holds npx and no python. The readiness results below
// depend on both: git can be ready, and blender must fail on its command.
class McpCommands : public ::testing::Test {
protected:
    void SetUp() override {
        home.program("npx");
        env = home.env({{"PATH", home.bin().string()}});
    }
    test::HostHome home;
    std::map<std::string, std::string> env;
};

}  // namespace

TEST_F(McpCommands, CatalogueReadinessPreviewAndMaterialize) {
    test::HostProcess host({}, env);
    auto catalogue = host.call("list_mcp_servers")["ok"];
    ASSERT_EQ(catalogue.size(), 10u);
    EXPECT_EQ(catalogue[6]["id"], "chrome-devtools");

    // Servers whose credentials no other test stores.
    host.call("update_settings", {{"next",
                                   {{"workspaceRoot", home.workspace().string()},
                                    {"enabledMcpServers", {"notion", "blender", "git", "filesystem"}}}}});
    // The command takes no arguments and uses the servers saved just above. The answer comes in
    // catalogue order, not in the saved one: notion was saved first and is listed last.
    auto readiness = host.call("check_mcp_readiness")["ok"];
    std::vector<std::string> summary;
    for (const auto& r : readiness)
        summary.push_back(r["id"].get<std::string>() + " " + r["status"].get<std::string>());
    EXPECT_EQ(summary, (std::vector<std::string>{"filesystem ready", "git ready", "blender unavailable",
                                                 "notion missing_secret"}));
    // Index 2 is blender, the third entry of the summary above.
    EXPECT_EQ(readiness[2]["reasons"], nlohmann::json::array({"command not found on PATH: python"}));

    // The servers come from the argument, so context7 appears although it was not saved, while the
    // workspace root still comes from the settings.
    auto preview = host.call("preview_hermes_config", {{"enabled", {"filesystem", "context7"}}})["ok"];
    EXPECT_EQ(preview,
              "mcp:\n  servers:\n    filesystem:\n      command: npx\n      args:\n      - -y\n"
              "      - '@modelcontextprotocol/server-filesystem'\n      - " +
                  home.workspace().string() +
                  "\n    context7:\n      type: http\n      url: https://mcp.context7.com/mcp\n");
    fs::path written = home.data() / "com.harlix.meshlo.v2" / "hermes" / "config.yaml";
    // A preview must leave the disk alone; only the materialize call below creates the file, and
    // with exactly the previewed text.
    EXPECT_FALSE(fs::exists(written));
    auto path = host.call("materialize_hermes_config", {{"enabled", {"filesystem", "context7"}}})["ok"];
    EXPECT_EQ(path, written.string());
    EXPECT_EQ(platform::read_file(written).value(), preview.get<std::string>());

    // A call without its required argument is answered under "err", and the host still finishes
    // with code 0 afterwards.
    EXPECT_EQ(host.call("preview_hermes_config")["err"],
              "invalid args `enabled` for command `preview_hermes_config`: command preview_hermes_config missing "
              "required key enabled");
    EXPECT_EQ(host.finish(), 0);
}

TEST(WslEnv, NamesEveryVariableForTheCrossing) {
    // Only names are listed, never values, joined by colons, and a blank name is skipped. The /u
    // flag makes WSL pass a variable on when Linux programs are started from Windows.
    EXPECT_EQ(hermes::wslenv_value({{"HERMES_HOME", "/h"}, {"OPENAI_API_KEY", "k"}, {" ", "x"}}),
              "HERMES_HOME/u:OPENAI_API_KEY/u");
    EXPECT_EQ(hermes::wslenv_value({}), "");
}
