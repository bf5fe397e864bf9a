#pragma once
// Whether the chosen AI connection is ready and what the user must do next.
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "config/settings.hpp"

namespace meshlo::ai_connection {

struct AiConnectionStatus {
    std::string mode;
    std::string provider;
    std::string label;
    std::string model;
    std::optional<std::string> modelAlias;
    std::string baseUrl;
    std::optional<std::string> secretName;
    bool hasRequiredSecret = false;
    bool oauthConnected = false;
    bool ready = false;
    std::optional<std::string> lastValidatedAt;  // when the endpoint was last asked (local/custom only)
    std::optional<std::string> lastError;
    std::string userFacingMessage;
    bool canStartDrel = false;
    bool requiresUserAction = true;
    std::string nextAction;          // "start_drel", "add_provider_key", "configure_local_ai", "connect_harlix_account"
    bool endpointReachable = false;  // the local/custom endpoint answered its model list
    bool acknowledgedUnavailable = false;
    std::optional<std::vector<std::string>> models;  // what that answer listed
};
const json::Record<AiConnectionStatus>& record_of(std::type_identity<AiConnectionStatus>);

// Reads the credential store; a failed read counts as an absent entry. A local/custom
// connection that is set up is asked for its model list (a few seconds at most). Never fails.
AiConnectionStatus build_ai_connection_status(const config::Settings& settings);

}  // namespace meshlo::ai_connection
