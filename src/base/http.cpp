/*
 * Sends HTTP requests through libcurl and returns a Response or a Failure that tells which stage
 * broke. send() checks the client and the scheme, then calls perform() once per hop and follows
 * redirects itself, so that each target can be judged first. During a hop, on_header and on_body
 * fill an Exchange that curl hands them as user pointer. A callback ends the transfer by returning
 * 0, and the flags in the Exchange tell perform() whether that stop was planned. A 404 is still a
 * Response from send(); error_for_status() turns it into a failure, as fetch_body() does.
 */
#include "base/http.hpp"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

#include "base/endpoints.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"

namespace meshlo::http {

namespace {

// send() refuses when hop + 1 reaches this number: nine redirects are followed and the tenth
// fails, which makes ten requests at most.
constexpr int max_redirects = 10;

// The result is kept, so after a failed initialisation every later call reports the failure too,
// without another attempt.
bool global_init() {
    static std::once_flag once;
    static CURLcode rc;
    std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return rc == CURLE_OK;
}

Failure client_failure(const std::string& why) {
    return Failure{FailureKind::client, "error building the HTTP client" + (why.empty() ? "" : ": " + why)};
}

// What keeps a client from being built before any request is sent.
std::optional<Failure> unusable_client() {
    if (!global_init()) return client_failure("");
    const std::string& ca_file = endpoints().ca_file;
    // Tested up front so that an unreadable CA file is reported with its path and the OS reason.
    if (!ca_file.empty() && ::access(ca_file.c_str(), R_OK) != 0)
        return client_failure("CA file " + ca_file + ": " + os_error_text(errno));
    return std::nullopt;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The state of one hop, shared by perform() and the two callbacks. The request is borrowed and
// must outlive the transfer. An expected length of -1 means that none was announced or it could
// not be read.
struct Exchange {
    const Request* request;
    Response response;
    bool headers_done = false;
    bool stopped_after_headers = false;
    bool too_large = false;
    bool error_body_cut = false;
    std::uint64_t received = 0;
    long line_status = 0;
    std::int64_t expected = -1;
};

// curl calls this once for each header line, the status line and the closing blank line included.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    // A status line opens a new block of headers. One transfer can bring several, such as a 100
    // before the 200, and clearing here keeps only the last.
    if (line.starts_with("HTTP/")) {
        ex->response.headers.clear();
        ex->headers_done = false;
        // "HTTP/1.1 200 OK": the three digits after the first space; 0 when they are not there.
        auto space = line.find(' ');
        auto digits = space == std::string_view::npos ? std::string_view() : line.substr(space + 1, 3);
        long status = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
        // All three characters must be digits: "200" gives 200, while "20" or "2x0" gives 0.
        ex->line_status = error == std::errc() && end == digits.data() + digits.size() ? status : 0;
        return n;
    }
    if (line == "\r\n" || line == "\n") {
        ex->headers_done = true;
        // A 1xx is only interim and a 3xx may lead to another hop, so neither ends a status-only
        // exchange here.
        bool final_status = ex->line_status >= 200 && !(ex->line_status >= 300 && ex->line_status < 400);
        if (ex->request->status_only && final_status) {
            ex->stopped_after_headers = true;
            return 0;  // the body is not needed: end the exchange here
        }
        return n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        // Lower-case names make lookups such as "location" independent of the server's spelling.
        // When a header repeats, the last value stays.
        std::string name = text::ascii_lower(line.substr(0, colon));
        std::string value(text::trim(line.substr(colon + 1)));
        ex->response.headers[name] = value;
        if (name == "content-length") {
            // std::stoll throws on text that is no number and on one too large; neither should end
            // the transfer, so the length just becomes unknown.
            try {
                ex->expected = std::stoll(value);
            } catch (...) {
                ex->expected = -1;
            }
        }
    }
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::size_t n = size * count;
    // Reached for replies that on_header let pass, such as a redirect with a body.
    if (ex->request->status_only) {
        ex->stopped_after_headers = true;
        return 0;  // the body is not needed: abort the transfer here
    }
    const Request& request = *ex->request;
    bool success = ex->line_status >= 200 && ex->line_status < 300;
    // An overlong error page is cut, not refused. With a limit of 1000, 900 bytes received and 300
    // arriving, 100 are appended and the transfer stops. The subtraction cannot wrap, because
    // received never passes the limit on this path.
    if (!success && ex->received + n > request.max_error_body_bytes) {
        ex->response.body.append(data, static_cast<std::size_t>(request.max_error_body_bytes - ex->received));
        ex->error_body_cut = true;
        return 0;  // enough of an error page: end the exchange with its status
    }
    // Over the general limit the exchange fails, and the block that crosses it is neither stored
    // nor given to the sink.
    if (ex->received + n > request.max_body_bytes) {
        ex->too_large = true;
        return 0;
    }
    ex->received += n;
    // Only a 2xx body goes to the sink; an error page is collected in the response even when a
    // sink is set. A sink that returns false ends the transfer as a failure.
    if (success && request.body_sink) {
        if (!request.body_sink(std::string_view(data, n))) return 0;
    } else {
        // Room for the announced length at once, so that a large body is not copied as it grows.
        if (ex->response.body.empty() && ex->expected > 0 &&
            static_cast<std::uint64_t>(ex->expected) <= request.max_body_bytes)
            ex->response.body.reserve(static_cast<std::size_t>(ex->expected));
        ex->response.body.append(data, n);
    }
    if (request.on_progress) request.on_progress(ex->received, ex->expected);
    return n;
}

Failure request_failure(const std::string& url, bool timed_out = false) {
    Failure f{FailureKind::request, "error sending request for url (" + display_url(url) + ")"};
    f.timed_out = timed_out;
    return f;
}

// One request without following redirects.
std::expected<Exchange, Failure> perform(const Request& request, const std::string& url, const std::string& method,
                                         long elapsed_budget_ms) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(client_failure(""));
    CURL* c = curl.get();
    Exchange ex;
    ex.request = &request;

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Keeps curl from serving other schemes it knows, such as file.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    // Stops curl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    if (!endpoints().ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, endpoints().ca_file.c_str());
    if (request.connect_timeout_ms > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
    if (elapsed_budget_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, elapsed_budget_ms);
    // Gives up when the speed stays below stall_bytes_per_s for stall_timeout_s seconds, so a slow
    // but steady download is not cut off.
    if (request.stall_timeout_s > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.stall_bytes_per_s);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.stall_timeout_s);
    }

