// Sign-in against a real HTTP server on 127.0.0.1, with an in-memory credential store and
// a settings file in a temporary folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "ai_connection/account_login.hpp"
#include "base/endpoints.hpp"
#include "config/secrets.hpp"
#include "platform/files.hpp"
#include "platform/secret_service.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"

using namespace meshlo;
using namespace meshlo::ai_connection;
using namespace std::chrono_literals;

namespace {

// The email differs in case from the one the tests sign in with, which shows whose spelling ends
// up in the answer. The members `id` and `extra` are there to be ignored.
const char* const full_reply =
    R"({"user":{"email":"Ann@Example.test","id":7},"accessToken":"sess-1","refreshToken":"ref-1",)"
    R"("agentToken":"agent-1","agentTokenExpiresAt":"2026-12-16T10:00:00Z","allowedAliases":["a","b"],)"
    R"("baseUrl":"https://relay.example.test/v1","extra":{"ignored":true}})";

// Refuses every write of the listed names.
class FailingWrites final : public platform::SecretBackend {
public:
    // Wraps another backend instead of replacing it, so a test can read what was stored before the
    // refused write.
    FailingWrites(std::shared_ptr<platform::SecretBackend> inner, std::set<std::string> names)
        : inner_(std::move(inner)), names_(std::move(names)) {}
    std::expected<std::optional<std::string>, platform::SecretFailure> lookup(const std::string& service,
                                                                              const std::string& account) override {
        return inner_->lookup(service, account);
    }
    std::expected<void, platform::SecretFailure> store(const std::string& service, const std::string& account,
                                                       const std::string& label, const std::string& value) override {
        // The account name alone decides; the service is not looked at. A refused write never
        // reaches the inner store, so an older value under that name stays.
        if (names_.contains(account)) return std::unexpected(platform::SecretFailure{true, "store refused"});
        return inner_->store(service, account, label, value);
    }
    std::expected<void, platform::SecretFailure> clear(const std::string& service,
                                                       const std::string& account) override {
        return inner_->clear(service, account);
    }

private:
    std::shared_ptr<platform::SecretBackend> inner_;
    std::set<std::string> names_;
};

// Each test gets a new server, folder and settings store, as GoogleTest builds a fresh fixture
// object for every test. The endpoints and the secret backend are process-wide instead, so SetUp
// sets them again each time.
class AccountLogin : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake server speaks plain HTTP, which has to be allowed explicitly.
        point_api_at(api_.base_url(), true);
        // No settings file exists yet at this point, so the store starts out with the default
        // settings. Several tests rely on that when they compare against default_settings() to
        // show that nothing was changed.
        store_ = *config::load_settings_store_at(dir_ / "settings.json");
        platform::set_secret_backend(platform::make_memory_secret_backend());
    }
    // Takes the in-memory backend out of the process-wide slot, so its tokens are not left there
    // for whatever runs next.
    void TearDown() override { platform::set_secret_backend(nullptr); }

    // Starts from the current endpoints and changes two fields, so the remaining ones keep their
    // values.
    static void point_api_at(const std::string& base, bool allow_http) {
        Endpoints e = endpoints();
        e.api_base = base;
        e.allow_http = allow_http;
        set_endpoints(e);
    }

    // Calling this again replaces the earlier reply for the route. The tests that loop over cases
    // depend on that, as they use one server throughout.
    void reply(test::FakeReply r) { api_.on("POST", "/meshlo/auth/login", std::move(r)); }

    Result<HarlixLoginResponse> login(std::string_view email = "ann@example.test", const std::string& password = "pw",
                                      LoginTimeouts timeouts = {}) {
        return login_harlix_account(*store_, email, password, timeouts);
    }

    // The outer result is dereferenced without a check, so this is for backends whose reads
    // succeed. An empty optional means that there is no entry, which differs from an entry with an
    // empty value.
    static std::optional<std::string> secret(const char* name) { return *config::read_secret(name); }

    // Reads the bytes on disk, so a test can tell a saved change from one that is only in memory.
    std::string settings_file() const { return *platform::read_file(dir_ / "settings.json"); }

    test::FakeServer api_;
    test::TempDir folder_;
    // Must stay below `folder_`: members are initialized in the order of declaration, and this one
    // takes its path from the folder.
    std::filesystem::path dir_ = folder_.path();
    std::shared_ptr<config::SettingsStore> store_;
};

}  // namespace

