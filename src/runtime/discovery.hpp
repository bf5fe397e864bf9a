#pragma once
// Where the agent runtime is: the places discovery looks, in order.
#include <string>

#include "runtime/metadata.hpp"
#include "runtime/runtime_status.hpp"

namespace meshlo::runtime {

inline constexpr const char* not_installed_message =
    "Harlix Agent runtime is not installed. Meshlo can use a configured binary, PATH, a bundled sidecar, or a "
    "managed runtime when an installable release asset exists.";

// The not-found status built from the record.
HermesRuntimeStatus missing_runtime_status(const RuntimeMetadata& record);

}  // namespace meshlo::runtime
