#pragma once
// Installing or updating the managed copy from the latest release asset, and going back
// to the copy it replaced.
#include <cstdint>

#include "app/app.hpp"
#include "base/error.hpp"
#include "config/settings.hpp"
#include "runtime/extract.hpp"
#include "runtime/runtime_status.hpp"

namespace meshlo::runtime {

struct InstallLimits {
    std::uint64_t max_download_bytes = 512ull * 1024 * 1024;
    ExtractLimits extract;
};

// Downloads the chosen asset, unpacks it into staging, validates it and makes it `current`,
// keeping the copy it replaces as `previous`. Answers the freshly resolved status.
Result<HermesRuntimeStatus> install_or_update_hermes(App& app, const config::Settings& settings,
                                                     const InstallLimits& limits = {});

// Exchanges `current` and `previous` and records the exchange; answers the resolved status.
Result<HermesRuntimeStatus> rollback_managed_runtime(App& app, const config::Settings& settings);

}  // namespace meshlo::runtime
