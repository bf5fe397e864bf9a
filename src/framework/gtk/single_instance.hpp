#pragma once
// One running program per session: the first start holds an application id on the session
// bus; a later start hands its activation to that one and ends.
#include <functional>
#include <string>

namespace meshlo::framework::gtk {

enum class Instance {
    first,        // this process holds the id (or there is no session bus to ask)
    handed_over,  // the running program was activated; this process should exit 0
};

// Claims `id` ("com.harlix.meshlo.v2"). In the first instance `on_activated` runs on the main
// loop each time another start hands over. Call before any other work of the program.
Instance claim_single_instance(const std::string& id, std::function<void()> on_activated);

}  // namespace meshlo::framework::gtk