// Starts from a connection of another kind, so that each field the sign-in has to switch holds a
// different value beforehand.
TEST_F(AccountLogin, FullReplyStoresTheTokensAndSwitchesToTheManagedConnection) {
    reply(test::FakeReply(200, full_reply));
    config::Settings before = store_->current();
    before.aiConnectionMode = "byok";
    before.aiConnectionProvider = "openai";
    before.aiConnectionAcknowledgedUnavailable = true;
    // Not part of the connection; it has to come through the sign-in unchanged.
    before.model = "older-model";
    ASSERT_TRUE(store_->save(before));

    auto answer = login();
    ASSERT_TRUE(answer) << answer.error().message();
    // The whole text is compared, so the answer handed back cannot contain a token without failing
    // here. The email is the one from the reply, capitals included, not the one typed.
    EXPECT_EQ(json::compact(json::encode(*answer)),
              R"({"email":"Ann@Example.test","baseUrl":"https://relay.example.test/v1",)"
              R"("agentTokenExpiresAt":"2026-12-16T10:00:00Z","allowedAliases":["a","b"]})");
    EXPECT_EQ(secret("HARLIX_SESSION_TOKEN"), "sess-1");
    EXPECT_EQ(secret("HARLIX_REFRESH_TOKEN"), "ref-1");
    EXPECT_EQ(secret("HARLIX_AGENT_TOKEN"), "agent-1");

    // Built from the earlier settings, so every field not named below is required to keep its
    // value.
    config::Settings expected = before;
    expected.aiConnectionMode = "harlix_managed";
    expected.aiConnectionProvider = "harlix-managed";
    expected.aiConnectionLabel = "Drel Default";
    expected.aiConnectionModelAlias = "harlix/drel-default";
    expected.aiConnectionBaseUrl = "https://relay.example.test/v1";
    expected.aiConnectionSecretName = "HARLIX_AGENT_TOKEN";
    expected.aiConnectionAcknowledgedUnavailable = false;
    // Memory and file are checked separately, because a save has to reach both.
    EXPECT_EQ(store_->current(), expected);
    EXPECT_EQ(settings_file(), config::settings_to_pretty_json(expected));
}

// The two credentials are treated differently: blanks around the email are dropped, while the
// password may legitimately begin or end with them and goes out untouched.
TEST_F(AccountLogin, SendsTrimmedEmailAndThePasswordAsGivenOnce) {
    reply(test::FakeReply(200, full_reply));
    // The email ends in U+3000, the ideographic space, so trimming has to know Unicode blanks and
    // not just ASCII ones. The password keeps two blanks on each side and two in the middle.
    ASSERT_TRUE(login(" \t ann@example.test \u3000", "  pass word  "));
    auto requests = api_.requests();
    // One request exactly: a repeated sign-in would show up here as a second entry.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/meshlo/auth/login");
    EXPECT_EQ(requests[0].body, R"({"email":"ann@example.test","password":"  pass word  "})");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(requests[0].headers.at("accept"), "*/*");
    EXPECT_FALSE(requests[0].has_header("authorization"));
    EXPECT_FALSE(requests[0].has_header("user-agent"));
}

// A password of blanks alone counts as missing, although one with blanks around other characters
// is sent as it is. U+00A0, the no-break space, is a blank here too.
TEST_F(AccountLogin, BlankCredentialsSendNothing) {
    struct Case {
        const char* email;
        const char* password;
    } cases[] = {{"", "pw"}, {" \n", "pw"}, {"ann@example.test", ""}, {"ann@example.test", " \u00a0 "}};
    for (const auto& c : cases) {
        auto answer = login(c.email, c.password);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message(), "Email and password are required.");
    }
    // The server has no reply set up in this test, but what matters is that it was not contacted
    // in any of the cases.
    EXPECT_TRUE(api_.requests().empty());
}

