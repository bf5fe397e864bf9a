// The three project commands end to end through build/meshlo-host: a real sign-in stores
// the session token in a private gnome-keyring, the fake maker API and download server run
// on 127.0.0.1, and the package lands in the approved workspace.
#include <gtest/gtest.h>

#include "support/fake_server.hpp"
#include "support/private_keyring.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"
#include "sync_fixture.hpp"

namespace meshlo::project_sync {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;
using Value = nlohmann::json;

class HostProjects : public ::testing::Test {
protected:
    std::unique_ptr<test::HostProcess> start_host() {
        return test::host_with_private_keyring({"--api-base", api.base_url(), "--allow-http"}, env);
    }
    void sign_in(test::HostProcess& host, const std::string& token) {
        api.on(
            "POST", "/meshlo/auth/login",
            FakeReply(200, R"({"user":{"email":"a@b.test"},"accessToken":")" + token + R"(","agentToken":"agent-1"})"));
        auto login = host.call("login_harlix_account", {{"email", "a@b.test"}, {"password", "pw"}});
        ASSERT_TRUE(login.contains("ok")) << login.dump() << host.stderr_text();
        auto root = host.call("set_workspace_root", {{"path", sandbox.root().string()}});
        ASSERT_TRUE(root.contains("ok")) << root.dump();
    }
    void offer_package(const std::string& zip) {
        api.on("POST", "/api/v1/meshlo/projects/app-1/source-pull",
               FakeReply(
                   200,
                   R"({"status":"ready","app":{"id":"app-1","name":"Shop"},"source":{"status":"ready",)"
                   R"("label":"Ready","message":"ok","canPull":true},"sourcePackage":{"downloadUrl":")" +
                       api.base_url() +
                       R"(/dl/shop.zip?X-Signature=sig-secret-123","fileName":"shop.zip","contentType":)"
                       R"("application/zip","sizeBytes":99,"buildId":"b-1","expiresAt":"later","tokenScope":"src"}})"));
        api.on("GET", "/dl/shop.zip", FakeReply(200, zip, "application/zip"));
    }

    test::SyncSandbox sandbox;
    test::FakeServer api;
    test::TempHome home;
    std::map<std::string, std::string> env =
        home.env({{"XDG_RUNTIME_DIR", home.runtime_dir().string()}, {"MESHLO_LOG", "trace"}});
};

TEST_F(HostProjects, ListDryRunAndPullWithASignedInAccount) {
    auto host = start_host();
    EXPECT_EQ(host->call("list_meshlo_projects")["err"], "Sign in to Harlix before syncing projects.");
    auto before = host->call("dry_run_meshlo_project_source", {{"appId", "app-1"}, {"localRootPath", "proj"}});
    EXPECT_EQ(before["ok"]["message"], "Approve a workspace folder before pulling project source.") << before.dump();
    EXPECT_TRUE(api.requests().empty());

    sign_in(*host, "session-token-e2e");
    api.on("GET", "/api/v1/meshlo/projects",
           FakeReply(200, R"({"items":[{"app":{"id":"app-1","name":"Shop"},"source":{"status":"ready","label":"Ready",)"
                          R"("message":"ok","canPull":true}}],"limit":20,"offset":0})"));
    auto list = host->call("list_meshlo_projects");
    ASSERT_TRUE(list.contains("ok")) << list.dump();
    EXPECT_EQ(list["ok"]["items"][0]["app"]["publicPath"], nullptr);

    offer_package(test::build_zip({{"src/", ""}, {"src/app.ts", "new app"}, {"README.md", "readme"}}));
    test::write_file(sandbox.root() / "proj" / "README.md", "mine");
    const std::string dest = (sandbox.root() / "proj").string();

    auto dry = host->call("dry_run_meshlo_project_source",
                          {{"appId", " app-1 "}, {"localRootPath", "proj"}, {"overwriteConflicts", true}});
    EXPECT_EQ(
        dry["ok"],
        (Value{{"status", "conflict"},
               {"appId", "app-1"},
               {"buildId", "b-1"},
               {"localRootPath", dest},
               {"filesWritten", 0},
               {"conflicts", {"README.md"}},
               {"message", "Dry run found local file conflicts inside the approved workspace. No files were written."},
               {"logs",
                {"Downloaded shop.zip", "Package type application/zip (99 bytes)", "Inspected 2 source files.",
                 "No files were written."}}}))
        << dry.dump();
    auto stopped = host->call("pull_meshlo_project_source",
                              {{"appId", "app-1"}, {"localRootPath", "proj"}, {"overwriteConflicts", false}});
    EXPECT_EQ(stopped["ok"]["status"], "conflict") << stopped.dump();
    EXPECT_EQ(test::read_file(sandbox.root() / "proj" / "README.md"), "mine");

    auto pulled = host->call("pull_meshlo_project_source",
                             {{"appId", "app-1"}, {"localRootPath", "proj"}, {"overwriteConflicts", true}});
    EXPECT_EQ(pulled["ok"]["status"], "ready") << pulled.dump();
    EXPECT_EQ(pulled["ok"]["filesWritten"], 2);
    EXPECT_EQ(pulled["ok"]["conflicts"], Value::array());
    EXPECT_EQ(test::tree(sandbox.root() / "proj"),
              (std::map<std::string, std::string>{{"src/", ""}, {"src/app.ts", "new app"}, {"README.md", "readme"}}));

    for (const auto& r : api.requests()) {
        bool to_api = r.path.starts_with("/api/v1/");
        EXPECT_EQ(r.has_header("authorization") ? r.headers.at("authorization") : "",
                  to_api ? "Bearer session-token-e2e" : "")
            << r.path;
    }
    EXPECT_EQ(host->finish(), 0);
    std::string output = host->stderr_text();
    for (const auto& line : host->lines()) output += line.dump();
    for (const char* secret : {"session-token-e2e", "sig-secret-123", "/dl/shop.zip"})
        EXPECT_EQ(output.find(secret), std::string::npos) << secret;
    sandbox.expect_outside_untouched();
}

