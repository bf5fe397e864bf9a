// The six commands driven end to end through the headless host, with sign-in against a
// gnome-keyring of the host's own (a private session bus), so that no other test's
// credentials meet these.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/settings.hpp"
#include "platform/files.hpp"
#include "support/fake_server.hpp"
#include "support/host_process.hpp"
#include "support/private_keyring.hpp"
#include "support/temp_home.hpp"

using namespace meshlo;
namespace fs = std::filesystem;

namespace {

// gtest builds a fresh fixture for each test, so a test gets its own fake server and its own home
// folder. Members are initialised in the order they are declared, and home, file and env all read
// temp_home; it has to stay above them.
class HostAiCommands : public ::testing::Test {
protected:
    // The address comes from the running fake server, so the flags are built on demand rather than
    // kept as a constant. The second flag lets the host accept that address although it is not
    // https.
    std::vector<std::string> host_flags() const { return {"--api-base", api.base_url(), "--allow-http"}; }

    // env is read at the moment of this call. A test that adds a variable, as the sign-in test
    // does with MESHLO_LOG, must do it before asking for the host.
    std::unique_ptr<test::HostProcess> host_with_private_keyring() const {
        return test::host_with_private_keyring(host_flags(), env);
    }

    // May be called again while a host is running. The tests count on the newest reply being the
    // one served to the next sign-in.
    void reply_to_login(int status, std::string body) {
        api.on("POST", "/meshlo/auth/login", test::FakeReply(status, std::move(body)));
    }

    test::FakeServer api;
    test::TempHome temp_home;
    fs::path home = temp_home.dir();
    fs::path file = temp_home.config() / "Harlix Meshlo V2" / "settings.json";
    std::map<std::string, std::string> env = temp_home.env({{"XDG_RUNTIME_DIR", temp_home.runtime_dir().string()}});
};

// The check does not stop the test: an answer without "ok" is printed in full and a default value
// is returned, so the comparisons that follow fail on their own terms instead of ending the run
// here.
json::Value ok_of(const json::Value& answer) {
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    return answer.value("ok", json::Value());
}

}  // namespace

TEST_F(HostAiCommands, CataloguesAndEndpointCheck) {
    test::HostProcess host(host_flags(), env);
    auto presets = ok_of(host.call("list_ai_provider_presets"));
    // Fatal on purpose, because the lines below index rows 0 and 9.
    ASSERT_EQ(presets.size(), 10u);
    EXPECT_EQ(presets[0]["id"], "openrouter");
    EXPECT_EQ(presets[9]["id"], "llama_cpp");

    auto profiles = ok_of(host.call("list_ai_connection_profiles"));
    ASSERT_EQ(profiles.size(), 1u);
    // The managed relay is not a fixed address: it is the configured API base plus a path, so here
    // it points at the fake server.
    EXPECT_EQ(profiles[0]["baseUrl"], api.base_url() + "/api/v1/meshlo/hermes/openai/v1");
    EXPECT_EQ(profiles[0]["secretName"], "HARLIX_AGENT_TOKEN");

    // Leading space and capitals are tolerated and nothing has to follow the scheme. Success
    // carries a null, so the test asks for the key itself as well as for its value.
    auto accepted = host.call("validate_local_ai_endpoint", {{"baseUrl", " HTTP://"}});
    EXPECT_TRUE(accepted.contains("ok") && accepted["ok"].is_null()) << accepted.dump();
    const char* refused = "Local/custom AI needs a valid http:// or https:// base URL.";
    EXPECT_EQ(host.call("validate_local_ai_endpoint", {{"baseUrl", "localhost:11434"}})["err"], refused);
    EXPECT_EQ(host.call("validate_local_ai_endpoint", {{"baseUrl", "ws://h"}})["err"], refused);
    // A missing or wrongly typed argument is reported with the "invalid args" wording, which names
    // the argument and the command. The refusal text above is kept for strings that were read but
    // are not acceptable.
    EXPECT_EQ(host.call("validate_local_ai_endpoint", json::Value::object())["err"],
              "invalid args `baseUrl` for command `validate_local_ai_endpoint`: command validate_local_ai_endpoint "
              "missing required key baseUrl");
    EXPECT_EQ(host.call("validate_local_ai_endpoint", {{"baseUrl", 5}})["err"],
              "invalid args `baseUrl` for command `validate_local_ai_endpoint`: invalid type: integer `5`, expected a "
              "string");
    EXPECT_EQ(host.finish(), 0);
    // Neither the two lists nor the endpoint check may touch the network. The count is taken after
    // the host has ended, when no request can still be on its way.
    EXPECT_TRUE(api.requests().empty());
}

