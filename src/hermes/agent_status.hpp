/*
 * Defines the agent's lifecycle and failure states and the status value that hermes_state.cpp
 * changes, queues and sends as JSON.
 */
#pragma once
// The agent's status as the front end sees it.
#include <optional>
#include <span>
#include <string>

#include "base/json.hpp"

namespace meshlo::hermes {

enum class AgentState {
    stopped,
    starting,
    running,
    error,
    missing_binary,
    missing_key,
    unsupported_provider,
    config_error,
    mcp_error,
};
std::span<const json::EnumName<AgentState>> enum_names(std::type_identity<AgentState>);

struct AgentStatus {
    AgentState state = AgentState::stopped;
    // A status change replaces this text, or clears it when given none, but leaves model and
    // provider as they were.
    std::optional<std::string> message;
    std::optional<std::string> model;
    std::optional<std::string> provider;
    bool operator==(const AgentStatus&) const = default;
};
const json::Record<AgentStatus>& record_of(std::type_identity<AgentStatus>);

}  // namespace meshlo::hermes
