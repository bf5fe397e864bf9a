#pragma once
// One running program per session: the first start holds an application id on the session
// bus and answers org.freedesktop.Application there (Activate, ActivateAction); a later start
// hands its activation to that one and ends.
#include <functional>
#include <optional>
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

// Sends what is queued on the session bus (answers to requests) before the program ends.
void flush_session_bus();

// For a restart: gives up the id so that a new program can claim it, tells which process holds
// it now, and claims it again when the new program did not come up. Callable from any thread.
void release_instance_id();
// Whether this process holds the id on a session bus (else there is nothing to hand over).
bool instance_id_held_here();
// The process id of the id's owner on the bus; nothing while nobody holds it.
std::optional<int> instance_id_owner_pid();
bool reclaim_instance_id();

}  // namespace meshlo::framework::gtk