TEST_F(HostAiCommands, ApiHealthCheck) {
    api.on("GET", "/health", test::FakeReply(503, "maintenance"));
    test::HostProcess host(host_flags(), env);
    // A server that answers 503 still counts as not reachable. The command itself succeeds and
    // reports the trouble inside "ok"; comparing the whole object makes an added or dropped key
    // fail too.
    EXPECT_EQ(ok_of(host.call("check_harlix_api_connection")),
              (json::Value{{"reachable", false},
                           {"baseUrl", api.base_url()},
                           {"healthUrl", api.base_url() + "/health"},
                           {"lastError", "HTTP 503 Service Unavailable"},
                           {"userFacingMessage", "Harlix API is reachable but did not return a healthy response."},
                           {"nextAction", "retry_api_check"}}));
    EXPECT_EQ(host.finish(), 0);
}

TEST_F(HostAiCommands, HealthCheckAndSignInSendOnlyTheStandardHeaders) {
    api.on("GET", "/health", test::FakeReply(425));
    // With an empty body the login error falls back to the status text. A body that is not empty
    // is quoted instead, as the refusal cases further down show.
    reply_to_login(401, "");
    test::HostProcess host(host_flags(), env);
    EXPECT_EQ(ok_of(host.call("check_harlix_api_connection"))["lastError"], "HTTP 425 Too Early");
    EXPECT_EQ(host.call("login_harlix_account", {{"email", "a@b.test"}, {"password", "pw"}})["err"],
              "Harlix login failed: 401 Unauthorized");
    EXPECT_EQ(host.finish(), 0);
    auto requests = api.requests();
    // Without this count the loop below could pass by running over an empty list.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(r.headers.at("accept"), "*/*");
        EXPECT_FALSE(r.has_header("accept-encoding"));
        EXPECT_FALSE(r.has_header("user-agent"));
        EXPECT_FALSE(r.has_header("authorization"));
    }
}

TEST_F(HostAiCommands, HealthCheckThatCannotBePrepared) {
    auto flags = host_flags();
    // A certificate file that does not exist makes building the client fail, so the check ends
    // before any request is sent. It must still answer with a status under "ok" and not with an
    // "err".
    flags.insert(flags.end(), {"--ca-file", (home / "no-such-ca.pem").string()});
    test::HostProcess host(flags, env);
    auto status = ok_of(host.call("check_harlix_api_connection"));
    EXPECT_EQ(status["reachable"], false);
    EXPECT_EQ(status["userFacingMessage"], "Harlix API health check could not be prepared.");
    EXPECT_EQ(status["nextAction"], "retry_api_check");
    EXPECT_TRUE(status["lastError"].get<std::string>().starts_with("error building the HTTP client")) << status;
    EXPECT_EQ(host.finish(), 0);
    EXPECT_TRUE(api.requests().empty());
}

