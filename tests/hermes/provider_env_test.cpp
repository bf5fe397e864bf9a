// The provider part of the agent's environment and the messages that block a start.
#include <gtest/gtest.h>

#include "hermes/provider_env.hpp"

using namespace meshlo;
using namespace meshlo::hermes;

namespace {

// Model and root have defaults because the table varies only provider, key and address; the tests
// after it pass the rest.
AgentProviderEnv env_for(const std::string& provider, std::optional<std::string> key, const std::string& base_url = "",
                         const std::string& model = "", std::optional<std::filesystem::path> root = std::nullopt) {
    config::Settings s;
    s.provider = provider;
    s.baseUrl = base_url;
    s.model = model;
    // This path must equal `home` below, or every row of the table fails on `HERMES_HOME`.
    return agent_provider_env(s, key, "/home/u/.local/share/com.harlix.meshlo.v2/hermes", root);
}

using Env = std::map<std::string, std::string>;
const std::string home = "/home/u/.local/share/com.harlix.meshlo.v2/hermes";

// `env` is the complete expected map, so a variable too many fails as well as a missing one. An
// empty `blocked` means that the agent may start.
struct Case {
    const char* name;
    std::string provider;
    std::optional<std::string> key;
    std::string base_url;
    Env env;
    std::optional<std::string> blocked;
};

// GoogleTest finds this by argument lookup and prints the row's name on a failure.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ProviderEnv : public ::testing::TestWithParam<Case> {};

TEST_P(ProviderEnv, BuildsTheEnvironmentAndTheRequirement) {
    const auto& c = GetParam();
    auto env = env_for(c.provider, c.key, c.base_url);
    // The environment is checked for blocked rows too: it is built either way, and the requirement
    // is judged from the result.
    EXPECT_EQ(env.env, c.env);
    EXPECT_EQ(provider_requirement_message(env), c.blocked);
}

// Uses `home`, so it must stay below it: objects at namespace scope in one file are initialised in
// the order of their definitions.
const Env base{{"HERMES_HOME", home}, {"HERMES_INFERENCE_PROVIDER", "custom"}};
// Works on a copy, so `base` stays the same for each row. `insert` keeps an entry that already
// exists, so a row cannot replace a base value this way.
Env with(Env e, Env more) {
    e.insert(more.begin(), more.end());
    return e;
}

// Provider, key and address are trimmed: ` sk-1 ` arrives as `sk-1` under both key names, and a
// key of three spaces counts as none, which blocks the start. A given address wins over the
// provider's default. A local provider gets no key even when one is stored, and starts without it.
// Provider names are case-sensitive: `OpenAI` gets no address and is refused in its own spelling.
// Row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ProviderEnv,
    ::testing::Values(
        Case{"openai_padded_with_key", " openai ", " sk-1 ", "",
             with(base, {{"OPENAI_BASE_URL", "https://api.openai.com/v1"},
                         {"OPENAI_API_KEY", "sk-1"},
                         {"HARLIX_LLM_API_KEY", "sk-1"}}),
             std::nullopt},
        Case{"openai_blank_key", "openai", "   ", "", with(base, {{"OPENAI_BASE_URL", "https://api.openai.com/v1"}}),
             "Drel needs an AI connection for provider openai (Settings > AI Connection)"},
        Case{"openrouter_default_url", "openrouter", "k", "",
             with(base, {{"OPENAI_BASE_URL", "https://openrouter.ai/api/v1"},
                         {"OPENAI_API_KEY", "k"},
                         {"HARLIX_LLM_API_KEY", "k"}}),
             std::nullopt},
        Case{"glm_is_zai", "glm", std::nullopt, "",
             with(base, {{"OPENAI_BASE_URL", "https://api.z.ai/api/coding/paas/v4"}}),
             "Drel needs an AI connection for provider glm (Settings > AI Connection)"},
        Case{"google_is_gemini", "google", "k", " https://proxy.example/v1 ",
             with(base, {{"OPENAI_BASE_URL", "https://proxy.example/v1"},
                         {"OPENAI_API_KEY", "k"},
                         {"HARLIX_LLM_API_KEY", "k"}}),
             std::nullopt},
        Case{"custom_without_url", "custom_openai", "k", "",
             with(base, {{"OPENAI_API_KEY", "k"}, {"HARLIX_LLM_API_KEY", "k"}}), std::nullopt},
        Case{"local_never_gets_a_key", "ollama", "stored-key", "",
             with(base, {{"OPENAI_BASE_URL", "http://localhost:11434/v1"}}), std::nullopt},
        Case{"anthropic_with_key", "anthropic", "k", "",
             with(base, {{"ANTHROPIC_API_KEY", "k"}, {"HARLIX_LLM_API_KEY", "k"}}),
             "Anthropic is not yet supported by this Harlix Agent runtime. Choose OpenAI, OpenRouter, Z.AI, or "
             "local/custom AI."},
        Case{"case_kept", "OpenAI", "k", "", with(base, {{"OPENAI_API_KEY", "k"}, {"HARLIX_LLM_API_KEY", "k"}}),
             "Model provider OpenAI is not supported in this Meshlo build"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProviderEnvKeys, SortsTheNamesOfAFullEnvironment) {
    auto env = env_for("openai", "k", "", " gpt ", std::filesystem::path("/work/space"));
    EXPECT_EQ(env.env.at("HARLIX_FS_ROOT"), "/work/space");
    EXPECT_EQ(env.env.at("HERMES_MODEL"), "gpt");
    // With a key, model and root all given, seven variables are set; the list holds names only, no
    // values.
    EXPECT_EQ(sorted_env_keys(env), (std::vector<std::string>{"HARLIX_FS_ROOT", "HARLIX_LLM_API_KEY", "HERMES_HOME",
                                                              "HERMES_INFERENCE_PROVIDER", "HERMES_MODEL",
                                                              "OPENAI_API_KEY", "OPENAI_BASE_URL"}));
}

TEST(ProviderEnvKeys, LeavesOutABlankModel) {
    // Two spaces trim to nothing, and the variable is then absent, not set to an empty string.
    EXPECT_FALSE(env_for("openai", "k", "", "  ").env.contains("HERMES_MODEL"));
}

}  // namespace