TEST_F(HostProjects, ArgumentsAreDecodedByName) {
    auto host = start_host();
    struct Case {
        const char* command;
        Value args;
        std::string error;
    };
    const Case cases[] = {
        {"pull_meshlo_project_source",
         {{"appId", "a"}, {"localRootPath", "p"}},
         "invalid args `overwriteConflicts` for command `pull_meshlo_project_source`: command "
         "pull_meshlo_project_source missing required key overwriteConflicts"},
        {"pull_meshlo_project_source", Value::object(),
         "invalid args `appId` for command `pull_meshlo_project_source`: command pull_meshlo_project_source missing "
         "required key appId"},
        {"dry_run_meshlo_project_source",
         {{"appId", nullptr}, {"localRootPath", "p"}},
         "invalid args `appId` for command `dry_run_meshlo_project_source`: invalid type: null, expected a string"},
        {"pull_meshlo_project_source",
         {{"appId", "a"}, {"localRootPath", "p"}, {"overwriteConflicts", "true"}},
         "invalid args `overwriteConflicts` for command `pull_meshlo_project_source`: invalid type: string \"true\", "
         "expected a boolean"},
        {"dry_run_meshlo_project_source",
         {{"appId", "a"}, {"localRootPath", 5}},
         "invalid args `localRootPath` for command `dry_run_meshlo_project_source`: invalid type: integer `5`, "
         "expected "
         "a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(host->call(c.command, c.args)["err"], c.error) << c.args.dump();
    auto blank = host->call("pull_meshlo_project_source",
                            {{"appId", "   "}, {"localRootPath", "p"}, {"overwriteConflicts", false}});
    EXPECT_EQ(blank["ok"]["message"], "Project id is required.");
    EXPECT_EQ(host->finish(), 0);
    EXPECT_TRUE(api.requests().empty());
}

TEST_F(HostProjects, PullsRunSideBySide) {
    auto host = start_host();
    sign_in(*host, "tok");
    std::vector<test::ZipEntry> entries;
    for (int i = 0; i < 50; ++i)
        entries.emplace_back("f" + std::to_string(i) + ".txt", std::string(1000, 'a' + i % 26));
    offer_package(test::build_zip(entries));
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(host->send(
            "pull_meshlo_project_source",
            {{"appId", "app-1"}, {"localRootPath", "proj" + std::to_string(i)}, {"overwriteConflicts", false}}));
    ids.push_back(host->send("dry_run_meshlo_project_source", {{"appId", "app-1"}, {"localRootPath", "proj0"}}));
    for (int i = 0; i < 4; ++i) {
        auto answer = host->answer(ids[i]);
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["ok"]["filesWritten"], 50) << answer->dump();
        EXPECT_EQ(test::tree(sandbox.root() / ("proj" + std::to_string(i))).size(), 50u);
    }
    EXPECT_TRUE(host->answer(ids[4]));
    EXPECT_EQ(host->finish(), 0);
}

}  // namespace
}  // namespace meshlo::project_sync
