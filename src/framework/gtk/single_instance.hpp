#pragma once
// One running program per session: the first start holds an application id on the session
// bus and answers org.freedesktop.Application there (Activate, ActivateAction); a later start
// hands its activation to that one and ends.
#include <functional>
#include <string>
#include <vector>

namespace meshlo::framework::gtk {

enum class Instance {
    first,        // this process holds the id (or there is no session bus to ask)
    handed_over,  // the running program was activated; this process should exit 0
};

struct InstanceRequests {
    std::vector<std::string> actions;                   // the application's action names
    std::function<void()> on_activate;                  // a later start, or Activate
    std::function<void(const std::string&)> on_action;  // ActivateAction, by name
};

// Claims `id` ("com.harlix.meshlo.v2"). In the first instance the handlers run on the main
// loop for each request. Call before any other work of the program.
Instance claim_single_instance(const std::string& id, InstanceRequests requests);

// Whether the session bus started this process to deliver a request to it. Clears the bus's
// marks from the environment, so the programs this one starts do not inherit them; call once,
// before any thread starts.
bool take_bus_activation_mark();

// For a restart: gives up the id so that a new program can claim it, tells whether another
// process holds it now, and claims it again when the new program did not come up. Callable
// from any thread.
void release_instance_id();
bool instance_id_held_elsewhere();
bool reclaim_instance_id();

}  // namespace meshlo::framework::gtk