TEST_F(HostAiCommands, SignInStoresTheTokensAndSelectsTheManagedConnection) {
    // The most talkative log makes the search for secrets at the end of this test meaningful. It
    // has to be set before the host starts.
    env["MESHLO_LOG"] = "debug";
    auto host = host_with_private_keyring();
    // Starting from byok proves that sign-in switches the mode itself. The theme is there to show
    // that a setting unrelated to the connection survives that change.
    auto byok = host->call("update_settings", {{"next", {{"aiConnectionMode", "byok"}, {"theme", "light"}}}});
    ASSERT_TRUE(byok.contains("ok")) << byok.dump() << host->stderr_text();
    auto before = ok_of(host->call("get_ai_connection_status"));
    EXPECT_EQ(before["mode"], "byok");
    EXPECT_EQ(before["ready"], false);

    reply_to_login(200, R"({"user":{"email":"ann@example.test"},"accessToken":"sess-1","refreshToken":"ref-1",)"
                        R"("agentToken":"agent-1","agentTokenExpiresAt":"2026-12-17T00:00:00Z"})");
    auto answer = host->call("login_harlix_account", {{"email", " ann@example.test "}, {"password", "pw"}});
    // The reply names neither a relay nor aliases, so both are filled in: the relay below the
    // configured API, and a list holding the one default alias.
    EXPECT_EQ(ok_of(answer), (json::Value{{"email", "ann@example.test"},
                                          {"baseUrl", api.base_url() + "/api/v1/meshlo/hermes/openai/v1"},
                                          {"agentTokenExpiresAt", "2026-12-17T00:00:00Z"},
                                          {"allowedAliases", {"harlix/drel-default"}}}))
        << host->stderr_text();
    for (const char* name : {"HARLIX_SESSION_TOKEN", "HARLIX_REFRESH_TOKEN", "HARLIX_AGENT_TOKEN"})
        EXPECT_EQ(host->call("has_secret", {{"name", name}})["ok"], true) << name;

    auto status = ok_of(host->call("get_ai_connection_status"));
    EXPECT_EQ(status["mode"], "harlix_managed");
    EXPECT_EQ(status["ready"], true);
    EXPECT_EQ(status["nextAction"], "start_drel");
    EXPECT_EQ(status["acknowledgedUnavailable"], false);
    // Optional fields without a value are left out of the status rather than sent as null.
    EXPECT_FALSE(status.contains("lastError"));
    EXPECT_FALSE(status.contains("lastValidatedAt"));

    // A second sign-in without a refresh token leaves the first one in place; its plain-http
    // relay is stored as sent, with a warning.
    reply_to_login(200,
                   R"({"user":{},"accessToken":"sess-2","agentToken":"agent-2","baseUrl":"http://relay.test/v1"})");
    EXPECT_EQ(ok_of(host->call("login_harlix_account", {{"email", "ann@example.test"}, {"password", "pw"}}))["baseUrl"],
              "http://relay.test/v1");
    EXPECT_EQ(host->call("has_secret", {{"name", "HARLIX_REFRESH_TOKEN"}})["ok"], true);
    // The host must have ended before its log and the settings file are examined, so that both are
    // complete.
    EXPECT_EQ(host->finish(), 0) << host->stderr_text();
    EXPECT_NE(host->stderr_text().find("agent relay address that is not https"), std::string::npos)
        << host->stderr_text();

    // Reading the file from disk shows that sign-in was saved and not just held in the host's
    // memory. The address expected below is the relay of the second sign-in, which replaced the
    // first.
    auto saved = platform::read_file(file);
    ASSERT_TRUE(saved);
    auto settings = config::read_settings_file(*saved);
    // Guards the dereferences below.
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->aiConnectionMode, "harlix_managed");
    EXPECT_EQ(settings->aiConnectionProvider, "harlix-managed");
    EXPECT_EQ(settings->aiConnectionLabel, "Drel Default");
    EXPECT_EQ(settings->aiConnectionModelAlias, "harlix/drel-default");
    EXPECT_EQ(settings->aiConnectionBaseUrl, "http://relay.test/v1");
    EXPECT_EQ(settings->aiConnectionSecretName, "HARLIX_AGENT_TOKEN");
    EXPECT_FALSE(settings->aiConnectionAcknowledgedUnavailable);
    EXPECT_EQ(settings->theme, "light");

    // The password and the tokens never reach the host's output.
    for (const char* secret : {"\"pw\"", "sess-1", "ref-1", "agent-1", "sess-2", "agent-2"})
        EXPECT_EQ(host->stderr_text().find(secret), std::string::npos) << secret;
}

