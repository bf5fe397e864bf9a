#pragma once
// The application's self-update: the check against the update manifest and the install of a
// release whose download carries a valid signature from the configured public key.
#include <optional>
#include <string>

#include "app/app.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace meshlo::updater {

struct UpdateInfo {
    bool available = false;
    std::optional<std::string> version;
    std::optional<std::string> notes;
};
const json::Record<UpdateInfo>& record_of(std::type_identity<UpdateInfo>);

// Whether the manifest offers a release newer than this build.
Result<UpdateInfo> check();

// Checks again, downloads and verifies the installer, puts it in place of the running
// program and starts it, then ends the program with code 0 through `app`. Returns only on
// failure, with the running program left as it was.
Result<> install(App& app);

}  // namespace meshlo::updater
