// The MCP catalogue, the selection rule and readiness against a real PATH and the real
// credential store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/secrets.hpp"
#include "hermes/mcp_readiness.hpp"
#include "support/fake_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace meshlo;
using namespace meshlo::hermes;
namespace fs = std::filesystem;

namespace {

// Reduces a selection to its ids, so that a comparison shows both which servers were chosen and
// their order.
std::vector<std::string> ids(const std::vector<McpServerSpec>& catalogue, const std::vector<std::string>& enabled) {
    std::vector<std::string> out;
    for (const McpServerSpec& s : select_enabled_servers(catalogue, enabled)) out.push_back(s.id);
    return out;
}

// Comparing the encoded text checks the spelling of each status, the reasons and the order of the
// members in one step.
std::string readiness_json(const std::vector<McpReadiness>& list) {
    return meshlo::json::compact(meshlo::json::encode(list));
}

// A PATH made of one folder holding the named executables (and a non-executable decoy).
class McpReadinessTest : public ::testing::Test {
protected:
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before its permissions are set. A second call for the same name rewrites the file and
    // replaces its permissions.
    void put_program(const std::string& name, fs::perms perms = fs::perms::owner_all) {
        std::ofstream(dir / name) << "#!/bin/sh\n";
        fs::permissions(dir / name, perms);
    }
    test::TempDir folder;
    fs::path dir = folder.path();
    // Uses `dir`, which in turn uses `folder`, so the three members must keep this order.
    test::ScopedEnv path_{"PATH", dir.string()};
};

}  // namespace