TEST_F(HostAiCommands, SignInRefusalsLeaveEverythingAsItWas) {
    auto host = host_with_private_keyring();
    // Where the arguments alone are refused, the status and body columns play no part; the 200
    // there only shows that a willing server would not have helped.
    struct Case {
        const char* name;
        json::Value args;
        int status;
        const char* body;
        const char* message;
    } cases[] = {
        {"missing password",
         {{"email", "ann@example.test"}},
         200,
         "",
         "invalid args `password` for command `login_harlix_account`: command login_harlix_account missing required "
         "key password"},
        {"null email",
         {{"email", nullptr}, {"password", "pw"}},
         200,
         "",
         "invalid args `email` for command `login_harlix_account`: invalid type: null, expected a string"},
        {"empty email", {{"email", ""}, {"password", "pw"}}, 200, "", "Email and password are required."},
        {"blank password",
         {{"email", "ann@example.test"}, {"password", "   "}},
         200,
         "",
         "Email and password are required."},
        {"401 with a JSON body",
         {{"email", "a@b.test"}, {"password", "pw"}},
         401,
         R"({"error":"invalid"})",
         R"(Harlix login failed: {"error":"invalid"})"},
        {"malformed 2xx",
         {{"email", "a@b.test"}, {"password", "pw"}},
         200,
         R"({"user":{},"accessToken":"s"})",
         "parse meshlo login response"},
        {"blank agent token",
         {{"email", "a@b.test"}, {"password", "pw"}},
         200,
         R"({"user":{},"accessToken":"s","agentToken":""})",
         "parse meshlo login response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply_to_login(c.status, c.body);
        EXPECT_EQ(host->call("login_harlix_account", c.args)["err"], c.message);
    }
    // Four of the seven cases fail on their arguments, so three sign-ins reach the server: the
    // 401, the malformed reply and the blank agent token.
    EXPECT_EQ(api.requests().size(), 3u) << "blank credentials are never sent";
    // Two of the replies did carry an access token. It must not be stored, so a reply has to be
    // accepted as a whole before its first token is kept.
    for (const char* name : {"HARLIX_SESSION_TOKEN", "HARLIX_REFRESH_TOKEN", "HARLIX_AGENT_TOKEN"})
        EXPECT_EQ(host->call("has_secret", {{"name", name}})["ok"], false) << name;
    EXPECT_EQ(ok_of(host->call("get_ai_connection_status"))["nextAction"], "connect_harlix_account");
    EXPECT_EQ(host->finish(), 0);
    // Failed sign-ins and status queries must not create a settings file as a side effect.
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(HostAiCommands, WithoutSecretServiceSignInFailsAndNothingIsSignedIn) {
    // Points the session bus at a socket that does not exist, so the secret service cannot be
    // reached. This test therefore starts the host directly and not through the private keyring
    // helper.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home / "no-bus").string();
    test::HostProcess host(host_flags(), env);
    reply_to_login(200, R"({"user":{},"accessToken":"sess-without-bus","agentToken":"agent-without-bus"})");
    // The server accepted the sign-in; the failure comes from storing the token. The connection
    // settings must not be saved in that case, or the host would look signed in without a token.
    EXPECT_EQ(host.call("login_harlix_account", {{"email", "a@b.test"}, {"password", "pw"}})["err"],
              "store Harlix session token");
    auto status = ok_of(host.call("get_ai_connection_status"));
    EXPECT_EQ(status["ready"], false);
    EXPECT_EQ(status["nextAction"], "connect_harlix_account");
    EXPECT_EQ(host.finish(), 0);
    EXPECT_FALSE(fs::exists(file));
    // No fallback store: the token is written nowhere below the home folder.
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        if (!entry.is_regular_file()) continue;
        auto bytes = platform::read_file(entry.path());
        // A file that cannot be read fails the test, since skipping it would leave open whether
        // the token is inside.
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->find("sess-without-bus"), std::string::npos) << entry.path();
    }
}