    if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // curl keeps the pointer without copying, so the body must stay unchanged until the
        // transfer ends. The explicit size lets it contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (!request.body.empty()) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
    }
    // curl_slist_append copies its text, so the temporary strings may go, but the list itself must
    // live until the transfer is over.
    curl_slist* raw_headers = nullptr;
    for (const auto& [name, value] : request.headers)
        raw_headers = curl_slist_append(raw_headers, (name + ": " + value).c_str());
    // curl would otherwise send "Expect: 100-continue" for larger bodies.
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> headers(raw_headers);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    ex.response.status = status;
    ex.response.url = url;
    // A planned stop reaches us as a write error and is turned into success here, before the
    // failure check. A body over the limit and a refusing sink set neither flag and remain errors.
    if (rc == CURLE_WRITE_ERROR && (ex.stopped_after_headers || ex.error_body_cut)) rc = CURLE_OK;
    if (rc == CURLE_OK && request.status_only && ex.headers_done) ex.stopped_after_headers = true;

    if (rc == CURLE_SSL_CACERT_BADFILE) return std::unexpected(client_failure(curl_easy_strerror(rc)));
    if (rc != CURLE_OK) {
        bool timed_out = rc == CURLE_OPERATION_TIMEDOUT;
        // Once the headers are complete, the failure lies in reading the body. A timeout before
        // them gives a request failure; one in the middle of a 200 body gives a decode failure
        // with status 200 and timed_out set.
        if (ex.too_large || (ex.headers_done && status != 0)) {
            Failure f = decode_failure();
            f.too_large = ex.too_large;
            f.timed_out = timed_out;
            f.status = status;
            return std::unexpected(f);
        }
        return std::unexpected(request_failure(url, timed_out));
    }
    // curl resolves a relative Location such as "/next" against the request URL. send() needs the
    // full form, since it tests the scheme of the target.
    if (status >= 300 && status < 400) {
        char* location = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
        if (location) ex.response.headers["location"] = location;  // absolute form
    }
    return ex;
}

