/*
 * Turns the connection settings into a record that says whether Drel can start, what the user
 * should do next and how to word it. build_ai_connection_status parses the mode and hands over to
 * one builder for it. The managed and byok builders judge by settings and stored secrets, while
 * the local one also asks the configured endpoint over the network. All three set their flags
 * through set_readiness, and failures end up as text in the record.
 */
#include "ai_connection/connection_status.hpp"

#include "ai_connection/ai_connection.hpp"
#include "ai_connection/endpoint_check.hpp"
#include "base/text.hpp"
#include "config/secrets.hpp"

namespace meshlo::ai_connection {

const json::Record<AiConnectionStatus>& record_of(std::type_identity<AiConnectionStatus>) {
    using json::Absent;
    using json::Missing;
    using S = AiConnectionStatus;
    // The fields marked leave_out have no key in the JSON while they are absent, so a reader must
    // expect them to be missing.
    static const auto record =
        json::Record<S>("AiConnectionStatus", [] { return S{}; })
            .field("mode", &S::mode)
            .field("provider", &S::provider)
            .field("label", &S::label)
            .field("model", &S::model)
            .field("modelAlias", &S::modelAlias, Missing::use_default, Absent::leave_out)
            .field("baseUrl", &S::baseUrl)
            .field("secretName", &S::secretName, Missing::use_default, Absent::leave_out)
            .field("hasRequiredSecret", &S::hasRequiredSecret)
            .field("oauthConnected", &S::oauthConnected)
            .field("ready", &S::ready)
            .field("lastValidatedAt", &S::lastValidatedAt, Missing::use_default, Absent::leave_out)
            .field("lastError", &S::lastError, Missing::use_default, Absent::leave_out)
            .field("userFacingMessage", &S::userFacingMessage)
            .field("canStartDrel", &S::canStartDrel)
            .field("requiresUserAction", &S::requiresUserAction)
            .field("nextAction", &S::nextAction)
            .field("endpointReachable", &S::endpointReachable)
            .field("acknowledgedUnavailable", &S::acknowledgedUnavailable)
            .field("models", &S::models, Missing::use_default, Absent::leave_out);
    return record;
}

namespace {

// Present with any value, the empty text included; a failed read is dropped.
bool secret_present(const std::string& name) {
    auto found = config::read_secret(name);
    return found && found->has_value();
}

// Sets the three flags together so that they cannot contradict each other: canStartDrel equals
// ready, and requiresUserAction is its opposite.
void set_readiness(AiConnectionStatus& s, bool ready) {
    s.ready = ready;
    s.canStartDrel = ready;
    s.requiresUserAction = !ready;
}

AiConnectionStatus managed_status(const config::Settings& settings) {
    // Either token is enough, so a user whose agent token is gone still counts as signed in while
    // the session token is stored. The second read happens only when the first finds nothing.
    bool signed_in = secret_present(agent_token_secret) || secret_present(session_token_secret);
    // The connection fields come from the built-in profile; the acknowledgement flag is the only
    // setting this builder reads.
    AiConnectionProfile profile = managed_ai_connection_profile();
    AiConnectionStatus s;
    s.mode = "harlix_managed";
    s.provider = profile.provider;
    s.label = "Harlix Agent Credits";
    s.model = profile.model;
    s.modelAlias = profile.modelAlias;
    s.baseUrl = profile.baseUrl;
    s.secretName = profile.secretName;
    s.hasRequiredSecret = signed_in;
    s.oauthConnected = signed_in;
    set_readiness(s, signed_in);
    s.acknowledgedUnavailable = settings.aiConnectionAcknowledgedUnavailable;
    if (signed_in) {
        s.userFacingMessage = profile.userFacingMessage;
        s.nextAction = "start_drel";
    } else {
        s.lastError = "Harlix Agent Credits need a Harlix account session or short-lived agent token.";
        // The acknowledgement changes only this wording; readiness, lastError and the next action
        // are the same either way.
        s.userFacingMessage =
            settings.aiConnectionAcknowledgedUnavailable
                ? "Harlix Agent Credits are selected, but Meshlo still needs Harlix sign-in before Drel can start."
                : "Drel needs an AI connection. Sign in to Harlix or choose another connection mode.";
        s.nextAction = "connect_harlix_account";
    }
    return s;
}

// The fields that the own-provider and the local modes take from the resolved connection.
AiConnectionStatus resolved_status(const ResolvedAiConnection& r, std::string mode, std::string provider,
                                   std::string label) {
    // The record starts out not ready and without a model alias; the caller must still call
    // set_readiness and fill in the messages.
    AiConnectionStatus s;
    s.mode = std::move(mode);
    s.provider = std::move(provider);
    s.label = std::move(label);
    s.model = r.model;
    s.baseUrl = r.baseUrl;
    s.secretName = r.secretName;
    return s;
}

AiConnectionStatus byok_status(const config::Settings& settings) {
    ResolvedAiConnection r = resolve_ai_connection(settings);
    AiConnectionStatus s = resolved_status(r, "byok", r.provider, "Connect my own provider");
    // The name is tested first because reading an absent optional is undefined. The field reports
    // whether a key is really stored, even when the connection does not require one.
    s.hasRequiredSecret = r.secretName && secret_present(*r.secretName);
    // Each part must be filled in: a stored key with a blank base URL is not ready. A missing key
    // blocks only a connection that requires one.
    set_readiness(s, !text::is_blank(r.provider) && !text::is_blank(r.model) && !text::is_blank(r.baseUrl) &&
                         (s.hasRequiredSecret || !r.requiresApiKey));
    if (s.ready) {
        s.userFacingMessage = "Your provider key is stored securely on this machine.";
        s.nextAction = "start_drel";
    } else {
        s.userFacingMessage = "Drel needs an AI connection. Add your provider key, model, and base URL.";
        s.lastError = "Drel needs a provider, model, base URL, and stored key for this connection.";
        s.nextAction = "add_provider_key";
    }
    return s;
}

AiConnectionStatus local_custom_status(const config::Settings& settings) {
    AiConnectionStatus s =
        resolved_status(resolve_ai_connection(settings), "local_custom", "local", "Use local or custom AI");
    // A local server may need no key, so a missing one does not hold the connection back; the
    // endpoint check reports a refused key instead.
    s.hasRequiredSecret = true;
    // The built-in defaults fill the record but do not make the connection ready.
    set_readiness(s,
                  is_http_base_url(settings.aiConnectionBaseUrl) && !text::is_blank(settings.aiConnectionModelAlias));
    if (s.ready) {
        // Set up is not the same as answering: the endpoint is asked, and the status says what it found.
        std::optional<std::string> key;
        if (s.secretName) {
            // A key that cannot be read is left out; the endpoint then says whether it wants one.
            if (auto stored = config::read_secret(*s.secretName)) key = *stored;
        }
        // This call blocks until the endpoint answers or the check times out, so building this
        // status can take seconds where the other modes make no request.
        EndpointCheck check = check_models_endpoint(s.baseUrl, key);
        s.endpointReachable = check.reachable;
        // The time is recorded for a failed check too, so it tells when the endpoint was last
        // asked, not when it last answered.
        s.lastValidatedAt = check.checkedAt;
        if (check.reachable) {
            s.models = std::move(check.models);
            s.userFacingMessage = "Drel will use your local or custom OpenAI-compatible endpoint.";
        } else {
            s.lastError = check.failure;
            s.userFacingMessage = "Your local or custom endpoint is set up, but " +
                                  check.failure.value_or("it did not answer") +
                                  ". Start your AI server or check the base URL.";
        }
        // An endpoint that does not answer leaves ready and canStartDrel true. Only
        // endpointReachable, lastError and the message tell the two cases apart, so starting Drel
        // is offered in both.
        s.nextAction = "start_drel";
    } else {
        s.userFacingMessage = "Add a base URL and model for your local or custom AI endpoint.";
        s.lastError = "Local/custom AI needs a valid OpenAI-compatible base URL and model.";
        s.nextAction = "configure_local_ai";
    }
    return s;
}

}  // namespace

// The managed case leaves the switch and shares the final return. Text that names no known mode is
// parsed as managed and ends there too, so each settings value yields a status.
AiConnectionStatus build_ai_connection_status(const config::Settings& settings) {
    switch (parse_ai_connection_mode(settings.aiConnectionMode)) {
        case AiConnectionMode::byok:
            return byok_status(settings);
        case AiConnectionMode::local_custom:
            return local_custom_status(settings);
        case AiConnectionMode::managed:
            break;
    }
    return managed_status(settings);
}

}  // namespace meshlo::ai_connection
