/*
 * Turns what a start has read into either a launch command or a refusal that says which state to
 * end in, what to show and how to log it. The environment is worked out first, then moved into the
 * command together with the runtime's path and arguments. Along the way the secret values are
 * collected in a list apart from the variables, and that list is handed on with the command.
 */
#include "hermes/agent_launch.hpp"

#include "base/text.hpp"
#include "hermes/provider_env.hpp"
#include "platform/process.hpp"
#include "runtime/runtime.hpp"

namespace meshlo::hermes {

namespace {

using Severity = StartRefusal::Severity;

std::unexpected<StartRefusal> refuse(AgentState state, std::string message, Severity severity, std::string log_line) {
    return std::unexpected(StartRefusal{
        .state = state, .message = std::move(message), .severity = severity, .log_line = std::move(log_line)});
}

// Picks the state that blocks a start, or nothing when the provider can be used. The anthropic and
// other families are refused even with a key, local passes without one, and the remaining families
// pass only when a key is present.
std::optional<AgentState> refused_state(const AgentProviderEnv& env) {
    switch (env.kind.family) {
        case ProviderFamily::anthropic:
        case ProviderFamily::other:
            return AgentState::unsupported_provider;
        case ProviderFamily::local:
            return std::nullopt;
        default:
            return env.api_key ? std::nullopt : std::optional(AgentState::missing_key);
    }
}

// Two failures "a" and "b" give "baseline MCP unavailable: a (status), b (status)", in the order
// they were found.
std::string baseline_message(const std::vector<McpReadiness>& failures) {
    std::string out = "baseline MCP unavailable: ";
    for (std::size_t i = 0; i < failures.size(); ++i)
        out += (i ? ", " : "") + failures[i].id + " (" + json::log_name(failures[i].status) + ")";
    return out;
}

}  // namespace

Prepared<AgentEnvironment> prepare_environment(const LaunchInputs& inputs) {
    // Only the connection's provider, model and base URL are carried over; the other settings keep
    // their defaults here.
    config::Settings provider_settings;
    provider_settings.provider = inputs.connection.provider;
    provider_settings.model = inputs.connection.model;
    provider_settings.baseUrl = inputs.connection.baseUrl;
    AgentProviderEnv provider_env =
        agent_provider_env(provider_settings, inputs.provider_key, inputs.agent_home, inputs.workspace_root);
    if (auto refused = refused_state(provider_env)) {
        std::string message = provider_requirement_message(provider_env).value_or("");
        // Built before the return below, which moves the message away.
        std::string log_line =
            "hermes pre-spawn classification: " + std::string(json::log_name(*refused)) + ": " + message;
        return refuse(*refused, std::move(message), Severity::warn, std::move(log_line));
    }
    if (!inputs.baseline_failures.empty()) {
        std::string message = baseline_message(inputs.baseline_failures);
        return refuse(AgentState::mcp_error, message, Severity::warn, message);
    }

    AgentEnvironment environment{
        .variables = inputs.mcp_secrets, .secrets = {}, .provider_variable_names = sorted_env_keys(provider_env)};
    // Each value goes into the list of secrets as well as the variables, since the list is what
    // reaches the output masking, which knows values and not names.
    for (const auto& [name, value] : inputs.mcp_secrets) environment.secrets.push_back(value);
    if (provider_env.api_key) environment.secrets.push_back(*provider_env.api_key);
    // Written after the tool servers' secrets, so a provider variable wins over a secret of the
    // same name. The replaced value still stays in the list of secrets.
    for (const auto& [name, value] : provider_env.env) environment.variables[name] = value;
    return environment;
}

Prepared<AgentLaunch> prepare_launch(const runtime::HermesRuntimeStatus& runtime, AgentEnvironment environment) {
    // Without a path there is nothing to run, so this is checked before validity; both cases end
    // in missing_binary and prefer the runtime's own last error to the fixed text.
    if (!runtime.resolvedPath) {
        std::string message = runtime.lastError.value_or(
            "Harlix Agent runtime is not installed. Install it or choose an existing runtime binary.");
        return refuse(AgentState::missing_binary, message, Severity::warn, "hermes runtime unavailable: " + message);
    }
    if (!runtime.canStart) {
        std::string message = runtime.lastError.value_or("Harlix Agent runtime is not valid.");
        return refuse(AgentState::missing_binary, message, Severity::warn, "hermes runtime invalid: " + message);
    }
    auto launch = runtime::hermes_launch_command(runtime, {"acp"});
    if (!launch) {
        std::string message = "Harlix Agent runtime launch spec failed: " + launch.error().message();
        return refuse(AgentState::missing_binary, message, Severity::error, message);
    }

    // The program is exactly the file that discovery found and validation ran, whatever its
    // route: looking a sidecar up again, or a bare name up on PATH, could find another one.
    std::filesystem::path program = launch->program;
    // A bare "hermes" becomes "./hermes": with a slash in it, the name is taken as a path and not
    // searched for on PATH.
    if (program.is_relative()) program = std::filesystem::path(".") / program;
    platform::LaunchOptions command = platform::program_command(std::move(program));
    command.args = std::move(launch->args);
    for (const auto& [name, value] : environment.variables) command.env_added.emplace_back(name, value);
    // Under WSL the variables also have to be named in WSLENV to reach the Linux side.
    if (runtime.pathSource == runtime::RuntimePathSource::wsl)
        command.env_added.emplace_back("WSLENV", wslenv_value(environment.variables));
    command.env_removed = provider_variables();
    return AgentLaunch{.command = std::move(command), .secrets = std::move(environment.secrets)};
}

// Variables A and B give "A/u:B/u", in the map's sorted order. The separator depends on the text
// so far and not on the position, so a skipped blank name leaves no stray colon.
std::string wslenv_value(const std::map<std::string, std::string>& launch_env) {
    std::string out;
    for (const auto& [name, value] : launch_env) {
        if (text::is_blank(name)) continue;
        if (!out.empty()) out += ':';
        out += name + "/u";
    }
    return out;
}

}  // namespace meshlo::hermes
