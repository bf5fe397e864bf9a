#pragma once
// Protocol lines to the running agent, and the end of a run.
#include <cstdint>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "config/settings_store.hpp"
#include "hermes/hermes_state.hpp"

namespace meshlo::hermes {

// Writes `value` as one compact JSON line. Fails with "hermes is not running",
// "encode ACP line" or "hermes stdin write: {}".
Result<> write_acp_line(HermesState& state, const json::Value& value);

Result<> send_chat_message(HermesState& state, const std::string& text);
Result<> cancel_current_task(HermesState& state);

// For a stop that arrived at `arrival`: ends the agent's process group and sets the status
// stopped without a message; emits nothing (the run's pump reports the exit). A start that
// arrived before it is cancelled, also one not begun yet: it ends without a running agent
// and announces the stopped status. A start that arrived after it, and its agent, stay.
void stop_agent(HermesState& state, std::uint64_t arrival);

// A stop, then a start, both of the call's arrival.
AgentStatus restart_agent(App& app, const std::shared_ptr<HermesState>& state, config::SettingsStore& store,
                          std::uint64_t arrival);

// Creates the agent state, manages it, and stops the agent when the program quits.
void manage_hermes_state(App& app);

// After 2 s, starts the agent when the settings say setup is finished; logs the outcome.
void auto_start_agent(App& app);

}  // namespace meshlo::hermes