// An absent member and a null one lead to the same default. An empty value is not a missing one:
// an empty email, an empty alias list and a plain HTTP base URL are taken over as sent.
TEST_F(AccountLogin, MinimalReplyTakesTheDefaults) {
    // None of the replies below has a usable refresh token: it is absent, null or blank. In each
    // case the token from before must survive instead of being overwritten or removed.
    ASSERT_TRUE(config::write_secret("HARLIX_REFRESH_TOKEN", "older"));
    struct Case {
        const char* name;
        const char* body;
        const char* answer;
    } cases[] = {
        {"no optional members", R"({"user":{},"accessToken":"s","agentToken":"a"})",
         R"({"email":"ann@example.test","baseUrl":"RELAY","agentTokenExpiresAt":null,)"
         R"("allowedAliases":["harlix/drel-default"]})"},
        {"nulls",
         R"({"user":{"email":null},"accessToken":"s","refreshToken":null,"agentToken":"a",)"
         R"("agentTokenExpiresAt":null,"allowedAliases":null,"baseUrl":null})",
         R"({"email":"ann@example.test","baseUrl":"RELAY","agentTokenExpiresAt":null,)"
         R"("allowedAliases":["harlix/drel-default"]})"},
        {"blank refresh token, empty lists and texts kept",
         R"({"user":{"email":""},"accessToken":"s","refreshToken":"  ","agentToken":"a","allowedAliases":[],)"
         R"("baseUrl":"http://plain.example/v1"})",
         R"({"email":"","baseUrl":"http://plain.example/v1","agentTokenExpiresAt":null,"allowedAliases":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply(test::FakeReply(200, c.body));
        auto answer = login();
        ASSERT_TRUE(answer) << answer.error().message();
        std::string expected = c.answer;
        std::string relay = api_.base_url() + "/api/v1/meshlo/hermes/openai/v1";
        // The server's address is known only at run time, so the table holds the word RELAY and
        // the five letters are replaced here. The third case brings its own base URL, has no such
        // word and stays as written.
        if (auto at = expected.find("RELAY"); at != std::string::npos) expected.replace(at, 5, relay);
        EXPECT_EQ(json::compact(json::encode(*answer)), expected);
        // The settings must hold the same address as the answer, whether it came from the reply or
        // from the default.
        EXPECT_EQ(store_->current().aiConnectionBaseUrl, answer->baseUrl);
        EXPECT_EQ(secret("HARLIX_REFRESH_TOKEN"), "older");
    }
}

// The message shows the body when it has something to show, and the status code with its reason
// otherwise. JSON is not taken apart: the 401 case expects the raw text. A body of blanks alone
// counts as nothing to show, yet the blanks around " nope " are kept.
TEST_F(AccountLogin, FailureStatusesShowTheBodyOrTheStatus) {
    // Two cases sit on the edges of the 1 MiB cap. U+202E takes three bytes in UTF-8, so with
    // 1048573 letters the body is exactly 1048576 bytes and is still read; the message drops the
    // control and shows 1000 letters and an ellipsis. One byte more, 1048577, and the body is
    // ignored, leaving the 502 status. In the invalid UTF-8 case the two bad bytes each become one
    // U+FFFD.
    struct Case {
        const char* name;
        test::FakeReply reply;
        std::string message;
    } cases[] = {
        {"401 with a JSON body", test::FakeReply(401, R"({"message":"bad password"})"),
         R"(Harlix login failed: {"message":"bad password"})"},
        {"400 body verbatim, blanks kept", test::FakeReply(400, " nope \n", "text/plain"),
         "Harlix login failed:  nope \n"},
        {"401 empty body", test::FakeReply(401), "Harlix login failed: 401 Unauthorized"},
        {"blank body", test::FakeReply(500, " \r\n", "text/plain"), "Harlix login failed: 500 Internal Server Error"},
        {"unknown code", test::FakeReply(599), "Harlix login failed: 599 <unknown status code>"},
        {"invalid UTF-8 made valid", test::FakeReply(403, "bad \xff\xfe end", "text/plain"),
         "Harlix login failed: bad \xef\xbf\xbd\xef\xbf\xbd end"},
        {"redirect is not followed", test::FakeReply(307, "", "text/plain").header("Location", "/elsewhere"),
         "Harlix login failed: 307 Temporary Redirect"},
        {"a body of 1 MiB cut, its bidi controls dropped",
         test::FakeReply(401, "\u202E" + std::string((1 << 20) - 3, 'x'), "text/plain"),
         "Harlix login failed: " + std::string(1000, 'x') + "\u2026"},
        {"body over the cap counts as empty", test::FakeReply(502, std::string((1 << 20) + 1, 'x'), "text/plain"),
         "Harlix login failed: 502 Bad Gateway"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply(c.reply);
        auto answer = login();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message(), c.message);
    }
    // The redirect case names /elsewhere as its target; following it would send the request there
    // and leave that path in the list.
    for (const auto& r : api_.requests()) EXPECT_EQ(r.path, "/meshlo/auth/login");
    // Checked once after the loop, as nothing is reset between the cases: a write by one of them
    // would still be visible here.
    EXPECT_FALSE(secret("HARLIX_SESSION_TOKEN"));
    EXPECT_FALSE(secret("HARLIX_AGENT_TOKEN"));
    EXPECT_EQ(store_->current(), config::default_settings());
}

// One message covers every way a successful status can carry an unusable body: no JSON, a missing
// or wrongly typed member, a member given twice, text after the record, or a blank token. The
// access and agent tokens must not be blank, whereas a blank refresh token is accepted elsewhere
// in these tests.
TEST_F(AccountLogin, RepliesThatAreNotTheRecordStoreNothing) {
    const char* bodies[] = {
        "",
        "not json",
        "[]",
        R"({"accessToken":"s","agentToken":"a"})",
        R"({"user":{},"agentToken":"a"})",
        R"({"user":{},"accessToken":"s"})",
        R"({"user":{},"accessToken":5,"agentToken":"a"})",
        R"({"user":{"email":3},"accessToken":"s","agentToken":"a"})",
        R"({"user":{},"accessToken":"s","agentToken":"a","allowedAliases":[1]})",
        R"({"user":{},"accessToken":"s","accessToken":"t","agentToken":"a"})",
        R"({"user":{},"accessToken":"","agentToken":"a"})",
        R"({"user":{},"accessToken":"s","agentToken":" \t"})",
        R"({"user":{},"accessToken":"s","agentToken":"a"} trailing)",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        reply(test::FakeReply(200, body));
        auto answer = login();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message(), "parse meshlo login response");
    }
    // One byte over the 1 MiB cap. With a successful status there is no status text to fall back
    // on, so it ends in the same message as a body that does not parse.
    reply(test::FakeReply(200, std::string((1 << 20) + 1, ' ')));
    EXPECT_EQ(login().error().message(), "parse meshlo login response");

    // The replies with one good token matter here: the reply must be accepted as a whole before
    // its first token is stored.
    EXPECT_FALSE(secret("HARLIX_SESSION_TOKEN"));
    EXPECT_FALSE(secret("HARLIX_AGENT_TOKEN"));
    EXPECT_EQ(store_->current(), config::default_settings());
}

