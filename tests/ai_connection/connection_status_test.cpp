// The connection status for each mode, with and without the stored credentials.
#include <gtest/gtest.h>

#include <set>

#include "ai_connection/connection_status.hpp"
#include "base/endpoints.hpp"
#include "base/pattern.hpp"
#include "config/secrets.hpp"
#include "platform/secret_service.hpp"
#include "support/fake_server.hpp"

using namespace meshlo;
using namespace meshlo::ai_connection;

namespace {

// Answers every read of the listed names with a store failure.
class FailingReads final : public platform::SecretBackend {
public:
    // The wrapped store is the object's own and starts empty, so entries a test needs must be
    // written after this backend has been installed.
    explicit FailingReads(std::set<std::string> names) : names_(std::move(names)) {}
    std::expected<std::optional<std::string>, platform::SecretFailure> lookup(const std::string& service,
                                                                              const std::string& account) override {
        // Returns a failure, not an empty optional: the code under test has to cope with a store
        // that cannot answer, which is something other than an entry that does not exist.
        if (names_.contains(account)) return std::unexpected(platform::SecretFailure{true, "no Secret Service"});
        return inner_->lookup(service, account);
    }
    std::expected<void, platform::SecretFailure> store(const std::string& service, const std::string& account,
                                                       const std::string& label, const std::string& value) override {
        // Writes are passed on even for the listed names, so such an entry can exist and still be
        // unreadable.
        return inner_->store(service, account, label, value);
    }
    std::expected<void, platform::SecretFailure> clear(const std::string& service,
                                                       const std::string& account) override {
        return inner_->clear(service, account);
    }

private:
    std::set<std::string> names_;
    std::shared_ptr<platform::SecretBackend> inner_ = platform::make_memory_secret_backend();
};

// The API address and the secret backend are process-wide, so both are set before each test. The
// fixed address makes the relay URL in the expected texts predictable.
class ConnectionStatus : public ::testing::Test {
protected:
    void SetUp() override {
        Endpoints e = endpoints();
        e.api_base = "https://api.example.test";
        set_endpoints(e);
        platform::set_secret_backend(platform::make_memory_secret_backend());
    }
    void TearDown() override { platform::set_secret_backend(nullptr); }

    // The ASSERT ends this helper and not the calling test, and it compiles only in a function
    // that returns void.
    static void store(const char* name, const char* value) { ASSERT_TRUE(config::write_secret(name, value)); }

    // The mode is passed on exactly as given, so tests can hand in an empty one or one with blanks
    // and capitals.
    static config::Settings settings(const char* mode) {
        config::Settings s = config::default_settings();
        s.aiConnectionMode = mode;
        return s;
    }
};

// Comparing the compact text covers every field at once, including the order of the fields and
// those that are left out when unset.
std::string json_of(const AiConnectionStatus& s) { return json::compact(json::encode(s)); }

}  // namespace

// With neither token stored the status still names the relay, the model and the secret it would
// use; only the readiness and the advice to the user change.
TEST_F(ConnectionStatus, ManagedWithoutTokensNeedsSignIn) {
    auto s = settings("harlix_managed");
    EXPECT_EQ(
        json_of(build_ai_connection_status(s)),
        R"({"mode":"harlix_managed","provider":"harlix","label":"Harlix Agent Credits",)"
        R"("model":"harlix/drel-default","modelAlias":"harlix/drel-default",)"
        R"("baseUrl":"https://api.example.test/api/v1/meshlo/hermes/openai/v1","secretName":"HARLIX_AGENT_TOKEN",)"
        R"("hasRequiredSecret":false,"oauthConnected":false,"ready":false,)"
        R"("lastError":"Harlix Agent Credits need a Harlix account session or short-lived agent token.",)"
        R"("userFacingMessage":"Drel needs an AI connection. Sign in to Harlix or choose another connection mode.",)"
        R"("canStartDrel":false,"requiresUserAction":true,"nextAction":"connect_harlix_account",)"
        R"("endpointReachable":false,"acknowledgedUnavailable":false})");

    // Acknowledging the missing connection changes the message and the flag. It does not make the
    // connection ready, and the next action stays the sign-in.
    s.aiConnectionAcknowledgedUnavailable = true;
    auto acknowledged = build_ai_connection_status(s);
    EXPECT_EQ(acknowledged.userFacingMessage,
              "Harlix Agent Credits are selected, but Meshlo still needs Harlix sign-in before Drel can start.");
    EXPECT_TRUE(acknowledged.acknowledgedUnavailable);
    EXPECT_EQ(acknowledged.nextAction, "connect_harlix_account");
}

