#include "hermes/agent_start.hpp"

#include "ai_connection/ai_connection.hpp"
#include "base/log.hpp"
#include "base/tasks.hpp"
#include "base/text.hpp"
#include "config/secrets.hpp"
#include "config/workspace_root.hpp"
#include "hermes/hermes_config.hpp"
#include "hermes/mcp_readiness.hpp"
#include "hermes/output_pump.hpp"
#include "hermes/provider_env.hpp"
#include "runtime/runtime.hpp"

namespace meshlo::hermes {

namespace {

enum class Level { warn, error };

// One start under way: its generation, and what it needs to change the status.
struct StartRun {
    App& app;
    HermesState& state;
    std::uint64_t generation;
};

// A stop arrived while the start was under way: the start ends with nothing running. The
// page's copy still says starting, so the status the stop left is announced, unless a
// newer start owns the status by now.
AgentStatus cancelled_start(const StartRun& run) {
    {
        std::lock_guard lock(run.state.status_mutex);
        if (run.state.status_generation == run.generation) run.state.unsent.push_back(run.state.status);
    }
    emit_queued_statuses(run.app, run.state);
    log::hermes().info("hermes start cancelled by a stop");
    return status_snapshot(run.state);
}

AgentStatus fail_start(const StartRun& run, AgentState failed, const std::string& message, Level level,
                       const std::string& log_line) {
    if (!set_start_status(run.app, run.state, run.generation, failed, message)) return cancelled_start(run);
    if (level == Level::warn)
        log::hermes().warn("{}", log_line);
    else
        log::hermes().error("{}", log_line);
    return status_snapshot(run.state);
}

AgentStatus fail_start(const StartRun& run, AgentState failed, const std::string& message, Level level) {
    return fail_start(run, failed, message, level, message);
}

bool still_under_way(const StartRun& run) {
    std::lock_guard lock(run.state.status_mutex);
    return start_under_way_locked(run.state, run.generation);
}

// A read that fails counts as not stored.
std::optional<std::string> stored_secret(const std::string& name) {
    auto found = config::read_secret(name);
    if (!found) return std::nullopt;
    return *found;
}

std::optional<std::string> provider_key(const ai_connection::ResolvedAiConnection& connection,
                                        const config::Settings& settings) {
    if (connection.secretName)
        if (auto key = stored_secret(*connection.secretName)) return key;
    switch (ai_connection::parse_ai_connection_mode(settings.aiConnectionMode)) {
        case ai_connection::AiConnectionMode::byok:
        case ai_connection::AiConnectionMode::local_custom:
            return stored_secret(ai_connection::fallback_provider_secret);
        case ai_connection::AiConnectionMode::managed:
            if (auto token = stored_secret(ai_connection::agent_token_secret)) return token;
            return stored_secret(ai_connection::session_token_secret);
    }
    return std::nullopt;
}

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

std::string baseline_message(const std::vector<McpReadiness>& failures) {
    std::string out = "baseline MCP unavailable: ";
    for (std::size_t i = 0; i < failures.size(); ++i)
        out += (i ? ", " : "") + failures[i].id + " (" + json::log_name(failures[i].status) + ")";
    return out;
}

struct Claim {
    std::optional<std::uint64_t> generation;  // none when the start is refused
    std::uint64_t arrival = 0;
    bool stopped = false;  // refused because a stop arrived after it
    bool child_present = false;
    AgentStatus current;
    std::shared_ptr<platform::LaunchScope> probes;  // what a stop ends of the start
};

// Marks the state starting unless a stop arrived after this start, or an agent is starting,
// running or present. The check and the mark happen under the slot lock, then the status
// lock, so two starts cannot both pass.
Claim claim_start(HermesState& state, std::uint64_t arrival) {
    Claim claim;
    std::lock_guard slot(state.slot_mutex);
    claim.child_present = state.slot.has_value();
    std::lock_guard status(state.status_mutex);  // slot, then status: the permitted nesting
    claim.arrival = arrival == arrives_now ? state.stopped_through : arrival;
    if (claim.arrival < state.stopped_through || state.stopped_through == stops_everything) {
        claim.stopped = true;
        claim.current = state.status;
        return claim;
    }
    AgentState current = state.status.state;
    if (current == AgentState::starting || current == AgentState::running || claim.child_present) {
        claim.current = state.status;
        return claim;
    }
    claim.generation = ++state.last_generation;
    state.status_generation = *claim.generation;
    state.start_under_way = *claim.generation;
    state.start_arrival = claim.arrival;
    state.start_children = claim.probes = std::make_shared<platform::LaunchScope>();
    change_status_locked(state, AgentState::starting, "materializing MCP config");
    return claim;
}

// Stores the child and marks the state running, both in one critical section so that a
// stop sees either no child and a start under way, or the running child. False when a stop
// has cancelled the start: the child is not stored.
bool store_child(HermesState& state, std::uint64_t generation, std::uint64_t arrival,
                 std::shared_ptr<platform::ChildProcess> child) {
    std::lock_guard slot(state.slot_mutex);
    std::lock_guard status(state.status_mutex);  // slot, then status: the permitted nesting
    if (!start_under_way_locked(state, generation)) return false;
    state.start_under_way = 0;
    if (state.slot) (void)state.slot->child->kill();  // never orphan a child found here
    state.slot = AgentRun{generation, std::move(child), arrival};
    change_status_locked(state, AgentState::running, std::nullopt);
    return true;
}

// The program is exactly the file that discovery found and validation ran, whatever its
// route: looking a sidecar up again, or a bare name up on PATH, could find another one.
platform::LaunchOptions launch_process_command(const runtime::HermesRuntimeStatus& runtime,
                                               const runtime::LaunchCommand& launch,
                                               const std::map<std::string, std::string>& launch_env) {
    std::filesystem::path program = launch.program;
    if (program.is_relative()) program = std::filesystem::path(".") / program;
    platform::LaunchOptions command = platform::program_command(std::move(program));
    command.args = launch.args;
    for (const auto& [name, value] : launch_env) command.env_added.emplace_back(name, value);
    if (runtime.pathSource == runtime::RuntimePathSource::wsl)
        command.env_added.emplace_back("WSLENV", wslenv_value(launch_env));
    command.env_removed = provider_variables();
    return command;
}

}  // namespace

std::map<std::string, std::string> resolve_mcp_secrets(const std::vector<std::string>& enabled) {
    auto catalogue = list_mcp_servers();
    std::map<std::string, std::string> out;
    for (const McpServerSpec& spec : select_enabled_servers(catalogue, enabled))
        for (const auto& name : spec.requiredSecrets)
            if (auto value = stored_secret(name)) out[name] = *value;
    return out;
}

std::string wslenv_value(const std::map<std::string, std::string>& launch_env) {
    std::string out;
    for (const auto& [name, value] : launch_env) {
        if (text::is_blank(name)) continue;
        if (!out.empty()) out += ':';
        out += name + "/u";
    }
    return out;
}

AgentStatus start_agent(App& app, const std::shared_ptr<HermesState>& shared, config::SettingsStore& store,
                        std::uint64_t arrival) {
    HermesState& state = *shared;
    Claim claim = claim_start(state, arrival);
    if (claim.stopped) {
        log::hermes().info("hermes start cancelled by a stop");
        return claim.current;
    }
    if (!claim.generation) {
        log::hermes().warn("hermes start refused: child_present={} (caller will see current status)",
                           claim.child_present ? "true" : "false");
        return claim.current;
    }
    const StartRun run{app, state, *claim.generation};
    emit_queued_statuses(app, state);

    config::Settings settings = config::current_settings(store);
    auto workspace_root = config::approved_workspace_root(settings);
    std::optional<std::string> root_text;
    if (workspace_root) root_text = text::path_text(*workspace_root);

    auto config_text = build_hermes_config(settings.enabledMcpServers, root_text);
    if (!config_text)
        return fail_start(run, AgentState::mcp_error, "build hermes config: " + config_text.error().message(),
                          Level::error);
    if (auto written = write_hermes_config(*config_text); !written)
        return fail_start(run, AgentState::config_error, "write hermes config: " + written.error().message(),
                          Level::error);

    if (!set_start_status(app, state, run.generation, AgentState::starting, "spawning hermes sidecar"))
        return cancelled_start(run);

    auto connection = ai_connection::resolve_ai_connection(settings);
    auto key = provider_key(connection, settings);

    auto home = hermes_config_dir();
    if (!home)
        return fail_start(run, AgentState::config_error, "resolve hermes home: " + home.error().message(),
                          Level::error);
    std::error_code ignored;
    std::filesystem::create_directories(*home, ignored);

    config::Settings provider_settings = settings;
    provider_settings.provider = connection.provider;
    provider_settings.model = connection.model;
    provider_settings.baseUrl = connection.baseUrl;
    AgentProviderEnv provider_env = agent_provider_env(provider_settings, key, *home, workspace_root);

    if (auto refused = refused_state(provider_env)) {
        std::string message = provider_requirement_message(provider_env).value_or("");
        return fail_start(run, *refused, message, Level::warn,
                          "hermes pre-spawn classification: " + std::string(json::log_name(*refused)) + ": " + message);
    }
    if (log::hermes().should_log(spdlog::level::info))
        log::hermes().info("hermes spawn env keys: {}", text::quoted_list(sorted_env_keys(provider_env)));

    auto baseline = check_baseline_mcp(settings.enabledMcpServers, workspace_root.has_value());
    if (!baseline.empty()) return fail_start(run, AgentState::mcp_error, baseline_message(baseline), Level::warn);

    std::map<std::string, std::string> launch_env = resolve_mcp_secrets(settings.enabledMcpServers);
    std::vector<std::string> secrets;
    for (const auto& [name, value] : launch_env) secrets.push_back(value);
    if (provider_env.api_key) secrets.push_back(*provider_env.api_key);
    for (const auto& [name, value] : provider_env.env) launch_env[name] = value;

    auto runtime_status = [&] {
        platform::LaunchScope::Entered probing(claim.probes);
        return runtime::resolve_hermes_runtime(app, settings);
    }();
    if (!runtime_status.resolvedPath) {
        std::string message = runtime_status.lastError.value_or(
            "Harlix Agent runtime is not installed. Install it or choose an existing runtime binary.");
        return fail_start(run, AgentState::missing_binary, message, Level::warn,
                          "hermes runtime unavailable: " + message);
    }
    if (!runtime_status.canStart) {
        std::string message = runtime_status.lastError.value_or("Harlix Agent runtime is not valid.");
        return fail_start(run, AgentState::missing_binary, message, Level::warn, "hermes runtime invalid: " + message);
    }
    log::hermes().info("hermes runtime resolved: source={}", json::log_name(runtime_status.pathSource));

    auto launch = runtime::hermes_launch_command(runtime_status, {"acp"});
    if (!launch)
        return fail_start(run, AgentState::missing_binary,
                          "Harlix Agent runtime launch spec failed: " + launch.error().message(), Level::error);

    if (!still_under_way(run)) return cancelled_start(run);  // nothing is spawned after a stop
    auto spawned = platform::spawn_process(launch_process_command(runtime_status, *launch, launch_env));
    if (!spawned)
        return fail_start(run, AgentState::missing_binary, "hermes binary not found: " + spawned.error().message(),
                          Level::error);

    bool stored = store_child(state, run.generation, claim.arrival, spawned->child);
    // A stop that came between the spawn and the store ends the child at once; its pump
    // reports the exit like that of any stopped agent.
    if (!stored) (void)spawned->child->kill();
    emit_queued_statuses(app, state);
    tasks::spawn([&app, events = spawned->events, shared, generation = run.generation, secrets = std::move(secrets)] {
        pump_agent_events(app, events, shared, generation, secrets);
    });
    return status_snapshot(state);
}

}  // namespace meshlo::hermes
