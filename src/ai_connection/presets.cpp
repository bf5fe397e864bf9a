// The provider catalogue and the managed connection profile.
#include <algorithm>

#include "ai_connection/ai_connection.hpp"
#include "base/endpoints.hpp"

namespace meshlo::ai_connection {

// The record is a function-local static: it is built on the first call, concurrent first calls
// wait for that one initialisation, and the returned reference stays valid afterwards. Each key is
// a string of its own beside the member pointer, so renaming a member in C++ leaves the key as it
// was.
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

// Built once, like the preset record above. Two fields, modelAlias and secretName, state how a
// missing key and an absent value are handled; the others take what field() does by default.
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

// The comparison is exact and case-sensitive, so "Ollama" is not local. "custom_openai" is not in
// the list either and therefore gets the mode "byok".
bool is_local_provider(std::string_view id) { return id == "vllm" || id == "llama_cpp" || id == "ollama"; }

}  // namespace

// Takes the row by value, so the moves below empty this function's own copy and leave the caller's
// row intact.
AiProviderPreset new_ai_provider_preset(ProviderRow row) {
    // Must come before the return statement: that one moves row.id away, and the test would then
    // read a moved-from string.
    std::string mode = is_local_provider(row.id) ? "local_custom" : "byok";
    // The single oauth flag of a row fills both supportsOauth and oauthPlanned, so the two agree
    // in every preset built here.
    return AiProviderPreset{.id = std::move(row.id),
                            .label = std::move(row.label),
                            .mode = std::move(mode),
                            .defaultBaseUrl = std::move(row.base_url),
                            .defaultModel = std::move(row.model),
                            .secretName = std::move(row.secret_name),
                            .supportsOauth = row.oauth,
                            .oauthPlanned = row.oauth,
                            .compatibilityMode = std::move(row.compatibility)};
}

// The vector is built on first use and is const from then on. Its elements never move, which is
// what lets find_ai_provider_preset hand out pointers into it.
const std::vector<AiProviderPreset>& ai_provider_presets() {
    static const std::vector<AiProviderPreset> presets = [] {
        // A field that a row leaves out keeps the default of ProviderRow: "vllm" names no model,
        // and "custom_openai" names neither model nor base URL. Two rows are tied to constants in
        // resolution.cpp: the id "openrouter" is the provider used when the settings name none,
        // and the model and URL of "ollama" are repeated there as the local defaults. Change them
        // together.
        const ProviderRow catalogue[] = {
            {.id = "openrouter",
             .label = "OpenRouter",
             .base_url = "https://openrouter.ai/api/v1",
             .model = "openrouter/auto",
             .secret_name = "OPENROUTER_API_KEY"},
            {.id = "openai",
             .label = "OpenAI",
             .base_url = "https://api.openai.com/v1",
             .model = "gpt-4.1",
             .secret_name = "OPENAI_API_KEY",
             .oauth = true},
            {.id = "anthropic",
             .label = "Anthropic",
             .base_url = "https://api.anthropic.com",
             .model = "claude-sonnet-4",
             .secret_name = "ANTHROPIC_API_KEY",
             .oauth = true,
             .compatibility = "native_or_shim"},
            {.id = "gemini",
             .label = "Gemini",
             .base_url = "https://generativelanguage.googleapis.com/v1beta/openai",
             .model = "gemini-2.5-pro",
             .secret_name = "GEMINI_API_KEY",
             .oauth = true},
            {.id = "zai",
             .label = "Z.AI / GLM",
             .base_url = "https://api.z.ai/api/coding/paas/v4",
             .model = "glm-5-turbo",
             .secret_name = "ZAI_API_KEY"},
            {.id = "nous",
             .label = "Nous",
             .base_url = "https://inference-api.nousresearch.com/v1",
             .model = "nous-default",
             .secret_name = "NOUS_API_KEY"},
            {.id = "custom_openai", .label = "Custom OpenAI-compatible", .secret_name = fallback_provider_secret},
            {.id = "ollama", .label = "Ollama", .base_url = "http://localhost:11434/v1", .model = "llama3.1"},
            {.id = "vllm", .label = "vLLM", .base_url = "http://localhost:8000/v1"},
            {.id = "llama_cpp", .label = "llama.cpp", .base_url = "http://localhost:8080/v1"},
        };
        std::vector<AiProviderPreset> rows;
        // Each row is copied into the by-value parameter, and the presets keep the order of the
        // catalogue.
        for (const auto& row : catalogue) rows.push_back(new_ai_provider_preset(row));
        return rows;
    }();
    return presets;
}

// Scans the list for an exact, case-sensitive id: "openai" is found, "OpenAI" gives null. The
// pointer refers to the static list, so the caller must not free it and may keep it.
const AiProviderPreset* find_ai_provider_preset(std::string_view id) {
    const auto& presets = ai_provider_presets();
    auto it = std::ranges::find(presets, id, &AiProviderPreset::id);
    return it == presets.end() ? nullptr : &*it;
}

// Builds a new profile on each call, so its baseUrl follows the API base in force at that moment.
// The alias, relay URL and secret name are the same values that resolve_managed falls back to when
// the settings leave them blank; a change to one side has to be made on the other as well.
AiConnectionProfile managed_ai_connection_profile() {
    return AiConnectionProfile{
        .id = "harlix-managed",
        .label = "Drel Default",
        .mode = "harlix_managed",
        .provider = "harlix",
        .model = managed_model_alias,
        .modelAlias = managed_model_alias,
        .baseUrl = managed_relay_url(),
        .secretName = agent_token_secret,
        .requiresUserApiKey = false,
        .editable = true,
        .userFacingMessage = "Harlix manages this connection. No provider key required.",
    };
}

}  // namespace meshlo::ai_connection
