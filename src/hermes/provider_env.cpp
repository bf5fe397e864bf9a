/*
 * Turns the provider settings and an optional key into the environment variables for the agent.
 * The provider id is first mapped to a family; the family then decides the default base URL, the
 * variable that carries the key and whether a start is refused. Blank settings count as absent,
 * and an absent value leaves its variable out of the map instead of setting it empty. Building the
 * environment does not check the provider: that is the separate step of
 * provider_requirement_message, which works on the finished result.
 */
#include "hermes/provider_env.hpp"

#include "ai_connection/ai_connection.hpp"
#include "base/text.hpp"

namespace meshlo::hermes {

namespace {

std::optional<std::string> non_empty_trimmed(std::string_view s) {
    auto t = text::trim(s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// The outside providers' addresses are the ones of the AI-connection presets.
std::optional<std::string> preset_base_url(const char* preset_id) {
    const auto* preset = ai_connection::find_ai_provider_preset(preset_id);
    // An unknown preset and one without an address give the same result: no default.
    if (!preset || preset->defaultBaseUrl.empty()) return std::nullopt;
    return preset->defaultBaseUrl;
}

std::optional<std::string> default_base_url(const AgentProviderKind& kind) {
    switch (kind.family) {
        case ProviderFamily::openai:
            return preset_base_url("openai");
        case ProviderFamily::openrouter:
            return preset_base_url("openrouter");
        case ProviderFamily::zai:
            return preset_base_url("zai");
        case ProviderFamily::gemini:
            return preset_base_url("gemini");
        case ProviderFamily::nous:
            return preset_base_url("nous");
        case ProviderFamily::local:
            return "http://localhost:11434/v1";
        // These families have no address to fall back on, so OPENAI_BASE_URL is set for them only
        // when the settings name one.
        case ProviderFamily::anthropic:
        case ProviderFamily::custom:
        case ProviderFamily::other:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> key_variable(const AgentProviderKind& kind) {
    switch (kind.family) {
        case ProviderFamily::anthropic:
            return "ANTHROPIC_API_KEY";
        // Without a variable name, a key given for a local provider stays in `api_key` but does
        // not reach the environment.
        case ProviderFamily::local:
            return std::nullopt;
        default:
            return "OPENAI_API_KEY";
    }
}

}  // namespace

// Looks the id up in a table where several ids can share a family: "glm" and "z.ai" both give zai.
// Case counts, so " openai " is found after trimming, but "OpenAI" becomes `other` with other_id
// "OpenAI". An empty id also ends as `other`.
AgentProviderKind provider_kind(std::string_view provider_id) {
    std::string id(text::trim(provider_id));
    static const std::pair<const char*, ProviderFamily> ids[] = {
        {"openai", ProviderFamily::openai},
        {"openrouter", ProviderFamily::openrouter},
        {"anthropic", ProviderFamily::anthropic},
        {"zai", ProviderFamily::zai},
        {"glm", ProviderFamily::zai},
        {"z.ai", ProviderFamily::zai},
        {"gemini", ProviderFamily::gemini},
        {"google", ProviderFamily::gemini},
        {"nous", ProviderFamily::nous},
        {"custom_openai", ProviderFamily::custom},
        {"openai_compatible", ProviderFamily::custom},
        {"local", ProviderFamily::local},
        {"ollama", ProviderFamily::local},
    };
    for (const auto& [name, family] : ids)
        if (id == name) return {family, {}};
    return {ProviderFamily::other, id};
}

AgentProviderEnv agent_provider_env(const config::Settings& provider_settings, const std::optional<std::string>& key,
                                    const std::filesystem::path& agent_home,
                                    const std::optional<std::filesystem::path>& workspace_root) {
    AgentProviderEnv out;
    out.provider = text::trimmed(provider_settings.provider);
    out.kind = provider_kind(out.provider);
    out.base_url = non_empty_trimmed(provider_settings.baseUrl);
    // An address in the settings wins over the family's default, which depends on `kind` and so
    // must come after it is set.
    if (!out.base_url) out.base_url = default_base_url(out.kind);
    out.key_variable = key_variable(out.kind);
    // A key of blanks only is treated as no key, which provider_requirement_message then reports
    // for the families that need one.
    if (key) out.api_key = non_empty_trimmed(*key);
    out.model = non_empty_trimmed(provider_settings.model);
    out.agent_home = agent_home;
    out.workspace_root = workspace_root;

    out.env["HERMES_INFERENCE_PROVIDER"] = "custom";
    out.env["HERMES_HOME"] = text::path_text(agent_home);
    if (workspace_root) out.env["HARLIX_FS_ROOT"] = text::path_text(*workspace_root);
    if (out.base_url) out.env["OPENAI_BASE_URL"] = *out.base_url;
    // Both a variable name and a key are needed. For "openrouter" with key " abc ", OPENAI_API_KEY
    // and HARLIX_LLM_API_KEY both become "abc".
    if (out.key_variable && out.api_key) {
        out.env[*out.key_variable] = *out.api_key;
        out.env["HARLIX_LLM_API_KEY"] = *out.api_key;
    }
    if (out.model) out.env["HERMES_MODEL"] = *out.model;
    return out;
}

std::optional<std::string> provider_requirement_message(const AgentProviderEnv& env) {
    // Anthropic and unknown providers are refused even with a key, and local ones pass without
    // one. The remaining families need only a key, so a new family added to the enum falls under
    // that rule unless it gets its own case.
    switch (env.kind.family) {
        case ProviderFamily::anthropic:
            return "Anthropic is not yet supported by this Harlix Agent runtime. Choose OpenAI, OpenRouter, Z.AI, or "
                   "local/custom AI.";
        case ProviderFamily::local:
            return std::nullopt;
        case ProviderFamily::other:
            return "Model provider " + env.provider + " is not supported in this Meshlo build";
        default:
            if (env.api_key) return std::nullopt;
            return "Drel needs an AI connection for provider " + env.provider + " (Settings > AI Connection)";
    }
}

std::vector<std::string> sorted_env_keys(const AgentProviderEnv& env) {
    std::vector<std::string> keys;
    keys.reserve(env.env.size());
    for (const auto& [name, value] : env.env) keys.push_back(name);  // std::map: already in byte order
    return keys;
}

const std::vector<std::string>& provider_variables() {
    // Built once on the first call, so the returned reference stays valid for later callers.
    static const std::vector<std::string> names{"OPENAI_API_KEY",  "ANTHROPIC_API_KEY", "HARLIX_LLM_API_KEY",
                                                "OPENAI_BASE_URL", "HERMES_MODEL",      "HERMES_HOME",
                                                "HARLIX_FS_ROOT"};
    return names;
}

}  // namespace meshlo::hermes
