/*
 * Signs a user in with email and password, then turns the reply into stored tokens and saved
 * settings. login_harlix_account runs the helpers in a fixed order: post_credentials sends the
 * request, read_login_reply checks the response and decodes it, store_tokens writes the
 * credentials, and switch_to_managed edits a copy of the settings that is then saved. A step runs
 * only when the one before it succeeded, so a refused login changes neither the credential store
 * nor the settings. The record_of tables describe the JSON form of the records.
 */
#include "ai_connection/account_login.hpp"

#include "ai_connection/ai_connection.hpp"
#include "base/endpoints.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "config/secrets.hpp"

namespace meshlo::ai_connection {

const json::Record<MeshloLoginUser>& record_of(std::type_identity<MeshloLoginUser>) {
    static const auto record = json::Record<MeshloLoginUser>("MeshloLoginUser", [] {
                                   return MeshloLoginUser{};
                               }).field("email", &MeshloLoginUser::email);
    return record;
}

const json::Record<MeshloLoginResponseWire>& record_of(std::type_identity<MeshloLoginResponseWire>) {
    using json::Missing;
    using W = MeshloLoginResponseWire;
    // A reply without one of the required fields does not decode. A token that is present but
    // blank gets past this table and is caught in read_login_reply.
    static const auto record = json::Record<W>("MeshloLoginResponseWire", [] { return W{}; })
                                   .field("user", &W::user, Missing::required)
                                   .field("accessToken", &W::accessToken, Missing::required)
                                   .field("refreshToken", &W::refreshToken)
                                   .field("agentToken", &W::agentToken, Missing::required)
                                   .field("agentTokenExpiresAt", &W::agentTokenExpiresAt)
                                   .field("allowedAliases", &W::allowedAliases)
                                   .field("baseUrl", &W::baseUrl);
    return record;
}

// This record has no token fields, so the answer handed to the caller does not carry the
// credentials that were just stored.
const json::Record<HarlixLoginResponse>& record_of(std::type_identity<HarlixLoginResponse>) {
    using R = HarlixLoginResponse;
    static const auto record = json::Record<R>("HarlixLoginResponse", [] { return R{}; })
                                   .field("email", &R::email)
                                   .field("baseUrl", &R::baseUrl)
                                   .field("agentTokenExpiresAt", &R::agentTokenExpiresAt)
                                   .field("allowedAliases", &R::allowedAliases);
    return record;
}

// Only an absent address falls back; an empty string in the reply is returned as it is.
std::string default_agent_relay_url(const MeshloLoginResponseWire& reply) {
    return reply.baseUrl.value_or(managed_relay_url());
}

// An empty list in the reply stays empty; the single managed alias stands in only when the field
// is absent.
std::vector<std::string> default_allowed_aliases(const MeshloLoginResponseWire& reply) {
    return reply.allowedAliases.value_or(std::vector<std::string>{managed_model_alias});
}

namespace {

constexpr std::size_t max_reply_bytes = 1 << 20;

bool is_success(long status) { return status >= 200 && status < 300; }

// The error texts are fixed, so neither the email nor the password can end up in them.
Result<http::Response> post_credentials(const std::string& email, const std::string& password,
                                        const LoginTimeouts& timeouts) {
    json::Ordered body = json::Ordered::object();
    body["email"] = email;
    body["password"] = password;

    http::Request request;
    request.method = "POST";
    request.url = endpoints().api_base + "/meshlo/auth/login";
    request.headers = {{"Content-Type", "application/json"}, {"User-Agent", ""}};
    request.body = json::compact(body);
    request.connect_timeout_ms = timeouts.connect_ms;
    request.total_timeout_ms = timeouts.total_ms;
    // A redirect would carry the password elsewhere.
    request.follow_redirects = false;
    // The body holds the password in plain text, so it must not go out over an unencrypted
    // connection.
    request.https_only = true;
    request.max_body_bytes = max_reply_bytes;

    auto reply = http::send(request);
    if (reply) return std::move(*reply);
    const http::Failure& f = reply.error();
    // A timeout counts as a failed request even when it struck while the body was being read and a
    // status was already known.
    if (f.kind != http::FailureKind::body || f.timed_out) return fail("meshlo login request failed");
    // Without a status, or with a 2xx one, there is no refusal to report, so the unreadable body
    // is the error. A 503 gets past this line and is passed on with its status.
    if (f.status == 0 || is_success(f.status)) return fail("parse meshlo login response");
    // A failure status whose body could not be read: the body counts as empty.
    http::Response unreadable;
    unreadable.status = f.status;
    return unreadable;
}

// The status is tested before any decoding, so an error page is not mistaken for a malformed login
// reply. The message quotes the server's text, or the status text when the body is blank, as it is
// for the empty response that post_credentials builds.
Result<MeshloLoginResponseWire> read_login_reply(const http::Response& reply) {
    if (!is_success(reply.status)) {
        std::string detail =
            text::is_blank(reply.body) ? http::status_text(reply.status) : text::shown_server_text(reply.body);
        return fail("Harlix login failed: " + detail);
    }
    auto wire = json::decode_text<MeshloLoginResponseWire>(reply.body);
    // Blank tokens would report a ready connection that the agent start then refuses.
    if (!wire || text::is_blank(wire->accessToken) || text::is_blank(wire->agentToken))
        return fail("parse meshlo login response");
    return std::move(*wire);
}

// Nothing is rolled back: if the agent token cannot be written, the session and refresh tokens
// written before it stay in the store.
Result<> store_tokens(const MeshloLoginResponseWire& wire) {
    if (auto ok = config::write_secret(session_token_secret, wire.accessToken); !ok)
        return fail("store Harlix session token", ok.error());
    // A missing or blank refresh token is no error; the write is skipped and an entry from an
    // earlier sign-in stays as it was.
    if (wire.refreshToken && !text::is_blank(*wire.refreshToken)) {
        if (auto ok = config::write_secret(refresh_token_secret, *wire.refreshToken); !ok)
            return fail("store Harlix refresh token", ok.error());
    }
    if (auto ok = config::write_secret(agent_token_secret, wire.agentToken); !ok)
        return fail("store Harlix agent token", ok.error());
    return {};
}

// The settings name the managed profile by its id.
void switch_to_managed(config::Settings& s, const std::string& relay_url) {
    AiConnectionProfile profile = managed_ai_connection_profile();
    s.aiConnectionMode = profile.mode;
    s.aiConnectionProvider = profile.id;
    s.aiConnectionLabel = profile.label;
    s.aiConnectionModelAlias = managed_model_alias;
    s.aiConnectionBaseUrl = relay_url;
    s.aiConnectionSecretName = agent_token_secret;
    // managed_status words its signed-out message by this flag, so an earlier acknowledgement is
    // dropped with the switch.
    s.aiConnectionAcknowledgedUnavailable = false;
}

}  // namespace

Result<HarlixLoginResponse> login_harlix_account(config::SettingsStore& store, std::string_view email,
                                                 const std::string& password, LoginTimeouts timeouts) {
    std::string sent_email = text::trimmed(email);
    // The email is sent trimmed, but the password goes out exactly as typed, since spaces at its
    // ends may belong to it.
    if (sent_email.empty() || text::is_blank(password)) return fail("Email and password are required.");

    auto reply = TRY(post_credentials(sent_email, password, timeouts));
    auto wire = TRY(read_login_reply(reply));
    TRY(store_tokens(wire));

    HarlixLoginResponse answer{
        wire.user.email.value_or(sent_email),
        default_agent_relay_url(wire),
        wire.agentTokenExpiresAt,
        default_allowed_aliases(wire),
    };
    if (wire.baseUrl && !http::is_https_url(*wire.baseUrl))
        log::app().warn("sign-in reply names an agent relay address that is not https; stored as sent");

    // The settings are read only after the network call, so changes saved while it ran are not
    // overwritten by an older copy.
    config::Settings next = config::current_settings(store);
    switch_to_managed(next, answer.baseUrl);
    TRY(config::save_settings(store, std::move(next)));
    return answer;
}

}  // namespace meshlo::ai_connection
