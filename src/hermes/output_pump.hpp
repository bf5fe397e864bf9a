#pragma once
// The one reader of an agent run's output: lines to events, and the run's end.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "hermes/hermes_state.hpp"
#include "platform/process.hpp"

namespace meshlo::hermes {

// "hermes exited (code=Some(0))", "hermes exited (code=None)".
std::string exit_message(std::optional<int> code);

// Consumes the run's events until its termination; then empties the slot and records the
// exit in the status, unless a newer run owns them. `secrets` are masked in raw copies
// and in the error reports of standard error and of the process. Standard error goes out
// as bounded reports, one per interval while it keeps coming.
void pump_agent_events(App& app, const std::shared_ptr<platform::ProcessEvents>& events,
                       const std::shared_ptr<HermesState>& state, std::uint64_t generation,
                       const std::vector<std::string>& secrets);

}  // namespace meshlo::hermes
