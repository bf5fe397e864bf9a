/*
 * Asks an OpenAI-style endpoint for its model list and reports whether it answered, what it
 * listed, or why it failed. check_models_endpoint sends one request to the address from models_url
 * and tests for a transport failure, a refused key and other bad statuses, in that order; only a
 * 2xx body reaches model_ids.
 */
#include "ai_connection/endpoint_check.hpp"

#include <ctime>

#include "base/http.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace meshlo::ai_connection {

namespace {

// Short enough for the status the page polls, long enough for a loaded local server.
constexpr long models_connect_timeout_ms = 1000;
constexpr long models_total_timeout_ms = 2500;
constexpr std::size_t models_body_cap = 1 << 20;

std::string now_utc() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    // The sample text sizes the buffer: 20 characters and the terminator make 21 bytes, just what
    // the format needs for a four-digit year.
    char text[sizeof "2026-12-17T18:02:48Z"];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Drops one trailing slash so that the join does not double it: "host/v1/" and "host/v1" both give
// "host/v1/models".
std::string models_url(std::string base) {
    base = text::trimmed(base);
    if (base.ends_with('/')) base.pop_back();
    return base + "/models";
}

// The "data" list of an OpenAI-style model list; anything else lists nothing.
std::vector<std::string> model_ids(const std::string& body) {
    std::vector<std::string> ids;
    // Parsing without exceptions turns malformed JSON into a discarded value, which fails the
    // object test below and gives an empty list.
    auto parsed = json::Value::parse(body, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("data") || !parsed["data"].is_array()) return ids;
    for (const auto& entry : parsed["data"])
        if (entry.is_object() && entry.contains("id") && entry["id"].is_string())
            ids.push_back(entry["id"].get<std::string>());
    return ids;
}

}  // namespace

EndpointCheck check_models_endpoint(const std::string& base_url, const std::optional<std::string>& api_key) {
    EndpointCheck check;
    check.checkedAt = now_utc();
    http::Request request;
    request.url = models_url(base_url);
    request.connect_timeout_ms = models_connect_timeout_ms;
    request.total_timeout_ms = models_total_timeout_ms;
    request.max_body_bytes = models_body_cap;
    // Error replies are reported by status alone, so none of their body is wanted.
    request.max_error_body_bytes = 0;
    // An empty key counts as no key, which avoids sending a bare "Bearer " header.
    if (api_key && !api_key->empty()) request.headers.emplace_back("Authorization", "Bearer " + *api_key);

    auto reply = http::send(request);
    if (!reply) {
        check.failure = reply.error().timed_out ? "no answer from " + request.url + " within " +
                                                      std::to_string(models_total_timeout_ms) + " ms"
                                                : "nothing answered at " + request.url;
        return check;
    }
    // Tested before the general status check, which would also catch 401 and 403 but not mention
    // the key.
    if (reply->status == 401 || reply->status == 403) {
        check.failure = request.url + " refused the key (" + http::status_text(reply->status) + ")";
        return check;
    }
    if (reply->status < 200 || reply->status >= 300) {
        check.failure = request.url + " answered " + http::status_text(reply->status);
        return check;
    }
    // Any 2xx reply counts as reachable, even when its body lists no models.
    check.reachable = true;
    check.models = model_ids(reply->body);
    return check;
}

}  // namespace meshlo::ai_connection
