/*
 * Prepares and sends API requests and turns the replies into text. require_session_token yields a
 * token fit for a header line, api_request combines it with the limits, and send_api_request sends
 * the result and sorts its time-outs. Both must get the same limits, because the elapsed time is
 * judged against the values the request was built with. For a reply, reply_text decodes the body,
 * and api_error_message draws a displayable message from body text. Nothing is kept between calls.
 */
#include "project_sync/maker_api.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iconv.h>

#include "ai_connection/ai_connection.hpp"
#include "base/endpoints.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "config/secrets.hpp"

namespace meshlo::project_sync {

namespace {

constexpr std::size_t error_body_cut = 500;

// Explicit ASCII ranges keep the answer independent of the locale; bytes of multi-byte characters
// fall outside them and get percent-encoded.
bool is_unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '~' || c == '.';
}

// The first `count` characters of valid UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        // Steps over a lead byte, then over its continuation bytes (10xxxxxx), so the cut never
        // splits a character. For the bytes C3 A9 21 and a count of 1, at ends at 2.
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string(text.substr(0, at));
}

// True for control characters such as CR and LF, which would end the header line early. Tab and
// bytes from 0x80 up pass; the unsigned cast keeps the latter from comparing as negative.
bool breaks_header(std::string_view token) {
    return std::ranges::any_of(token, [](char c) {
        auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
}

std::optional<std::string> charset_of(const http::Response& reply) {
    auto it = reply.headers.find("content-type");
    if (it == reply.headers.end()) return std::nullopt;
    std::string type = text::ascii_lower(it->second);
    auto at = type.find("charset=");
    if (at == std::string::npos) return std::nullopt;
    // Skips the 8 characters of "charset=" and reads up to the next semicolon. From text/html;
    // charset="ISO-8859-1"; x=1 the result is iso-8859-1, lower-cased and without its quotes.
    std::string charset = type.substr(at + 8);
    charset = charset.substr(0, charset.find(';'));
    charset = text::trimmed(charset);
    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
        charset = charset.substr(1, charset.size() - 2);
    // UTF-8 counts as no charset, so reply_text skips the conversion.
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return std::nullopt;
    return charset;
}

std::optional<std::string> convert_to_utf8(const std::string& body, const std::string& charset) {
    iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): (iconv_t)-1 is iconv_open's failure value, not an address
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(body.data());
    std::size_t in_left = body.size();
    while (in_left > 0) {
        char* o = buffer;
        std::size_t o_left = sizeof buffer;
        // iconv advances in and in_left past what it converted, even when it fails. E2BIG only
        // means that the buffer is full, so the next round continues with an empty one; other
        // errors skip one byte below, which guarantees progress.
        std::size_t rc = ::iconv(cd, &in, &in_left, &o, &o_left);
        out.append(buffer, sizeof buffer - o_left);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";  // a malformed or incomplete sequence: one byte replaced
            ++in;
            --in_left;
        }
    }
    ::iconv_close(cd);
    return out;
}

}  // namespace

std::string harlix_api_url(std::string_view path) { return endpoints().api_base + "/api/v1" + std::string(path); }

std::string source_pull_route(std::string_view app_id) {
    static const char digits[] = "0123456789ABCDEF";
    // "." and ".." would be read as steps of the path, not as a name.
    bool dots_only = app_id == "." || app_id == "..";
    std::string segment;
    for (char ch : app_id) {
        auto c = static_cast<unsigned char>(ch);
        // A dot is escaped only when the whole id is "." or "..": ".." becomes %2E%2E, while a.b
        // stays as it is.
        if (is_unreserved(ch) && !(dots_only && ch == '.')) {
            segment += ch;
            continue;
        }
        segment += '%';
        // High four bits first, then the low four: a slash, 0x2F, gives digits 2 and 15, so a/b
        // becomes a%2Fb.
        segment += digits[c >> 4];
        segment += digits[c & 0xF];
    }
    return "/meshlo/projects/" + segment + "/source-pull";
}

