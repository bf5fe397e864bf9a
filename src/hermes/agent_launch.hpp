#pragma once
// The agent's launch, worked out from what a start has read: the provider's environment,
// the tool servers' secrets, the runtime found. Reads and writes nothing, so every refusal
// and every part of the command can be checked without a process.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ai_connection/ai_connection.hpp"
#include "hermes/agent_status.hpp"
#include "hermes/mcp_readiness.hpp"
#include "platform/launch.hpp"
#include "runtime/runtime_status.hpp"

namespace meshlo::hermes {

// A start that cannot go on: the state it ends in and the message it shows, and how it is
// logged.
struct StartRefusal {
    enum class Severity { warn, error };
    AgentState state = AgentState::stopped;
    std::string message;
    Severity severity = Severity::error;
    std::string log_line;
};

template <class T>
using Prepared = std::expected<T, StartRefusal>;

// What a start has read before it launches the agent.
struct LaunchInputs {
    ai_connection::ResolvedAiConnection connection;
    std::optional<std::string> provider_key;
    std::filesystem::path agent_home;
    std::optional<std::filesystem::path> workspace_root;
    std::vector<McpReadiness> baseline_failures;     // `check_baseline_mcp`
    std::map<std::string, std::string> mcp_secrets;  // `resolve_mcp_secrets`
};

// The variables the agent is given, and the values its output must never show.
struct AgentEnvironment {
    std::map<std::string, std::string> variables;
    std::vector<std::string> secrets;
    std::vector<std::string> provider_variable_names;  // sorted, for the log
};

// Refuses a provider this runtime cannot use, a provider without its key, and missing
// baseline tool servers, in that order. A start probes the runtime only once this passes,
// so a start refused here runs no program.
Prepared<AgentEnvironment> prepare_environment(const LaunchInputs& inputs);

struct AgentLaunch {
    platform::LaunchOptions command;
    std::vector<std::string> secrets;
};

// The command that runs `runtime` in its "acp" mode with `environment`; refuses a runtime
// that was not found, is not valid, or cannot be launched.
Prepared<AgentLaunch> prepare_launch(const runtime::HermesRuntimeStatus& runtime, AgentEnvironment environment);

// "NAME/u:OTHER/u" for the launch environment's names, so they cross into WSL.
std::string wslenv_value(const std::map<std::string, std::string>& launch_env);

}  // namespace meshlo::hermes
