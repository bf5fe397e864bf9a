#pragma once
// Whether an OpenAI-compatible endpoint answers: a GET of its model list with a short deadline.
#include <optional>
#include <string>
#include <vector>

namespace meshlo::ai_connection {

struct EndpointCheck {
    bool reachable = false;              // a 2xx reply arrived
    std::string checkedAt;               // UTC, ISO 8601 with seconds ("2026-12-17T18:02:48Z")
    std::vector<std::string> models;     // the ids the reply listed, in its order
    std::optional<std::string> failure;  // what went wrong, in words the user can act on
};

// GET {baseUrl}/models (one trailing slash of the base dropped), with the bearer key when one
// is given. Never fails: a failure is written into the record.
EndpointCheck check_models_endpoint(const std::string& base_url, const std::optional<std::string>& api_key);

}  // namespace meshlo::ai_connection
