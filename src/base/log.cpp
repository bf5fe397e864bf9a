/*
 * Creates two stderr loggers once, on first use from whichever thread comes first. Both start at
 * error level, which the environment may then change.
 */
#include "base/log.hpp"

#include <cstdlib>
#include <mutex>
#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace meshlo::log {

namespace {

std::shared_ptr<spdlog::logger> make(const char* name) {
    // spdlog throws when a name is registered twice, so an existing logger is reused.
    auto existing = spdlog::get(name);
    if (existing) return existing;
    auto logger = spdlog::stderr_color_mt(name);
    logger->set_level(spdlog::level::err);
    return logger;
}

std::once_flag once;
std::shared_ptr<spdlog::logger> app_logger, hermes_logger;

void ensure() {
    std::call_once(once, [] {
        spdlog::set_level(spdlog::level::err);
        app_logger = make("harlix_meshlo_v2");
        hermes_logger = make("harlix_meshlo_v2::hermes");
    });
}

}  // namespace

void init_from_env() {
    // The loggers must exist first: creating them after the filter would set them back to error
    // level.
    ensure();
    if (const char* filter = std::getenv("MESHLO_LOG"); filter && *filter) spdlog::cfg::helpers::load_levels(filter);
}

spdlog::logger& app() {
    ensure();
    return *app_logger;
}

spdlog::logger& hermes() {
    ensure();
    return *hermes_logger;
}

}  // namespace meshlo::log
