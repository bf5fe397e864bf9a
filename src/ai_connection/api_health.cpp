/*
 * Sends one request to the API's health route and sorts the outcome into a status record: no
 * reply, a 2xx reply, or any other status. check_harlix_api_connection fills in the addresses and
 * the retry action before sending, so each early return hands back a complete record.
 */
#include "ai_connection/api_health.hpp"

#include "base/endpoints.hpp"
#include "base/http.hpp"

namespace meshlo::ai_connection {

const json::Record<HarlixApiConnectionStatus>& record_of(std::type_identity<HarlixApiConnectionStatus>) {
    using S = HarlixApiConnectionStatus;
    static const auto record =
        json::Record<S>("HarlixApiConnectionStatus", [] { return S{}; })
            .field("reachable", &S::reachable)
            .field("baseUrl", &S::baseUrl)
            .field("healthUrl", &S::healthUrl)
            .field("lastError", &S::lastError, json::Missing::use_default, json::Absent::leave_out)
            .field("userFacingMessage", &S::userFacingMessage)
            .field("nextAction", &S::nextAction);
    return record;
}

namespace {

constexpr long health_timeout_ms = 4000;

}  // namespace

HarlixApiConnectionStatus check_harlix_api_connection() {
    HarlixApiConnectionStatus s;
    s.baseUrl = endpoints().api_base;
    s.healthUrl = s.baseUrl + "/health";
    // This holds for both kinds of failure; only the 2xx branch replaces it with "none".
    s.nextAction = "retry_api_check";

    http::Request request;
    request.url = s.healthUrl;
    request.headers = {{"User-Agent", ""}};  // an empty value keeps the client's own out
    request.total_timeout_ms = health_timeout_ms;
    request.status_only = true;

    auto reply = http::send(request);
    if (!reply) {
        s.lastError = reply.error().message;
        // A client failure means the request could not be set up, so the message does not blame
        // the network.
        s.userFacingMessage = reply.error().kind == http::FailureKind::client
                                  ? "Harlix API health check could not be prepared."
                                  : "Harlix API is unreachable from this desktop session.";
        return s;
    }
    if (reply->status >= 200 && reply->status < 300) {
        s.reachable = true;
        s.userFacingMessage = "Harlix API is reachable.";
        s.nextAction = "none";
        return s;
    }
    // The flag reachable stays false here, because it stands for a healthy reply: a 503 gives
    // false, "HTTP " with the status text, and a message that the server did answer.
    s.lastError = "HTTP " + http::status_text(reply->status);
    s.userFacingMessage = "Harlix API is reachable but did not return a healthy response.";
    return s;
}

}  // namespace meshlo::ai_connection