// Zero means no limit, to callers and to perform() alike. A used-up budget therefore gives 1: with
// 5000 ms allowed and 5200 spent, left is -200, and returning 0 would lift the limit.
long remaining_budget(const Request& request, std::chrono::steady_clock::time_point start) {
    if (request.total_timeout_ms <= 0) return 0;
    auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    long left = request.total_timeout_ms - static_cast<long>(spent);
    return left > 0 ? left : 1;
}

}  // namespace

bool is_https_url(std::string_view url) { return text::ascii_lower(url.substr(0, 8)) == "https://"; }

std::string display_url(const std::string& url) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    auto path = url.find_first_of("/?#", scheme + 3);
    if (path == std::string::npos) return url + "/";
    if (url[path] != '/') return url.substr(0, path) + "/" + url.substr(path);
    return url;
}

std::expected<Response, Failure> send(const Request& request) {
    if (auto unusable = unusable_client()) return std::unexpected(*unusable);
    if (request.https_only && !is_https_url(request.url) && !endpoints().allow_http)
        return std::unexpected(request_failure(request.url));
    // Taken once, before the loop, so that the total timeout covers all hops together and not each
    // one anew.
    auto start = std::chrono::steady_clock::now();
    std::string url = request.url;
    std::string method = request.method;
    for (int hop = 0;; ++hop) {
        auto ex = TRY(perform(request, url, method, remaining_budget(request, start)));
        Response& r = ex.response;
        bool redirect = r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 || r.status == 308;
        // A redirect that is not to be followed, or that names no target, goes back to the caller
        // as an ordinary response with its 3xx status.
        if (!redirect || !request.follow_redirects || !r.headers.contains("location")) return std::move(r);
        std::string next = r.headers["location"];
        // An http target passes if https_redirects_only is off or allow_http is on; a scheme other
        // than http and https is refused.
        bool allowed_scheme = is_https_url(next) ||
                              (!request.https_redirects_only && text::ascii_lower(next.substr(0, 7)) == "http://") ||
                              (endpoints().allow_http && text::ascii_lower(next.substr(0, 7)) == "http://");
        auto refused = [&] {
            return std::unexpected(
                Failure{FailureKind::redirect, "error following redirect for url (" + display_url(next) + ")"});
        };
        if (hop + 1 >= max_redirects || !allowed_scheme) return refused();
        // The caller's hook may veto the hop by returning nothing, or put another address in place
        // of the target.
        if (request.redirect_target) {
            auto target = request.redirect_target(next);
            if (!target) return refused();
            next = std::move(*target);
        }
        // A 303 turns any method into GET, and 301 and 302 do so for POST, which drops the body.
        // 307 and 308 repeat method and body.
        if (r.status == 303 || ((r.status == 301 || r.status == 302) && method == "POST")) method = "GET";
        url = next;
    }
}

Request get_request(std::string url, const GetLimits& limits) {
    Request request;
    request.url = std::move(url);
    request.connect_timeout_ms = limits.connect_timeout_ms;
    request.stall_timeout_s = limits.stall_timeout_s;
    request.max_body_bytes = limits.max_body_bytes;
    return request;
}

// Both flags are needed: https_only covers the first URL, https_redirects_only the targets after
// it.
Request https_get_request(std::string url, const GetLimits& limits) {
    Request request = get_request(std::move(url), limits);
    request.https_only = true;
    request.https_redirects_only = true;
    return request;
}

// Only the message of a failure survives; a caller that needs the status or timed_out has to use
// send().
Result<std::string> fetch_body(const Request& request) {
    auto response = send(request);
    if (!response) return fail(response.error().message);
    if (auto ok = error_for_status(*response); !ok) return fail(ok.error().message);
    return std::move(response->body);
}

// A code missing from the table still gives text: 599 becomes "599 <unknown status code>".
std::string status_text(long status) {
    static const std::pair<long, const char*> reasons[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, reason] : reasons)
        if (code == status) return std::to_string(status) + " " + reason;
    return std::to_string(status) + " <unknown status code>";
}

// Only 400 to 599 count as errors, so a 3xx that was not followed passes. The failure carries the
// status as a number as well as in its text.
std::expected<void, Failure> error_for_status(const Response& r) {
    if (r.status >= 400 && r.status < 600) {
        const char* kind = r.status < 500 ? "HTTP status client error (" : "HTTP status server error (";
        Failure f{FailureKind::status, kind + status_text(r.status) + ") for url (" + display_url(r.url) + ")"};
        f.status = r.status;
        return std::unexpected(f);
    }
    return {};
}

}  // namespace meshlo::http
