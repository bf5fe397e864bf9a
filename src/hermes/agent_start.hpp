#pragma once
// Starting the agent runtime as a child process in its "acp" mode.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "config/settings_store.hpp"
#include "hermes/hermes_state.hpp"

namespace meshlo::hermes {

// For a start that arrived at `arrival`. Never fails: a step that cannot go on ends in a
// failure state with its message, emitted as "hermes://status". A stop that arrived after
// it cancels it, whenever that stop runs: nothing is left running. Answers the status it
// ends with.
AgentStatus start_agent(App& app, const std::shared_ptr<HermesState>& state, config::SettingsStore& store,
                        std::uint64_t arrival);

// The stored credentials the enabled tool servers require, by name (unreadable ones skipped).
std::map<std::string, std::string> resolve_mcp_secrets(const std::vector<std::string>& enabled);

}  // namespace meshlo::hermes
