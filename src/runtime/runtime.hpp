#pragma once
// What the rest of the program needs of the runtime manager: finding and checking the
// agent runtime, and the command that launches it.
#include <string>
#include <vector>

#include "app/app.hpp"
#include "base/error.hpp"
#include "config/settings.hpp"
#include "runtime/runtime_status.hpp"

namespace meshlo::runtime {

// Walks configured path, sidecar, PATH, per-user folder, WSL and the managed copy; the
// first runtime that passes validation wins. Never fails; blocks while probes run.
HermesRuntimeStatus resolve_hermes_runtime(App& app, const config::Settings& settings);

struct LaunchCommand {
    std::string program;
    std::vector<std::string> args;
    bool operator==(const LaunchCommand&) const = default;
};

// The program and arguments that run the resolved runtime with `args`.
Result<LaunchCommand> hermes_launch_command(const HermesRuntimeStatus& status, const std::vector<std::string>& args);

}  // namespace meshlo::runtime
