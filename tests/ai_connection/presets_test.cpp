// The provider catalogue and the managed profile as the commands list them.
#include <gtest/gtest.h>

#include <set>

#include "ai_connection/ai_connection.hpp"
#include "base/endpoints.hpp"

using namespace meshlo;
using namespace meshlo::ai_connection;

namespace {

// The rows are plain literals and not taken from the library, so a change in the catalogue has to
// be repeated here deliberately.
struct ExpectedPreset {
    const char* id;
    const char* label;
    const char* mode;
    bool remote;               // https on the default port of a host chosen by the build
    const char* base_or_path;  // remote: the path only; else the whole address
    const char* model;
    const char* secret;
    // One column for two fields: supportsOauth and oauthPlanned are both compared with it.
    bool oauth;
    const char* compatibility;
};

// Rows are matched by position, so their order is part of what is tested. An empty model or secret
// means the preset must hold an empty string there.
const ExpectedPreset catalogue[] = {
    {"openrouter", "OpenRouter", "byok", true, "/api/v1", "openrouter/auto", "OPENROUTER_API_KEY", false,
     "openai_compatible"},
    {"openai", "OpenAI", "byok", true, "/v1", "gpt-4.1", "OPENAI_API_KEY", true, "openai_compatible"},
    {"anthropic", "Anthropic", "byok", true, "", "claude-sonnet-4", "ANTHROPIC_API_KEY", true, "native_or_shim"},
    {"gemini", "Gemini", "byok", true, "/v1beta/openai", "gemini-2.5-pro", "GEMINI_API_KEY", true, "openai_compatible"},
    {"zai", "Z.AI / GLM", "byok", true, "/api/coding/paas/v4", "glm-5-turbo", "ZAI_API_KEY", false,
     "openai_compatible"},
    {"nous", "Nous", "byok", true, "/v1", "nous-default", "NOUS_API_KEY", false, "openai_compatible"},
    {"custom_openai", "Custom OpenAI-compatible", "byok", false, "", "", "HARLIX_LLM_API_KEY", false,
     "openai_compatible"},
    {"ollama", "Ollama", "local_custom", false, "http://localhost:11434/v1", "llama3.1", "", false,
     "openai_compatible"},
    {"vllm", "vLLM", "local_custom", false, "http://localhost:8000/v1", "", "", false, "openai_compatible"},
    {"llama_cpp", "llama.cpp", "local_custom", false, "http://localhost:8080/v1", "", "", false, "openai_compatible"},
};

// The part of an address after "scheme://host[:port]".
std::string path_of(const std::string& url) {
    auto host = url.find("://");
    auto slash = url.find('/', host + 3);
    return slash == std::string::npos ? "" : url.substr(slash);
}

}  // namespace

TEST(ProviderPresets, CatalogueMatchesItsTableInOrder) {
    const auto& presets = ai_provider_presets();
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ(presets.size(), std::size(catalogue));
    std::set<std::string> ids;
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const auto& p = presets[i];
        const auto& e = catalogue[i];
        SCOPED_TRACE(e.id);
        ids.insert(p.id);
        EXPECT_EQ(p.id, e.id);
        EXPECT_EQ(p.label, e.label);
        EXPECT_EQ(p.mode, e.mode);
        if (e.remote) {
            EXPECT_TRUE(p.defaultBaseUrl.starts_with("https://")) << p.defaultBaseUrl;
            // The colon of "https:" sits at index 5. Searching from 6 skips it, so a further colon
            // would mean an explicit port.
            EXPECT_EQ(p.defaultBaseUrl.find(':', 6), std::string::npos) << "default port expected";
            EXPECT_EQ(path_of(p.defaultBaseUrl), e.base_or_path);
        } else {
            EXPECT_EQ(p.defaultBaseUrl, e.base_or_path);
        }
        EXPECT_EQ(p.defaultModel, e.model);
        EXPECT_EQ(p.secretName, e.secret);
        EXPECT_EQ(p.supportsOauth, e.oauth);
        EXPECT_EQ(p.oauthPlanned, e.oauth);
        EXPECT_EQ(p.compatibilityMode, e.compatibility);
    }
    // The set drops duplicates, so equal sizes mean that no id occurs twice.
    EXPECT_EQ(ids.size(), presets.size());
}

// No mode is passed in: it is derived from the id alone. The comparison is exact, so "Ollama" with
// a capital is not taken for the local provider and gets byok.
TEST(ProviderPresets, ModeFollowsTheIdNotTheRow) {
    EXPECT_EQ(new_ai_provider_preset({.id = "ollama", .label = "x"}).mode, "local_custom");
    EXPECT_EQ(new_ai_provider_preset({.id = "Ollama", .label = "x"}).mode, "byok");
    auto p = new_ai_provider_preset({.id = "anything", .label = "x", .oauth = true});
    EXPECT_EQ(p.mode, "byok");
    EXPECT_TRUE(p.supportsOauth && p.oauthPlanned);
}

// The lookup neither trims nor folds case, and a miss is a null pointer, so callers have to check
// before they dereference. "local" is a word for a mode and not the id of a preset.
TEST(ProviderPresets, LookupIsExactAndCaseSensitive) {
    ASSERT_NE(find_ai_provider_preset("openai"), nullptr);
    EXPECT_EQ(find_ai_provider_preset("openai")->label, "OpenAI");
    EXPECT_EQ(find_ai_provider_preset("OpenAI"), nullptr);
    EXPECT_EQ(find_ai_provider_preset(" openai"), nullptr);
    EXPECT_EQ(find_ai_provider_preset("local"), nullptr);
}

// Comparing the text instead of a parsed value pins the order of the keys too. Empty strings and
// false flags are written out, not omitted.
TEST(ProviderPresets, JsonKeepsEveryKeyInOrder) {
    EXPECT_EQ(json::compact(json::encode(*find_ai_provider_preset("vllm"))),
              R"({"id":"vllm","label":"vLLM","mode":"local_custom","defaultBaseUrl":"http://localhost:8000/v1",)"
              R"("defaultModel":"","secretName":"","supportsOauth":false,"oauthPlanned":false,)"
              R"("compatibilityMode":"openai_compatible"})");
}

TEST(ManagedProfile, JsonHasTheRelayOfTheConfiguredApiAndBothOptionalKeys) {
    // The endpoints are shared by the whole process. The test changes one field in a copy of the
    // current set and installs it before building the profile, whose baseUrl is derived from it; a
    // test that depends on the address sets its own.
    Endpoints e = endpoints();
    e.api_base = "https://api.example.test";
    set_endpoints(e);
    EXPECT_EQ(json::compact(json::encode(managed_ai_connection_profile())),
              R"({"id":"harlix-managed","label":"Drel Default","mode":"harlix_managed","provider":"harlix",)"
              R"("model":"harlix/drel-default","modelAlias":"harlix/drel-default",)"
              R"("baseUrl":"https://api.example.test/api/v1/meshlo/hermes/openai/v1",)"
              R"("secretName":"HARLIX_AGENT_TOKEN","requiresUserApiKey":false,"editable":true,)"
              R"("userFacingMessage":"Harlix manages this connection. No provider key required."})");
}
