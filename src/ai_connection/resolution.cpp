// From the connection fields of the settings to the connection the agent uses.
#include <array>

#include "ai_connection/ai_connection.hpp"
#include "base/endpoints.hpp"
#include "base/text.hpp"

namespace meshlo::ai_connection {

// The array is static because the returned span only points at it; a local array would be gone
// after the return. A new mode needs an entry here and a larger array size.
std::span<const json::EnumName<AiConnectionMode>> enum_names(std::type_identity<AiConnectionMode>) {
    static constexpr std::array<json::EnumName<AiConnectionMode>, 3> names{{
        {AiConnectionMode::managed, "harlix_managed", "HarlixManaged"},
        {AiConnectionMode::byok, "byok", "Byok"},
        {AiConnectionMode::local_custom, "local_custom", "LocalCustom"},
    }};
    return names;
}

// Ignores case and surrounding blanks, so " Local " gives local_custom. Empty or unknown text is
// no error: it selects the managed mode.
AiConnectionMode parse_ai_connection_mode(std::string_view text) {
    std::string mode = text::ascii_lower(text::trim(text));
    if (mode == "byok") return AiConnectionMode::byok;
    if (mode == "local" || mode == "custom" || mode == "local_custom") return AiConnectionMode::local_custom;
    return AiConnectionMode::managed;
}

// A value of blanks only counts as not set. The fallback is returned as given, without trimming.
std::string trimmed_or_default(std::string_view value, std::string_view fallback) {
    std::string_view trimmed = text::trim(value);
    return std::string(trimmed.empty() ? fallback : trimmed);
}

// Looks at the scheme alone, in any case; what follows it is not examined.
bool is_http_base_url(std::string_view text) {
    std::string url = text::ascii_lower(text::trim(text));
    return url.starts_with("http://") || url.starts_with("https://");
}

namespace {

// Has to be an id in the catalogue of presets.cpp, or the lookup in resolve_byok finds no preset
// for blank settings.
inline constexpr const char* default_byok_provider = "openrouter";
inline constexpr const char* default_local_model = "llama3.1";
inline constexpr const char* default_local_base_url = "http://localhost:11434/v1";

ResolvedAiConnection resolve_managed(const config::Settings& s) {
    return ResolvedAiConnection{
        "openai",
        trimmed_or_default(s.aiConnectionModelAlias, managed_model_alias),
        trimmed_or_default(s.aiConnectionBaseUrl, managed_relay_url()),
        trimmed_or_default(s.aiConnectionSecretName, agent_token_secret),
        true,
    };
}

// A blank secret name stays empty here instead of falling back to a default name, since a local
// server may need no key.
ResolvedAiConnection resolve_local_custom(const config::Settings& s) {
    std::string secret = text::trimmed(s.aiConnectionSecretName);
    return ResolvedAiConnection{
        "local",
        trimmed_or_default(s.aiConnectionModelAlias, default_local_model),
        trimmed_or_default(s.aiConnectionBaseUrl, default_local_base_url),
        secret.empty() ? std::nullopt : std::optional(std::move(secret)),
        false,
    };
}

// The id is trimmed but not lower-cased. With an unknown id there is no preset, so model and base
// URL come from the settings or end up empty.
ResolvedAiConnection resolve_byok(const config::Settings& s) {
    std::string id = trimmed_or_default(s.aiConnectionProvider, default_byok_provider);
    const AiProviderPreset* preset = find_ai_provider_preset(id);
    // Covers both a missing preset and one without a secret name, so a name is present either way.
    std::string preset_secret =
        preset && !preset->secretName.empty() ? preset->secretName : std::string(fallback_provider_secret);
    // Depends on the id alone: "ollama" chosen in this mode still counts as requiring a key.
    bool requires_key = id != "local";
    return ResolvedAiConnection{
        id,
        trimmed_or_default(s.aiConnectionModelAlias, preset ? preset->defaultModel : ""),
        trimmed_or_default(s.aiConnectionBaseUrl, preset ? preset->defaultBaseUrl : ""),
        trimmed_or_default(s.aiConnectionSecretName, preset_secret),
        requires_key,
    };
}

}  // namespace

// The managed case leaves the switch and shares the final return, which also gives every path a
// result.
ResolvedAiConnection resolve_ai_connection(const config::Settings& settings) {
    switch (parse_ai_connection_mode(settings.aiConnectionMode)) {
        case AiConnectionMode::byok:
            return resolve_byok(settings);
        case AiConnectionMode::local_custom:
            return resolve_local_custom(settings);
        case AiConnectionMode::managed:
            break;
    }
    return resolve_managed(settings);
}

}  // namespace meshlo::ai_connection