Result<std::string> require_session_token() {
    auto stored = config::read_secret(ai_connection::session_token_secret);
    // A store that could not be read is reported with its cause, apart from a missing token, which
    // asks the user to sign in.
    if (!stored) return fail("read Harlix session token", stored.error());
    constexpr const char* sign_in = "Sign in to Harlix before syncing projects.";
    const std::optional<std::string>& stored_token = *stored;
    if (!stored_token) return fail(sign_in);
    std::string token = text::trimmed(*stored_token);
    if (token.empty() || breaks_header(token)) return fail(sign_in);
    return token;
}

std::optional<std::string> api_error_message(std::string_view body) {
    std::string_view trimmed = text::trim(body);
    if (trimmed.empty()) return std::nullopt;
    // A body that is not JSON, is not an object or has no string "message" falls through to the
    // cut text; a message that is found is not cut to error_body_cut.
    if (auto doc = json::parse_document(body); doc && doc->value.is_object()) {
        auto it = doc->value.find("message");
        if (it != doc->value.end() && it->is_string())
            return text::shown_server_text(it->get_ref<const std::string&>());
    }
    return text::shown_server_text(first_characters(trimmed, error_body_cut));
}

bool is_safe_download_url(const Url& url) {
    if (url.scheme == "https") return true;
    if (url.scheme != "http") return false;
    switch (url.host_kind) {
        case HostKind::domain:
            return url.host == "localhost";
        case HostKind::ipv4:
            return url.ipv4 == 0x7F000001;
        case HostKind::ipv6:
            return url.ipv6 == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
        case HostKind::none:
            return false;
    }
    return false;
}

http::Request api_request(std::string method, std::string url, const std::string& token, const SyncLimits& limits) {
    http::Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    // An empty value keeps the client from adding a form type to a POST without a body.
    request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", ""}};
    request.follow_redirects = false;
    request.https_only = true;
    request.max_body_bytes = limits.reply_bytes;
    request.connect_timeout_ms = limits.connect_timeout_ms;
    request.total_timeout_ms = limits.reply_timeout_ms;
    request.stall_timeout_s = limits.stall_timeout_s;
    request.user_agent = "";  // the API is sent no User-Agent of ours
    return request;
}

std::expected<http::Response, http::Failure> send_api_request(const http::Request& request, const SyncLimits& limits) {
    auto began = std::chrono::steady_clock::now();
    auto reply = http::send(request);
    // Successes and failures other than time-outs pass through unchanged.
    if (reply || !reply.error().timed_out) return reply;
    // The stall rule times out too, but never before it has seen stall_timeout_s without
    // progress: any other time-out is the deadline's, and makes it no reply at all. (Timed by
    // our own clock, a time-out at the deadline can end a moment short of it.)
    auto elapsed = std::chrono::steady_clock::now() - began;
    // With a stall limit of 30 s and a deadline of 120000 ms, a time-out after 45 s counts as a
    // stall, while one after 10 s or 120 s counts as the deadline's. A stall limit of 0 leaves
    // only the deadline.
    bool by_stall_rule = limits.stall_timeout_s > 0 && elapsed >= std::chrono::seconds(limits.stall_timeout_s) &&
                         elapsed < std::chrono::milliseconds(limits.reply_timeout_ms);
    if (!by_stall_rule) {
        reply.error().kind = http::FailureKind::request;
        // Clears any status already received, so callers see the failure as having no reply.
        reply.error().status = 0;
    }
    return reply;
}

std::string reply_text(const http::Response& reply) {
    if (auto charset = charset_of(reply))
        if (auto converted = convert_to_utf8(reply.body, *charset)) return text::lossy_utf8(*converted);
    // Reached when no conversion is needed or iconv does not know the charset; the raw bytes are
    // then read as UTF-8.
    return text::lossy_utf8(reply.body);
}

}  // namespace meshlo::project_sync
