#pragma once
// Whether the maker's API answers its health route from this desktop.
#include <optional>
#include <string>

#include "base/json.hpp"

namespace meshlo::ai_connection {

struct HarlixApiConnectionStatus {
    bool reachable = false;
    std::string baseUrl;
    std::string healthUrl;
    std::optional<std::string> lastError;
    std::string userFacingMessage;
    std::string nextAction;  // "none" or "retry_api_check"
};
const json::Record<HarlixApiConnectionStatus>& record_of(std::type_identity<HarlixApiConnectionStatus>);

// One unauthenticated GET of "<api base>/health", bounded by 4 seconds until the status and
// headers are in; the body is not read. Every outcome is reported inside the record.
HarlixApiConnectionStatus check_harlix_api_connection();

}  // namespace meshlo::ai_connection
