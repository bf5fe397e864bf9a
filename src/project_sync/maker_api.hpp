#pragma once
// Talking to the maker's API about projects: addresses, the session token, the message of
// a failed reply, and which download addresses may be fetched.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/http.hpp"
#include "project_sync/sync_limits.hpp"
#include "project_sync/url.hpp"

namespace meshlo::project_sync {

// The API base, "/api/v1", then `path`, joined as plain text.
std::string harlix_api_url(std::string_view path);

// "/meshlo/projects/{}/source-pull" with the id as one percent-encoded path segment.
std::string source_pull_route(std::string_view app_id);

// The stored session token, trimmed of white space. None stored, only white space, or a
// control character that would break the header line: "Sign in to Harlix before syncing
// projects.". A failed read: "read Harlix session token" with the store's error as cause.
Result<std::string> require_session_token();

// For the body of a failed reply: the string member "message" of a JSON object body, else
// the trimmed body cut to 500 characters; none for a blank body. Either as
// text::shown_server_text gives it.
std::optional<std::string> api_error_message(std::string_view body);

// https to any host; plain http only to localhost, 127.0.0.1 or [::1].
bool is_safe_download_url(const Url& url);

// A request to the API carrying the token as a bearer token and no User-Agent. Redirects
// are not followed (they would carry the token elsewhere), the body is capped, and a
// stalled transfer, or one that outlasts limits.reply_timeout_ms, is cut off.
http::Request api_request(std::string method, std::string url, const std::string& token, const SyncLimits& limits);

// Sends an api_request. An exchange cut off at limits.reply_timeout_ms fails as one that
// got no reply (FailureKind::request), whatever part of the reply had come.
std::expected<http::Response, http::Failure> send_api_request(const http::Request& request, const SyncLimits& limits);

// The reply body as text, decoded by the charset its Content-Type names (UTF-8 when it
// names none or one unknown here), malformed sequences replaced by U+FFFD.
std::string reply_text(const http::Response& reply);

}  // namespace meshlo::project_sync
