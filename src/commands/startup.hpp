#pragma once
// What start-up does before and after the window exists, shared by the desktop program
// and the headless host.
#include "app/app.hpp"
#include "base/error.hpp"

namespace meshlo::commands {

// Opens the settings store and creates the agent and terminal states, then manages them
// in this order: settings store, agent state, terminal state. Fails with "init settings store".
Result<> manage_states(App& app);

// The background tasks of the setup hook (runtime update check, agent auto-start).
void start_background_tasks(App& app);

}  // namespace meshlo::commands
