#pragma once
// The AI connections the program knows: the provider catalogue, the managed connection
// profile, and how the connection fields of the settings resolve to the connection the
// agent uses. Nothing here touches the network or the credential store.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "config/settings.hpp"

namespace meshlo::ai_connection {

// Credential-store names of the maker's account.
inline constexpr const char* agent_token_secret = "HARLIX_AGENT_TOKEN";      // short-lived agent token
inline constexpr const char* session_token_secret = "HARLIX_SESSION_TOKEN";  // account session token
inline constexpr const char* refresh_token_secret = "HARLIX_REFRESH_TOKEN";
// The key of a bring-your-own-key connection when neither the settings nor a preset name one.
inline constexpr const char* fallback_provider_secret = "HARLIX_LLM_API_KEY";
inline constexpr const char* managed_model_alias = "harlix/drel-default";

// ---- provider catalogue -------------------------------------------------------------

struct AiProviderPreset {
    std::string id;
    std::string label;
    std::string mode;  // "local_custom" or "byok"
    std::string defaultBaseUrl;
    std::string defaultModel;
    std::string secretName;  // empty for local providers
    bool supportsOauth = false;
    bool oauthPlanned = false;      // always equal to supportsOauth
    std::string compatibilityMode;  // "openai_compatible" or "native_or_shim"
};
const json::Record<AiProviderPreset>& record_of(std::type_identity<AiProviderPreset>);

// One row of the catalogue as it is written down.
struct ProviderRow {
    std::string id;
    std::string label;
    std::string base_url{};
    std::string model{};
    std::string secret_name{};  // empty for local providers
    bool oauth = false;
    std::string compatibility = "openai_compatible";
};

// Derives the mode from the id and fills both oauth fields from the one flag.
AiProviderPreset new_ai_provider_preset(ProviderRow row);

// The ten presets in catalogue order. Their default base addresses are also the
// per-provider defaults of the agent's environment.
const std::vector<AiProviderPreset>& ai_provider_presets();

// The first preset whose id equals `id` exactly (case-sensitive), or null.
const AiProviderPreset* find_ai_provider_preset(std::string_view id);

// ---- managed connection profile -------------------------------------------------------

struct AiConnectionProfile {
    std::string id;
    std::string label;
    std::string mode;
    std::string provider;
    std::string model;
    std::optional<std::string> modelAlias;
    std::string baseUrl;
    std::optional<std::string> secretName;
    bool requiresUserApiKey = false;
    bool editable = false;
    std::string userFacingMessage;
};
const json::Record<AiConnectionProfile>& record_of(std::type_identity<AiConnectionProfile>);

// "harlix-managed": the maker's relay with the account's agent token.
AiConnectionProfile managed_ai_connection_profile();

// ---- resolution -----------------------------------------------------------------------

enum class AiConnectionMode { managed, byok, local_custom };
std::span<const json::EnumName<AiConnectionMode>> enum_names(std::type_identity<AiConnectionMode>);

// Trimmed and ASCII-lower-cased: "byok"; "local", "custom", "local_custom"; anything else managed.
AiConnectionMode parse_ai_connection_mode(std::string_view text);

// The trimmed value when it is not empty, else the fallback unchanged.
std::string trimmed_or_default(std::string_view value, std::string_view fallback);

// Begins with "http://" or "https://" once trimmed and ASCII-lower-cased.
bool is_http_base_url(std::string_view text);

// The effective connection handed to the agent.
struct ResolvedAiConnection {
    std::string provider;  // "openai" for managed, "local" for local_custom, the provider id for byok
    std::string model;
    std::string baseUrl;                    // may be empty for byok
    std::optional<std::string> secretName;  // absent only for local_custom without a configured name
    bool requiresApiKey = false;
};

// Reads only the aiConnection* fields; never fails; reads no secret.
ResolvedAiConnection resolve_ai_connection(const config::Settings& settings);

}  // namespace meshlo::ai_connection
