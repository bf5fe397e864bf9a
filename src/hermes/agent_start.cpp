#include "hermes/agent_start.hpp"

#include "ai_connection/ai_connection.hpp"
#include "base/log.hpp"
#include "base/tasks.hpp"
#include "base/text.hpp"
#include "config/secrets.hpp"
#include "config/workspace_root.hpp"
#include "hermes/agent_launch.hpp"
#include "hermes/hermes_config.hpp"
#include "hermes/mcp_readiness.hpp"
#include "hermes/output_pump.hpp"
#include "runtime/runtime.hpp"

namespace meshlo::hermes {

namespace {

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

AgentStatus refused_start(const StartRun& run, const StartRefusal& refusal) {
    if (!set_start_status(run.app, run.state, run.generation, refusal.state, refusal.message))
        return cancelled_start(run);
    if (refusal.severity == StartRefusal::Severity::warn)
        log::hermes().warn("{}", refusal.log_line);
    else
        log::hermes().error("{}", refusal.log_line);
    return status_snapshot(run.state);
}

// A refusal logged as an error, with its message as the log line.
StartRefusal error_refusal(AgentState state, const std::string& message) {
    return {.state = state, .message = message, .severity = StartRefusal::Severity::error, .log_line = message};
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

// Writes the agent's config of the enabled tool servers; refused with the state it ends in.
Prepared<void> write_agent_config(const config::Settings& settings,
                                  const std::optional<std::filesystem::path>& workspace_root) {
    std::optional<std::string> root_text;
    if (workspace_root) root_text = text::path_text(*workspace_root);
    auto config_text = build_hermes_config(settings.enabledMcpServers, root_text);
    if (!config_text)
        return std::unexpected(
            error_refusal(AgentState::mcp_error, "build hermes config: " + config_text.error().message()));
    if (auto written = write_hermes_config(*config_text); !written)
        return std::unexpected(
            error_refusal(AgentState::config_error, "write hermes config: " + written.error().message()));
    return {};
}

// Reads what the launch is made from: the provider's key, the tool servers' secrets and
// readiness, the agent's home, which it creates.
Prepared<LaunchInputs> read_launch_inputs(const config::Settings& settings,
                                          const std::optional<std::filesystem::path>& workspace_root) {
    auto connection = ai_connection::resolve_ai_connection(settings);
    auto key = provider_key(connection, settings);
    auto home = hermes_config_dir();
    if (!home)
        return std::unexpected(
            error_refusal(AgentState::config_error, "resolve hermes home: " + home.error().message()));
    std::error_code ignored;
    std::filesystem::create_directories(*home, ignored);
    return LaunchInputs{.connection = std::move(connection),
                        .provider_key = std::move(key),
                        .agent_home = std::move(*home),
                        .workspace_root = workspace_root,
                        .baseline_failures = check_baseline_mcp(
                            settings.enabledMcpServers, workspace_root ? Workspace::approved : Workspace::not_approved),
                        .mcp_secrets = resolve_mcp_secrets(settings.enabledMcpServers)};
}

// Spawns the agent unless a stop came first and stores it as the running child; a task of
// its own pumps the agent's output.
AgentStatus spawn_and_store(const StartRun& run, const std::shared_ptr<HermesState>& shared, std::uint64_t arrival,
                            AgentLaunch launch) {
    if (!still_under_way(run)) return cancelled_start(run);  // nothing is spawned after a stop
    auto spawned = platform::spawn_process(std::move(launch.command));
    if (!spawned)
        return refused_start(
            run, error_refusal(AgentState::missing_binary, "hermes binary not found: " + spawned.error().message()));

    bool stored = store_child(run.state, run.generation, arrival, spawned->child);
    // A stop that came between the spawn and the store ends the child at once; its pump
    // reports the exit like that of any stopped agent.
    if (!stored) (void)spawned->child->kill();
    emit_queued_statuses(run.app, run.state);
    auto pump = [&app = run.app, events = spawned->events, shared, generation = run.generation,
                 secrets = std::move(launch.secrets)] { pump_agent_events(app, events, shared, generation, secrets); };
    if (auto pumping = tasks::spawn(pump); !pumping) {
        // Unread, the agent would stall on a full pipe and never be seen to end: end it, and
        // pump what is left here, which reports its exit.
        log::hermes().error("hermes output cannot be read: {}", pumping.error().message());
        (void)spawned->child->kill();
        pump();
    }
    return status_snapshot(run.state);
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
    if (auto written = write_agent_config(settings, workspace_root); !written)
        return refused_start(run, written.error());
    if (!set_start_status(app, state, run.generation, AgentState::starting, "spawning hermes sidecar"))
        return cancelled_start(run);

    auto inputs = read_launch_inputs(settings, workspace_root);
    if (!inputs) return refused_start(run, inputs.error());
    auto environment = prepare_environment(*inputs);
    if (!environment) return refused_start(run, environment.error());
    if (log::hermes().should_log(spdlog::level::info))
        log::hermes().info("hermes spawn env keys: {}", text::quoted_list(environment->provider_variable_names));

    auto runtime_status = [&] {
        platform::LaunchScope::Entered probing(claim.probes);
        return runtime::resolve_hermes_runtime(app, settings);
    }();
    auto launch = prepare_launch(runtime_status, std::move(*environment));
    if (!launch) return refused_start(run, launch.error());
    log::hermes().info("hermes runtime resolved: source={}", json::log_name(runtime_status.pathSource));
    return spawn_and_store(run, shared, claim.arrival, std::move(*launch));
}

}  // namespace meshlo::hermes
