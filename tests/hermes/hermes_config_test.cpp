// The agent's config.yaml: its exact text, and the backup of an earlier file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/pattern.hpp"
#include "hermes/hermes_config.hpp"
#include "platform/files.hpp"
#include "support/temp_home.hpp"

using namespace meshlo;
using namespace meshlo::hermes;
namespace fs = std::filesystem;

namespace {

// The text for an empty selection with the root /work/space: the servers enabled by default, in
// catalogue order. The quotes matter: YAML would read a bare 9876 as a number, and a plain text
// cannot begin with "@". Credential placeholders such as ${GITHUB_TOKEN} are written out unfilled;
// only the workspace root is put in.
const char* const default_servers_with_root = R"(mcp:
  servers:
    filesystem:
      command: npx
      args:
      - -y
      - '@modelcontextprotocol/server-filesystem'
      - /work/space
    git:
      command: npx
      args:
      - -y
      - '@modelcontextprotocol/server-git'
    github:
      type: http
      url: https://api.githubcopilot.com/mcp/
      env:
        GITHUB_PERSONAL_ACCESS_TOKEN: ${GITHUB_TOKEN}
    blender:
      command: python
      args:
      - -m
      - blender_mcp
      env:
        BLENDER_MCP_HOST: 127.0.0.1
        BLENDER_MCP_PORT: '9876'
    figma:
      type: http
      url: https://mcp.figma.com/mcp
      env:
        FIGMA_PERSONAL_ACCESS_TOKEN: ${FIGMA_TOKEN}
    unreal:
      type: http
      url: http://127.0.0.1:5678/mcp
    chrome-devtools:
      command: npx
      args:
      - -y
      - chrome-devtools-mcp@latest
    slack:
      type: http
      url: https://mcp.slack.com/mcp
      env:
        SLACK_BOT_TOKEN: ${SLACK_TOKEN}
        SLACK_TEAM_ID: ${SLACK_TEAM_ID}
)";

// The empty map is spelled out as {} because a bare "servers:" would read as null in YAML.
const char* const empty_servers = "mcp:\n  servers: {}\n";

}  // namespace

TEST(HermesConfig, DefaultServersWithAWorkspace) {
    auto text = build_hermes_config({}, "/work/space");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, default_servers_with_root);
}

// The expected text is cut from the full one, so all other servers must come out byte for byte the
// same. An empty root counts as no root.
TEST(HermesConfig, DefaultServersWithoutAWorkspaceLeaveOutTheFilesystem) {
    std::string expected = default_servers_with_root;
    // The search includes the four leading spaces, so the cut runs from the start of one entry's
    // line to the start of the next and leaves the indentation whole.
    auto from = expected.find("    filesystem:");
    expected.erase(from, expected.find("    git:") - from);
    EXPECT_EQ(build_hermes_config({}, std::nullopt).value(), expected);
    EXPECT_EQ(build_hermes_config({}, "").value(), expected);
}

// A selection that matches nothing, by unknown id or by wrong case, gives an empty map; it does
// not fall back to the defaults as an empty selection does. The filesystem server without a root
// is left out even when it is asked for by name.
TEST(HermesConfig, EmptySelections) {
    EXPECT_EQ(build_hermes_config({"nothing", "GitHub"}, "/w").value(), empty_servers);
    EXPECT_EQ(build_hermes_config({"filesystem"}, std::nullopt).value(), empty_servers);
}

// YAML 1.1 reads a bare yes as a boolean, ": " as the start of a mapping value and " #" as a
// comment, so each of these roots has to be quoted to remain text.
TEST(HermesConfig, QuotesTextsThatWouldReadAsOtherTypes) {
    auto text = build_hermes_config({"filesystem"}, "yes").value();
    EXPECT_NE(text.find("      - 'yes'\n"), std::string::npos) << text;
    text = build_hermes_config({"filesystem"}, "/a b: c #d").value();
    EXPECT_NE(text.find("      - '/a b: c #d'\n"), std::string::npos) << text;
}

TEST(HermesConfig, SubstitutesEveryPlaceholder) {
    EXPECT_EQ(substitute_fs_root("${HARLIX_FS_ROOT}:${HARLIX_FS_ROOT}", "/r"), "/r:/r");
    // With no root the placeholder stays as it is, and so does one that lacks its closing brace.
    EXPECT_EQ(substitute_fs_root("${HARLIX_FS_ROOT}", std::nullopt), "${HARLIX_FS_ROOT}");
    EXPECT_EQ(substitute_fs_root("x${HARLIX_FS_ROOT", "/r"), "x${HARLIX_FS_ROOT");
}

class HermesConfigFile : public ::testing::Test {
protected:
    // The data folder has to exist beforehand, since one test writes a file straight into it.
    void SetUp() override { fs::create_directories(root); }
    test::TempHome temp_home;
    // `isolated` and `root` are both made from `temp_home`, and members are built in the order of
    // declaration, so `temp_home` must stay first.
    test::ScopedEnv isolated = temp_home.apply();
    fs::path root = temp_home.data();
};

TEST_F(HermesConfigFile, WritesIntoTheAgentHomeAndBacksUpTheOldFile) {
    fs::path home = root / "com.harlix.meshlo.v2" / "hermes";
    EXPECT_EQ(hermes_config_dir().value(), home);
    auto first = write_hermes_config("first\n");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, home / "config.yaml");
    // One entry only: a first write has no earlier file to back up.
    EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 1);

    // The backup's name ends in whole seconds since the epoch. Taking the clock before and after
    // the write brackets that number, and the bounds are inclusive because all three usually fall
    // in the same second.
    auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    ASSERT_TRUE(write_hermes_config("second\n"));
    auto after = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    EXPECT_EQ(platform::read_file(home / "config.yaml").value(), "second\n");
    std::vector<std::string> backups;
    for (const auto& entry : fs::directory_iterator(home))
        if (entry.path().filename() != "config.yaml") backups.push_back(entry.path().filename().string());
    // Stops the test here if the count is wrong, as the lines below read the first element.
    ASSERT_EQ(backups.size(), 1u);
    auto m = Pattern(R"(config\.yaml\.bak\.(\d+))").match(backups[0]);
    ASSERT_TRUE(m) << backups[0];
    auto seconds = std::stoll((*m)[1]);
    EXPECT_GE(seconds, before.count());
    EXPECT_LE(seconds, after.count());
    EXPECT_EQ(platform::read_file(home / backups[0]).value(), "first\n");
}

TEST_F(HermesConfigFile, ReportsAnAgentHomeThatCannotBeCreated) {
    // A plain file takes the name of the parent folder, so the "hermes" folder below it cannot be
    // made.
    platform::write_file_atomically(root / "com.harlix.meshlo.v2", "a file where the folder belongs").value();
    auto written = write_hermes_config("x\n");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "create hermes config dir");
}
