/*
 * Gives the JSON layer what it needs to handle an AgentStatus: a name table for the states and a
 * field list for the record. Both functions are picked by overload on a type_identity tag, and
 * both return static data, so the results stay valid for the life of the program.
 */
#include "hermes/agent_status.hpp"

#include <array>

namespace meshlo::hermes {

std::span<const json::EnumName<AgentState>> enum_names(std::type_identity<AgentState>) {
    // The size is spelled out, so a new state needs its row here and a larger count; a tenth row
    // alone does not compile.
    static constexpr std::array<json::EnumName<AgentState>, 9> names{{
        {AgentState::stopped, "stopped", "Stopped"},
        {AgentState::starting, "starting", "Starting"},
        {AgentState::running, "running", "Running"},
        {AgentState::error, "error", "Error"},
        {AgentState::missing_binary, "missing_binary", "MissingBinary"},
        {AgentState::missing_key, "missing_key", "MissingKey"},
        {AgentState::unsupported_provider, "unsupported_provider", "UnsupportedProvider"},
        {AgentState::config_error, "config_error", "ConfigError"},
        {AgentState::mcp_error, "mcp_error", "McpError"},
    }};
    return names;
}

const json::Record<AgentStatus>& record_of(std::type_identity<AgentStatus>) {
    using json::Absent;
    using json::Missing;
    // Built once, on the first call, even when several threads arrive together.
    static const auto r = json::Record<AgentStatus>("AgentStatus", [] { return AgentStatus{}; })
                              .field("state", &AgentStatus::state, Missing::required)
                              .field("message", &AgentStatus::message, Missing::use_default, Absent::leave_out)
                              .field("model", &AgentStatus::model, Missing::use_default, Absent::leave_out)
                              .field("provider", &AgentStatus::provider, Missing::use_default, Absent::leave_out);
    return r;
}

}  // namespace meshlo::hermes