// Pins the order of the writes: session token, refresh token, agent token, then the settings. The
// two flags tell which of the earlier writes are expected to remain, as those before the refused
// one are not undone.
TEST_F(AccountLogin, StopsAtTheFirstFailedWrite) {
    struct Case {
        const char* refused;
        const char* message;
        bool session_stored, refresh_stored;
    } cases[] = {
        {"HARLIX_SESSION_TOKEN", "store Harlix session token", false, false},
        {"HARLIX_REFRESH_TOKEN", "store Harlix refresh token", true, false},
        {"HARLIX_AGENT_TOKEN", "store Harlix agent token", true, true},
    };
    reply(test::FakeReply(200, full_reply));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        // A new store for each case, or the tokens written by the case before would pass for ones
        // of this case.
        auto memory = platform::make_memory_secret_backend();
        platform::set_secret_backend(memory);
        // Has to be written before the wrapper goes in, since in the last case the wrapper refuses
        // this very name.
        ASSERT_TRUE(config::write_secret("HARLIX_AGENT_TOKEN", "old-agent"));
        platform::set_secret_backend(std::make_shared<FailingWrites>(memory, std::set<std::string>{c.refused}));

        auto answer = login();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message(), c.message);
        EXPECT_EQ(secret("HARLIX_SESSION_TOKEN").has_value(), c.session_stored);
        EXPECT_EQ(secret("HARLIX_REFRESH_TOKEN").has_value(), c.refresh_stored);
        // The old value holds in all three cases: the agent token is written last of the three, so
        // either its turn never comes or its own write is refused.
        EXPECT_EQ(secret("HARLIX_AGENT_TOKEN"), "old-agent");
        // The settings must not switch to a connection whose token could not be stored.
        EXPECT_EQ(store_->current(), config::default_settings());
    }
}

