#pragma once
// Sign-in to the maker's account: the tokens go to the credential store and the settings
// switch to the managed connection.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "config/settings_store.hpp"

namespace meshlo::ai_connection {

struct MeshloLoginUser {
    std::optional<std::string> email;
};
const json::Record<MeshloLoginUser>& record_of(std::type_identity<MeshloLoginUser>);

// The record of a successful sign-in reply.
struct MeshloLoginResponseWire {
    MeshloLoginUser user;
    std::string accessToken;
    std::optional<std::string> refreshToken;
    std::string agentToken;
    std::optional<std::string> agentTokenExpiresAt;
    std::optional<std::vector<std::string>> allowedAliases;
    std::optional<std::string> baseUrl;
};
const json::Record<MeshloLoginResponseWire>& record_of(std::type_identity<MeshloLoginResponseWire>);

struct HarlixLoginResponse {
    std::string email;
    std::string baseUrl;
    std::optional<std::string> agentTokenExpiresAt;
    std::vector<std::string> allowedAliases;
};
const json::Record<HarlixLoginResponse>& record_of(std::type_identity<HarlixLoginResponse>);

// The reply's relay address, else the maker's agent relay.
std::string default_agent_relay_url(const MeshloLoginResponseWire& reply);
// The reply's aliases, else ["harlix/drel-default"].
std::vector<std::string> default_allowed_aliases(const MeshloLoginResponseWire& reply);

struct LoginTimeouts {
    long connect_ms = 10'000;
    long total_ms = 60'000;
};

// Sends the credentials once, stores the session, refresh and agent tokens (stopping at the
// first failed write), then saves the managed connection into the settings.
Result<HarlixLoginResponse> login_harlix_account(config::SettingsStore& store, std::string_view email,
                                                 const std::string& password, LoginTimeouts timeouts = {});

}  // namespace meshlo::ai_connection
