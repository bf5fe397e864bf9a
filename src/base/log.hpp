#pragma once
// One logger per target; levels come from MESHLO_LOG ("warn,harlix_meshlo_v2=info").
// With the variable unset only errors are logged.
#include <memory>
#include <spdlog/spdlog.h>

namespace meshlo::log {

void init_from_env();

// Target `harlix_meshlo_v2`.
spdlog::logger& app();
// Target `harlix_meshlo_v2::hermes`.
spdlog::logger& hermes();

}  // namespace meshlo::log