// Members that do not apply are left out, not written as null or empty: the stdio entry has no
// "url" or "env", and the http ones have no "command" or "args". Comparing text also fixes the
// order of the members.
TEST(McpCatalogue, SerialisesEntriesWithoutEmptyMembers) {
    auto catalogue = list_mcp_servers();
    ASSERT_EQ(catalogue.size(), 10u);
    EXPECT_EQ(json::compact(to_json(catalogue[0])),
              R"({"id":"filesystem","label":"Filesystem","category":"Developer","transport":{"type":"stdio"},)"
              R"("command":"npx","args":["-y","@modelcontextprotocol/server-filesystem","${HARLIX_FS_ROOT}"],)"
              R"("defaultEnabled":true,"risk":"low","scope":"workspace","status":"ready"})");
    EXPECT_EQ(
        json::compact(to_json(catalogue[9])),
        R"({"id":"context7","label":"Context7","category":"AI","transport":{"type":"http"},)"
        R"("url":"https://mcp.context7.com/mcp","defaultEnabled":false,"risk":"low","scope":"external","status":"ready"})");
    EXPECT_EQ(
        json::compact(to_json(catalogue[7])),
        R"({"id":"slack","label":"Slack","category":"Communication","transport":{"type":"http"},)"
        R"("url":"https://mcp.slack.com/mcp","env":{"SLACK_BOT_TOKEN":"${SLACK_TOKEN}","SLACK_TEAM_ID":"${SLACK_TEAM_ID}"},)"
        R"("requiredSecrets":["SLACK_TOKEN","SLACK_TEAM_ID"],"defaultEnabled":true,"risk":"medium","scope":"external","status":"ready"})");
}

// An empty selection means the eight default servers out of ten. Any other selection is taken
// literally: repeats count once, unknown ids are ignored, and "GitHub" in the wrong case selects
// nothing at all instead of the defaults.
TEST(McpCatalogue, SelectsByExactIdInCatalogueOrder) {
    auto catalogue = list_mcp_servers();
    const std::vector<std::string> defaults{"filesystem", "git",    "github",          "blender",
                                            "figma",      "unreal", "chrome-devtools", "slack"};
    EXPECT_EQ(ids(catalogue, {}), defaults);
    EXPECT_EQ(ids(catalogue, {"notion", "nope", "notion"}), (std::vector<std::string>{"notion"}));
    EXPECT_EQ(ids(catalogue, {"GitHub"}), std::vector<std::string>{});
    EXPECT_EQ(ids(catalogue, {"slack", "git"}), (std::vector<std::string>{"git", "slack"}));
}

TEST_F(McpReadinessTest, WorkspaceCommandsAndSecrets) {
    // With python present, blender is ready, while git fails on npx, which exists here but lacks
    // the execute bit.
    put_program("python");
    put_program("npx", fs::perms::owner_read | fs::perms::owner_write);  // not executable: not found
    // The filesystem server lacks both an approved folder and npx, yet it reports only the folder:
    // that check comes first and ends the matter. Missing secrets, in contrast, are all listed,
    // one reason each.
    EXPECT_EQ(
        readiness_json(check_mcp_readiness({"filesystem", "git", "blender", "slack"}, Workspace::not_approved)),
        R"j([{"id":"filesystem","status":"unavailable","reasons":["workspace folder not approved (Settings → Provider → Workspace folder)"]},)j"
        R"({"id":"git","status":"unavailable","reasons":["command not found on PATH: npx"]},)"
        R"({"id":"blender","status":"ready","reasons":[]},)"
        R"({"id":"slack","status":"missing_secret","reasons":["missing secret: SLACK_TOKEN","missing secret: SLACK_TEAM_ID"]}])");

    // The same file, now executable. Together with the approved folder this turns the filesystem
    // server ready.
    put_program("npx");
    ASSERT_TRUE(config::write_secret("SLACK_TOKEN", ""));  // an empty value counts as present
    EXPECT_EQ(readiness_json(check_mcp_readiness({"filesystem", "slack"}, Workspace::approved)),
              R"([{"id":"filesystem","status":"ready","reasons":[]},)"
              R"({"id":"slack","status":"missing_secret","reasons":["missing secret: SLACK_TEAM_ID"]}])");
    ASSERT_TRUE(config::write_secret("SLACK_TEAM_ID", "T1"));
    // Entry 7 is slack. It does not work on the workspace, so a folder that is not approved does
    // not hold it back.
    EXPECT_EQ(mcp_server_readiness(list_mcp_servers()[7], Workspace::not_approved).status, McpReadinessStatus::ready);
    // The credential store is the real one and outlasts the test. Secrets left behind would make
    // slack ready in the first check of the next run.
    for (const char* name : {"SLACK_TOKEN", "SLACK_TEAM_ID"}) EXPECT_TRUE(config::delete_secret(name));
}

TEST_F(McpReadinessTest, NeverSearchesTheCurrentFolder) {
    // The current folder belongs to the whole process, so it is saved here and put back at the end
    // for the tests that follow.
    auto cwd = fs::current_path();
    fs::current_path(dir);
    put_program("npx");
    ::setenv("PATH", ".:", 1);
    // The PATH ".:" names the current folder twice, once as a dot and once as an empty entry,
    // which shells read the same way. An executable npx lies there, and neither entry may find it.
    EXPECT_FALSE(command_on_path("npx"));
    fs::current_path(cwd);
}

// The baseline check returns problems only, so a ready filesystem server gives an empty list. It
// is also empty when the selection leaves that server out, whatever git and github lack. An empty
// selection stands for the defaults, which include it.
TEST_F(McpReadinessTest, BaselineChecksOnlyAnEnabledFilesystem) {
    EXPECT_EQ(readiness_json(check_baseline_mcp({"git", "github"}, Workspace::not_approved)), "[]");
    EXPECT_EQ(
        readiness_json(check_baseline_mcp({}, Workspace::not_approved)),
        R"j([{"id":"filesystem","status":"unavailable","reasons":["workspace folder not approved (Settings → Provider → Workspace folder)"]}])j");
    EXPECT_EQ(readiness_json(check_baseline_mcp({}, Workspace::approved)),
              R"([{"id":"filesystem","status":"unavailable","reasons":["command not found on PATH: npx"]}])");
    put_program("npx");
    EXPECT_EQ(readiness_json(check_baseline_mcp({"filesystem"}, Workspace::approved)), "[]");
}

TEST(McpLoopbackReadiness, AServerOnThisMachineIsReadyOnlyWhileSomethingListens) {
    test::FakeServer listening;
    // The entry names no command and no secrets, so whether something listens at its address is
    // all that decides its readiness.
    auto spec_at = [](const std::string& base) {
        return McpServerSpec{
            .id = "local", .label = "Local", .category = "test", .transport = McpTransport::http, .url = base + "/mcp"};
    };
    EXPECT_EQ(readiness_json({mcp_server_readiness(spec_at(listening.base_url()), Workspace::approved)}),
              R"([{"id":"local","status":"ready","reasons":[]}])");

    std::string closed = test::closed_base_url();
    auto authority = closed.substr(std::string("http://").size());
    EXPECT_EQ(readiness_json({mcp_server_readiness(spec_at(closed), Workspace::approved)}),
              R"([{"id":"local","status":"unavailable","reasons":["nothing is listening at )" + authority + R"("]}])");
    EXPECT_EQ(listening.hits("/mcp"), 0) << "the probe only connects; it sends no request";
}

TEST(McpLoopbackReadiness, OnlyPlainHttpOnThisMachineIsProbed) {
    struct Case {
        const char* url;
        std::optional<std::uint16_t> port;
    };
    for (const auto& [url, port] : std::vector<Case>{{"http://127.0.0.1:5678/mcp", 5678},
                                                     {"http://localhost:8080", 8080},
                                                     {"http://127.0.0.1/mcp", 80},
                                                     {"https://127.0.0.1:5678/mcp", std::nullopt},
                                                     {"http://127.0.0.2:5678/mcp", std::nullopt},
                                                     {"http://127.0.0.1.example.com/mcp", std::nullopt},
                                                     {"http://127.0.0.1:99999/mcp", std::nullopt},
                                                     {"http://127.0.0.1:56x/mcp", std::nullopt},
                                                     {"https://mcp.slack.com/mcp", std::nullopt}}) {
        auto address = loopback_address(url);
        // An empty optional stands for an address that is not probed. The URL is added to the
        // message because all cases share this one line.
        EXPECT_EQ(address ? std::optional(address->port) : std::nullopt, port) << url;
    }
}