// What counts is that an entry exists, not what it holds: the second case stores an empty agent
// token and is ready all the same. With the session token alone, the status still shows the name
// of the agent token.
TEST_F(ConnectionStatus, ManagedIsReadyWithEitherTokenWhateverItsValue) {
    struct Case {
        const char* name;
        const char* agent;    // null: no entry
        const char* session;  // null: no entry
    } cases[] = {
        {"agent token", "a", nullptr}, {"empty agent token", "", nullptr}, {"session token only", nullptr, "s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh backend for each case, or the agent token of the first one would make the
        // session-only case pass by itself.
        platform::set_secret_backend(platform::make_memory_secret_backend());
        if (c.agent) store("HARLIX_AGENT_TOKEN", c.agent);
        if (c.session) store("HARLIX_SESSION_TOKEN", c.session);
        auto s = settings("harlix_managed");
        s.aiConnectionBaseUrl = "http://own.example/v1";  // the status still shows the relay
        s.aiConnectionAcknowledgedUnavailable = true;
        // All three cases expect the same text, so the status does not reveal which token was
        // found. `lastError` is missing from it because the connection is ready.
        EXPECT_EQ(json_of(build_ai_connection_status(s)),
                  R"({"mode":"harlix_managed","provider":"harlix","label":"Harlix Agent Credits",)"
                  R"("model":"harlix/drel-default","modelAlias":"harlix/drel-default",)"
                  R"("baseUrl":"https://api.example.test/api/v1/meshlo/hermes/openai/v1",)"
                  R"("secretName":"HARLIX_AGENT_TOKEN","hasRequiredSecret":true,"oauthConnected":true,"ready":true,)"
                  R"("userFacingMessage":"Harlix manages this connection. No provider key required.",)"
                  R"("canStartDrel":true,"requiresUserAction":false,"nextAction":"start_drel",)"
                  R"("endpointReachable":false,"acknowledgedUnavailable":true})");
    }
}

// The empty mode passed here is treated as the managed one, as the change brought by the session
// token shows.
TEST_F(ConnectionStatus, ManagedFallsBackToTheSessionTokenWhenTheAgentTokenCannotBeRead) {
    platform::set_secret_backend(std::make_shared<FailingReads>(std::set<std::string>{"HARLIX_AGENT_TOKEN"}));
    // No session token is stored yet, so a failed read must not be mistaken for a token that is
    // there.
    EXPECT_FALSE(build_ai_connection_status(settings("")).ready);
    // Goes to the same backend, which refuses reads of the agent token alone; the session token
    // can therefore be written and read back.
    store("HARLIX_SESSION_TOKEN", "s");
    EXPECT_TRUE(build_ai_connection_status(settings("")).ready);
}

// With every field empty a preset supplies provider, model and base URL, so only the key is
// missing; a known id such as "openai" does the same with its own key name. An id without a preset
// has to bring its own model and base URL, and its key is expected under HARLIX_LLM_API_KEY.
TEST_F(ConnectionStatus, ByokNeedsProviderModelBaseUrlAndTheNamedKey) {
    // Two rows look alike but differ. The id "local" is ready without a key once model and base
    // URL are given, while "ollama" has no such exemption and falls under the general key name.
    // The row with "OpenAI" shows that ids are matched with their case: its key is stored under
    // the expected name, yet it is not ready because no preset fills in the model.
    struct Case {
        const char* name;
        const char* provider;
        const char* model;
        const char* base;
        const char* stored_key;  // stored under `key_name` when not null
        const char* key_name;
        bool ready;
        const char* shown_secret;
    } cases[] = {
        {"preset, no key", "", "", "", nullptr, "", false, "OPENROUTER_API_KEY"},
        {"preset, key stored", "", "", "", "k", "OPENROUTER_API_KEY", true, "OPENROUTER_API_KEY"},
        {"empty key counts", "openai", "", "", "", "OPENAI_API_KEY", true, "OPENAI_API_KEY"},
        {"key under another name", "openai", "", "", "k", "HARLIX_LLM_API_KEY", false, "OPENAI_API_KEY"},
        {"capitals: no preset, no model", "OpenAI", "", "", "k", "HARLIX_LLM_API_KEY", false, "HARLIX_LLM_API_KEY"},
        {"custom_openai complete", "custom_openai", "m", "http://h/v1", "k", "HARLIX_LLM_API_KEY", true,
         "HARLIX_LLM_API_KEY"},
        {"local id needs no key", "local", "m", "http://h/v1", nullptr, "", true, "HARLIX_LLM_API_KEY"},
        {"local id still needs a model", "local", "", "http://h/v1", nullptr, "", false, "HARLIX_LLM_API_KEY"},
        {"ollama id needs a key", "ollama", "", "", nullptr, "", false, "HARLIX_LLM_API_KEY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::set_secret_backend(platform::make_memory_secret_backend());
        // Null stores nothing, whereas an empty text stores an empty entry, and that counts as a
        // key.
        if (c.stored_key) store(c.key_name, c.stored_key);
        // The mode is accepted with blanks around it and in capitals, and is reported back as
        // "byok".
        auto s = settings(" BYOK ");
        s.aiConnectionProvider = c.provider;
        s.aiConnectionModelAlias = c.model;
        s.aiConnectionBaseUrl = c.base;
        // Cleared so that the name of the key has to come from the provider and not from the
        // settings.
        s.aiConnectionSecretName = "";
        auto status = build_ai_connection_status(s);
        EXPECT_EQ(status.mode, "byok");
        EXPECT_EQ(status.label, "Connect my own provider");
        EXPECT_EQ(status.secretName, c.shown_secret);
        EXPECT_FALSE(status.modelAlias.has_value());
        EXPECT_FALSE(status.oauthConnected);
        EXPECT_EQ(status.ready, c.ready);
        // Readiness drives all the rest: Drel can start exactly when the connection is ready, and
        // the user has something to do exactly when it is not.
        EXPECT_EQ(status.canStartDrel, c.ready);
        EXPECT_EQ(status.requiresUserAction, !c.ready);
        if (c.ready) {
            EXPECT_EQ(status.userFacingMessage, "Your provider key is stored securely on this machine.");
            EXPECT_EQ(status.nextAction, "start_drel");
            EXPECT_FALSE(status.lastError.has_value());
        } else {
            EXPECT_EQ(status.userFacingMessage,
                      "Drel needs an AI connection. Add your provider key, model, and base URL.");
            EXPECT_EQ(status.lastError, "Drel needs a provider, model, base URL, and stored key for this connection.");
            EXPECT_EQ(status.nextAction, "add_provider_key");
        }
    }
}

// The status has no field of its own for a store that fails; the result is the same as for a key
// that was never stored.
TEST_F(ConnectionStatus, ByokKeyThatCannotBeReadCountsAsMissing) {
    store("OPENROUTER_API_KEY", "k");
    platform::set_secret_backend(std::make_shared<FailingReads>(std::set<std::string>{"OPENROUTER_API_KEY"}));
    auto status = build_ai_connection_status(settings("byok"));
    EXPECT_FALSE(status.hasRequiredSecret);
    EXPECT_FALSE(status.ready);
}

// The first half leaves model and base URL empty. The status then shows llama3.1 and the localhost
// address as suggestions, but is not ready, because such defaults do not count as set up.
TEST_F(ConnectionStatus, LocalCustomIsReadyOnlyWithItsOwnAddressAndModel) {
    auto s = settings("local");
    s.aiConnectionModelAlias = "";
    s.aiConnectionBaseUrl = "";
    // A name made of blanks means that no key is wanted. The name is then left out of the status,
    // and the required secret counts as present.
    s.aiConnectionSecretName = "   ";
    EXPECT_EQ(json_of(build_ai_connection_status(s)),
              R"({"mode":"local_custom","provider":"local","label":"Use local or custom AI","model":"llama3.1",)"
              R"("baseUrl":"http://localhost:11434/v1","hasRequiredSecret":true,"oauthConnected":false,"ready":false,)"
              R"("lastError":"Local/custom AI needs a valid OpenAI-compatible base URL and model.",)"
              R"("userFacingMessage":"Add a base URL and model for your local or custom AI endpoint.",)"
              R"("canStartDrel":false,"requiresUserAction":true,"nextAction":"configure_local_ai",)"
              R"("endpointReachable":false,"acknowledgedUnavailable":false})");

    // Set up and asked: the endpoint's model list answers.
    test::FakeServer server;
    server.on("GET", "/v1/models",
              test::FakeReply(200, R"({"object":"list","data":[{"id":"qwen"},{"id":"llama3.1"}]})"));
    s.aiConnectionModelAlias = "qwen";
    // The blanks around the address are dropped while its final slash is kept in the status. For
    // the check that slash must not be doubled: the server knows /v1/models, not /v1//models.
    s.aiConnectionBaseUrl = "  " + server.url("/v1/") + " ";
    // Trimmed as well: the key is stored below under the name without blanks and has to be found
    // there.
    s.aiConnectionSecretName = " LOCAL_KEY ";
    store("LOCAL_KEY", "local-key-1");
    s.aiConnectionAcknowledgedUnavailable = true;  // read by the managed status only
    auto status = build_ai_connection_status(s);
    ASSERT_TRUE(status.lastValidatedAt.has_value());
    // The time differs on every run, so its form is checked by a pattern. It is then cleared,
    // which lets the rest of the status be compared as exact text.
    EXPECT_TRUE(Pattern(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)").matches(*status.lastValidatedAt))
        << *status.lastValidatedAt;
    status.lastValidatedAt.reset();
    EXPECT_EQ(json_of(status),
              R"({"mode":"local_custom","provider":"local","label":"Use local or custom AI","model":"qwen",)"
              R"("baseUrl":")" +
                  server.url("/v1/") +
                  R"(","secretName":"LOCAL_KEY","hasRequiredSecret":true,)"
                  R"("oauthConnected":false,"ready":true,)"
                  R"("userFacingMessage":"Drel will use your local or custom OpenAI-compatible endpoint.",)"
                  R"("canStartDrel":true,"requiresUserAction":false,"nextAction":"start_drel",)"
                  R"("endpointReachable":true,"acknowledgedUnavailable":false,"models":["qwen","llama3.1"]})");
    // The stored key goes to the endpoint as a bearer token, so the name in the settings is really
    // looked up.
    EXPECT_EQ(server.last_request("/v1/models").header("authorization"), "Bearer local-key-1");

    s.aiConnectionBaseUrl = "localhost:8000/v1";
    EXPECT_FALSE(build_ai_connection_status(s).ready);
}

// Being set up and being reachable are separate here: a failed check leaves the connection ready
// and is reported through `lastError` and the user message.
TEST_F(ConnectionStatus, LocalCustomSaysWhatItsEndpointCheckFound) {
    test::FakeServer server;
    server.on("GET", "/v1/models", test::FakeReply(401, "{}"));
    // The 4 s delay exceeds the 2500 ms the check allows, so this address runs into the time
    // limit.
    server.on("GET", "/slow/models", test::FakeReply(200, "{}").delayed(std::chrono::seconds(4)));
    std::string closed = test::closed_base_url();
    struct Case {
        std::string base;
        std::string found;
    };
    // The three addresses stand for no listener, a listener that refuses the request, and one that
    // answers too late. Each gets its own wording with the full address that was asked, /models
    // included.
    for (const auto& [base, found] : std::vector<Case>{
             {closed + "/v1", "nothing answered at " + closed + "/v1/models"},
             {server.url("/v1"), server.url("/v1/models") + " refused the key (401 Unauthorized)"},
             {server.url("/slow"), "no answer from " + server.url("/slow/models") + " within 2500 ms"},
         }) {
        auto s = settings("local_custom");
        s.aiConnectionModelAlias = "qwen";
        s.aiConnectionBaseUrl = base;
        auto status = build_ai_connection_status(s);
        EXPECT_TRUE(status.ready) << "set up, whatever the check found";
        EXPECT_FALSE(status.endpointReachable) << base;
        // The time tells when the endpoint was last asked, so it is set after a failed check too.
        EXPECT_TRUE(status.lastValidatedAt.has_value()) << base;
        // Left unset, not an empty list, as no model list was received.
        EXPECT_FALSE(status.models.has_value()) << base;
        EXPECT_EQ(status.lastError, found);
        // The finding is built into the user message word for word, so changing its text changes
        // both fields.
        EXPECT_EQ(status.userFacingMessage, "Your local or custom endpoint is set up, but " + found +
                                                ". Start your AI server or check the base URL.");
    }
}