// Covers two ways of stalling: no reply at all, and headers followed by a body that does not come.
TEST_F(AccountLogin, ServerThatNeverAnswersFailsAtTheTimeOut) {
    reply(test::FakeReply(200, full_reply).delayed(20s));
    auto started = std::chrono::steady_clock::now();
    auto answer = login("ann@example.test", "pw", LoginTimeouts{1000, 1500});
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "meshlo login request failed");
    // The lower bound lies above the first limit of 1000 ms, so it is the second one, 1500 ms,
    // that ends the wait; 100 ms are left for timer tolerance. The upper bound is far below the
    // server's delay of 20 s.
    EXPECT_GE(took, 1400ms);
    EXPECT_LT(took, 6s);

    reply(test::FakeReply(200, full_reply).body_delayed(20s));  // headers, then a stalled body
    // The limit has to cover the body too. Success headers alone are not enough, because the
    // tokens are in the body.
    answer = login("ann@example.test", "pw", LoginTimeouts{1000, 1500});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "meshlo login request failed");
    EXPECT_FALSE(secret("HARLIX_SESSION_TOKEN"));
}

// The server is running and would answer with a full reply, so the failure comes from the address
// being plain HTTP. The empty request list shows that the password was not sent.
TEST_F(AccountLogin, PlainHttpIsRefusedOutsideTests) {
    point_api_at(api_.base_url(), false);
    reply(test::FakeReply(200, full_reply));
    auto answer = login();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "meshlo login request failed");
    EXPECT_TRUE(api_.requests().empty());
}

TEST_F(AccountLogin, FailedSettingsWriteKeepsTheTokensAndTheSwitchInMemory) {
    reply(test::FakeReply(200, full_reply));
    // A plain file takes the folder's place, so settings.json cannot be created beneath it. This
    // also works for a root user, whom missing write permission would not stop.
    std::filesystem::remove_all(dir_);
    { std::ofstream(dir_) << "a file where the settings folder was"; }
    auto answer = login();
    // Done before the first assertion, because a failing ASSERT leaves the test at once and would
    // skip it.
    std::filesystem::remove(dir_);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "write settings.json");
    // The tokens are stored before the settings are written and are not taken back when that
    // fails.
    EXPECT_EQ(secret("HARLIX_SESSION_TOKEN"), "sess-1");
    EXPECT_EQ(secret("HARLIX_AGENT_TOKEN"), "agent-1");
    // The store in memory has switched although the save reported an error, so the memory and the
    // disk may differ after this failure.
    EXPECT_EQ(store_->current().aiConnectionMode, "harlix_managed");
}
