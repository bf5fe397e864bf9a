#pragma once
// Whether the agent project has a newer runtime than the one the program would start.
#include <optional>
#include <string>

#include "app/app.hpp"
#include "base/error.hpp"
#include "config/settings.hpp"
#include "runtime/release.hpp"
#include "runtime/runtime_status.hpp"

namespace meshlo::runtime {

// Looks the latest release up, records it in runtime.json and returns the resolved status
// amended with the release, a fresh version comparison and the runtime's own answer.
Result<HermesRuntimeStatus> check_hermes_updates(App& app, const config::Settings& settings);

// Records a looked-up release in runtime.json: latest version, its page, the check time, and
// the release's note as the last error when it has nothing to install.
Result<> record_latest_release(const LatestHermesRelease& release);

// The first line of the runtime's own "update --check" answer, or none.
std::optional<std::string> hermes_update_check_native(const std::string& program);
std::optional<std::string> hermes_update_check_wsl(const std::string& launcher, const std::string& distro);

// The start-up task: checks once when a check is due, and only logs a failure.
void startup_runtime_update_check(App& app);

}  // namespace meshlo::runtime
