#pragma once
// The HTTP client: one libcurl easy handle per operation, TLS through the system CA store
// (or the CA file of the endpoints), user agent "Harlix-Meshlo-V2", no compressed replies
// asked for. Failure texts follow the usual client wording: "error sending request for url
// (...)", "error following redirect for url (...)", "HTTP status client error (404 Not Found)
// for url (...)", "HTTP status server error (503 Service Unavailable) for url (...)", "error
// decoding response body", "error building the HTTP client: ...".
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace meshlo::http {

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // never logged
    std::string body;                                          // never logged
    std::string user_agent = "Harlix-Meshlo-V2";               // empty: no User-Agent header

    long connect_timeout_ms = 0;  // 0: none
    long total_timeout_ms = 0;    // the whole exchange; 0: none
    long stall_timeout_s = 0;     // abort when under `stall_bytes_per_s` for this long; 0: none
    long stall_bytes_per_s = 1;

    // Redirects are followed up to a fixed number of hops, to https or http only.
    bool follow_redirects = true;
    bool https_redirects_only = false;  // a redirect to http is refused too (unless endpoints().allow_http)
    // When set, rules on every redirect: given the next (absolute) address, answers the
    // address to fetch in its place, or none to refuse the redirect.
    std::function<std::optional<std::string>(const std::string& next)> redirect_target;
    bool https_only = false;  // the request address itself must be https (unless endpoints().allow_http)
    std::size_t max_body_bytes = std::numeric_limits<std::size_t>::max();  // over it: the decode failure
    bool status_only = false;  // stop once the status and headers are in; the body is not read
    // Of a reply outside 2xx, at most this much body is read; the exchange then ends with its
    // status and the body read so far.
    std::size_t max_error_body_bytes = std::numeric_limits<std::size_t>::max();
    // When set, the body of a 2xx reply is handed here piece by piece instead of being kept in
    // the response; a sink that answers false ends the exchange with the body failure.
    std::function<bool(std::string_view piece)> body_sink;

    // Called as body bytes arrive: (received so far, expected total or -1).
    std::function<void(std::uint64_t, std::int64_t)> on_progress;
};

struct Response {
    long status = 0;
    std::string url;                             // the final address, after redirects
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

enum class FailureKind {
    client,    // the client could not be set up (its CA file cannot be used, no handle)
    request,   // could not connect, TLS, time-out, refused scheme
    redirect,  // a redirect that could not or may not be followed
    status,    // a 4xx or 5xx status (only from error_for_status)
    body,      // the body could not be read or was over the cap
};

struct Failure {
    FailureKind kind;
    std::string message;  // the full text, with " for url (...)" where the address is known
    bool timed_out = false;
    bool too_large = false;  // the body went over max_body_bytes
    long status = 0;         // the response status, when one arrived
};

// Sends the request. Any status is a response; only transport failures are failures.
std::expected<Response, Failure> send(const Request& request);

// A 4xx or 5xx status as its failure text; other statuses pass.
std::expected<void, Failure> error_for_status(const Response& response);

// "404 Not Found": the code with its standard reason phrase ("599 <unknown status code>" for others).
std::string status_text(long status);

// Whether the address uses https (the scheme compared without letter case).
bool is_https_url(std::string_view url);

// The address as the failure texts show it: a bare host gets its "/" path.
std::string display_url(const std::string& url);

// The guards of a GET: time-outs and the cap on the body.
struct GetLimits {
    long connect_timeout_ms = 0;
    long stall_timeout_s = 0;
    std::size_t max_body_bytes = std::numeric_limits<std::size_t>::max();
};

// A GET of `url` within `limits`, redirects followed.
Request get_request(std::string url, const GetLimits& limits);
// get_request for an address that must be https, as must every redirect (unless
// endpoints().allow_http).
Request https_get_request(std::string url, const GetLimits& limits);

// Sends the request and answers the body; a failed send or a 4xx or 5xx status fails with
// its text.
Result<std::string> fetch_body(const Request& request);

inline Failure decode_failure() { return Failure{FailureKind::body, "error decoding response body"}; }

}  // namespace meshlo::http
