// How the connection fields of the settings resolve, per mode.
#include <gtest/gtest.h>

#include "ai_connection/ai_connection.hpp"
#include "base/endpoints.hpp"

using namespace meshlo;
using namespace meshlo::ai_connection;

TEST(ConnectionMode, ParsesTrimmedAsciiLowerCasedWordsAndDefaultsToManaged) {
    struct Case {
        const char* text;
        AiConnectionMode mode;
    } cases[] = {
        {"byok", AiConnectionMode::byok},
        {" \u00a0BYOK\t", AiConnectionMode::byok},
        {"local", AiConnectionMode::local_custom},
        {"Custom", AiConnectionMode::local_custom},
        {"LOCAL_CUSTOM", AiConnectionMode::local_custom},
        {"local-custom", AiConnectionMode::managed},
        {"", AiConnectionMode::managed},
        {"harlix_managed", AiConnectionMode::managed},
        {"something", AiConnectionMode::managed},
        {"b\u0130ok", AiConnectionMode::managed},  // only A-Z are lower-cased
    };
    // The quotes in the message make blanks and an empty text visible.
    for (const auto& c : cases) EXPECT_EQ(parse_ai_connection_mode(c.text), c.mode) << '"' << c.text << '"';
}

TEST(ConnectionMode, HttpBaseUrlNeedsOnlyTheScheme) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"http://", true},          {"  HTTPS://host:1/v1 ", true}, {"https://", true},    {"", false},
        {"localhost:11434", false}, {"ftp://host", false},          {"http:/host", false}, {"xhttp://host", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_http_base_url(c.text), c.ok) << '"' << c.text << '"';
}

// Only the value is trimmed. When nothing is left of it, the default comes back untouched, with
// its own spaces.
TEST(ConnectionMode, TrimmedOrDefaultKeepsTheDefaultAsGiven) {
    EXPECT_EQ(trimmed_or_default("  x  ", "d"), "x");
    EXPECT_EQ(trimmed_or_default(" \n ", " d "), " d ");
}

namespace {

// Starts from the default settings and overwrites the five connection fields that resolution is
// tested on. An omitted argument becomes an empty string, which stands for a field the user left
// blank.
config::Settings with(const char* mode, const char* provider = "", const char* model = "", const char* base = "",
                      const char* secret = "") {
    config::Settings s = config::default_settings();
    s.aiConnectionMode = mode;
    s.aiConnectionProvider = provider;
    s.aiConnectionModelAlias = model;
    s.aiConnectionBaseUrl = base;
    s.aiConnectionSecretName = secret;
    return s;
}

struct ResolveCase {
    const char* name;
    config::Settings settings;
    ResolvedAiConnection expected;
};

}  // namespace

TEST(ResolveAiConnection, EachModeFillsItsDefaults) {
    // The managed relay follows the API base, so the base has to be set before the cases are
    // resolved.
    Endpoints e = endpoints();
    e.api_base = "https://api.example.test";
    set_endpoints(e);
    const std::string relay = "https://api.example.test/api/v1/meshlo/hermes/openai/v1";
    // Remote hosts are chosen by the build, so their addresses are taken from the preset and not
    // spelled out. The relay above is written in full, to test how it is put together.
    const std::string openai_base = find_ai_provider_preset("openai")->defaultBaseUrl;
    // Managed always resolves to the provider "openai", whatever the settings say. Under byok an
    // id without a preset leaves model and address empty, and HARLIX_LLM_API_KEY steps in wherever
    // no secret name is found; for "ollama" that happens although its preset fills the other two
    // fields. Only the provider "local" lifts the need for a key there.
    const ResolveCase cases[] = {
        {"managed, blank fields",
         with("harlix_managed"),
         {"openai", "harlix/drel-default", relay, "HARLIX_AGENT_TOKEN", true}},
        {"managed keeps the user's own address",
         with("", "ignored", " m ", " http://own/v1 ", " S "),
         {"openai", "m", "http://own/v1", "S", true}},
        {"local, blank fields", with("local"), {"local", "llama3.1", "http://localhost:11434/v1", std::nullopt, false}},
        {"local, blank secret name",
         with("custom", "", "", "", "  "),
         {"local", "llama3.1", "http://localhost:11434/v1", std::nullopt, false}},
        {"local, secret name trimmed",
         with("local_custom", "", "q", "http://h", " KEY "),
         {"local", "q", "http://h", "KEY", false}},
        {"byok, blank provider takes openrouter",
         with("byok"),
         {"openrouter", "openrouter/auto", find_ai_provider_preset("openrouter")->defaultBaseUrl, "OPENROUTER_API_KEY",
          true}},
        {"byok, settings win over the preset",
         with("byok", " openai ", "o3", "http://proxy", "MY_KEY"),
         {"openai", "o3", "http://proxy", "MY_KEY", true}},
        {"byok, preset by exact id",
         with("byok", "openai"),
         {"openai", "gpt-4.1", openai_base, "OPENAI_API_KEY", true}},
        {"byok, capitals match no preset", with("byok", "OpenAI"), {"OpenAI", "", "", "HARLIX_LLM_API_KEY", true}},
        {"byok, custom_openai", with("byok", "custom_openai"), {"custom_openai", "", "", "HARLIX_LLM_API_KEY", true}},
        {"byok, ollama still needs a key",
         with("byok", "ollama"),
         {"ollama", "llama3.1", "http://localhost:11434/v1", "HARLIX_LLM_API_KEY", true}},
        {"byok, local needs none", with("byok", "local"), {"local", "", "", "HARLIX_LLM_API_KEY", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = resolve_ai_connection(c.settings);
        EXPECT_EQ(r.provider, c.expected.provider);
        EXPECT_EQ(r.model, c.expected.model);
        EXPECT_EQ(r.baseUrl, c.expected.baseUrl);
        // An optional: in local mode a blank name gives nullopt, "no secret", which is not equal
        // to an empty name.
        EXPECT_EQ(r.secretName, c.expected.secretName);
        EXPECT_EQ(r.requiresApiKey, c.expected.requiresApiKey);
    }
}
