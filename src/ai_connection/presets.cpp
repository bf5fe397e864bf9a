// The provider catalogue and the managed connection profile.
#include <algorithm>

#include "ai_connection/ai_connection.hpp"
#include "base/endpoints.hpp"

namespace meshlo::ai_connection {

const json::Record<AiProviderPreset>& record_of(std::type_identity<AiProviderPreset>) {
    static const auto record = json::Record<AiProviderPreset>("AiProviderPreset", [] { return AiProviderPreset{}; })
                                   .field("id", &AiProviderPreset::id)
                                   .field("label", &AiProviderPreset::label)
                                   .field("mode", &AiProviderPreset::mode)
                                   .field("defaultBaseUrl", &AiProviderPreset::defaultBaseUrl)
                                   .field("defaultModel", &AiProviderPreset::defaultModel)
                                   .field("secretName", &AiProviderPreset::secretName)
                                   .field("supportsOauth", &AiProviderPreset::supportsOauth)
                                   .field("oauthPlanned", &AiProviderPreset::oauthPlanned)
                                   .field("compatibilityMode", &AiProviderPreset::compatibilityMode);
    return record;
}

const json::Record<AiConnectionProfile>& record_of(std::type_identity<AiConnectionProfile>) {
    using json::Absent;
    using json::Missing;
    static const auto record =
        json::Record<AiConnectionProfile>("AiConnectionProfile", [] { return AiConnectionProfile{}; })
            .field("id", &AiConnectionProfile::id)
            .field("label", &AiConnectionProfile::label)
            .field("mode", &AiConnectionProfile::mode)
            .field("provider", &AiConnectionProfile::provider)
            .field("model", &AiConnectionProfile::model)
            .field("modelAlias", &AiConnectionProfile::modelAlias, Missing::use_default, Absent::leave_out)
            .field("baseUrl", &AiConnectionProfile::baseUrl)
            .field("secretName", &AiConnectionProfile::secretName, Missing::use_default, Absent::leave_out)
            .field("requiresUserApiKey", &AiConnectionProfile::requiresUserApiKey)
            .field("editable", &AiConnectionProfile::editable)
            .field("userFacingMessage", &AiConnectionProfile::userFacingMessage);
    return record;
}

namespace {

bool is_local_provider(std::string_view id) { return id == "vllm" || id == "llama_cpp" || id == "ollama"; }

}  // namespace

AiProviderPreset new_ai_provider_preset(std::string id, std::string label, std::string default_base_url,
                                        std::string default_model, std::string secret_name, bool oauth,
                                        std::string compatibility_mode) {
    std::string mode = is_local_provider(id) ? "local_custom" : "byok";
    return AiProviderPreset{std::move(id),
                            std::move(label),
                            std::move(mode),
                            std::move(default_base_url),
                            std::move(default_model),
                            std::move(secret_name),
                            oauth,
                            oauth,
                            std::move(compatibility_mode)};
}

const std::vector<AiProviderPreset>& ai_provider_presets() {
    static const std::vector<AiProviderPreset> presets = [] {
        const std::string compatible = "openai_compatible";
        return std::vector<AiProviderPreset>{
            new_ai_provider_preset("openrouter", "OpenRouter", "https://openrouter.ai/api/v1", "openrouter/auto",
                                   "OPENROUTER_API_KEY", false, compatible),
            new_ai_provider_preset("openai", "OpenAI", "https://api.openai.com/v1", "gpt-4.1", "OPENAI_API_KEY", true,
                                   compatible),
            new_ai_provider_preset("anthropic", "Anthropic", "https://api.anthropic.com", "claude-sonnet-4",
                                   "ANTHROPIC_API_KEY", true, "native_or_shim"),
            new_ai_provider_preset("gemini", "Gemini", "https://generativelanguage.googleapis.com/v1beta/openai",
                                   "gemini-2.5-pro", "GEMINI_API_KEY", true, compatible),
            new_ai_provider_preset("zai", "Z.AI / GLM", "https://api.z.ai/api/coding/paas/v4", "glm-5-turbo",
                                   "ZAI_API_KEY", false, compatible),
            new_ai_provider_preset("nous", "Nous", "https://inference-api.nousresearch.com/v1", "nous-default",
                                   "NOUS_API_KEY", false, compatible),
            new_ai_provider_preset("custom_openai", "Custom OpenAI-compatible", "", "", fallback_provider_secret, false,
                                   compatible),
            new_ai_provider_preset("ollama", "Ollama", "http://localhost:11434/v1", "llama3.1", "", false, compatible),
            new_ai_provider_preset("vllm", "vLLM", "http://localhost:8000/v1", "", "", false, compatible),
            new_ai_provider_preset("llama_cpp", "llama.cpp", "http://localhost:8080/v1", "", "", false, compatible),
        };
    }();
    return presets;
}

const AiProviderPreset* find_ai_provider_preset(std::string_view id) {
    const auto& presets = ai_provider_presets();
    auto it = std::ranges::find(presets, id, &AiProviderPreset::id);
    return it == presets.end() ? nullptr : &*it;
}

AiConnectionProfile managed_ai_connection_profile() {
    return AiConnectionProfile{
        "harlix-managed",
        "Drel Default",
        "harlix_managed",
        "harlix",
        managed_model_alias,
        managed_model_alias,
        managed_relay_url(),
        agent_token_secret,
        false,
        true,
        "Harlix manages this connection. No provider key required.",
    };
}

}  // namespace meshlo::ai_connection
