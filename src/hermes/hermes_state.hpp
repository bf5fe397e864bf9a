#pragma once
// The agent host's one shared state: the slot of the running agent process and the
// agent's status, each behind its own lock.
//
// Lock order: the slot lock may be held while the status lock is taken (start's check and
// stop do this); the slot lock is never taken while the status lock is held. Nothing
// waits on anything while holding the status lock. Writes to the agent's standard input
// run under the child's own write lock, never under the slot lock.
//
// Starts and stops carry the arrival of the call that asked for them (calls are counted as
// they arrive, so a later call has a larger arrival). A stop ends what was asked for before
// it: the run and the start of earlier calls, also a start whose task has not begun yet, and
// the runtime probes that start is waiting for.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "hermes/agent_status.hpp"
#include "platform/launch.hpp"
#include "platform/process.hpp"

namespace meshlo::hermes {

// The arrival of a start no call asked for (the auto-start): after every stop so far.
inline constexpr std::uint64_t arrives_now = 0;
// The arrival of the program's own stop when it quits: after every call, and no start of any
// arrival follows it.
inline constexpr std::uint64_t stops_everything = UINT64_MAX;

// Each agent run has a generation, so an old run's pump can tell that the slot or the
// status belongs to a newer run.
struct AgentRun {
    std::uint64_t generation = 0;
    std::shared_ptr<platform::ChildProcess> child;
    std::uint64_t arrival = 0;  // of the start that made it
};

struct HermesState {
    std::mutex slot_mutex;
    std::optional<AgentRun> slot;  // under slot_mutex

    std::mutex status_mutex;
    AgentStatus status;                   // under status_mutex
    std::uint64_t status_generation = 0;  // under status_mutex: the run the status belongs to
    std::uint64_t last_generation = 0;    // under status_mutex
    std::uint64_t start_under_way = 0;    // under status_mutex: the start's generation, 0 when none; a stop clears it
    std::uint64_t start_arrival = 0;      // under status_mutex: the arrival of the start under way
    std::uint64_t stopped_through = 0;    // under status_mutex: the latest stop's arrival; starts before it are void
    std::shared_ptr<platform::LaunchScope> start_children;  // under status_mutex: the probes of the start under way
    std::deque<AgentStatus> unsent;                         // under status_mutex: changes not yet emitted

    std::mutex emit_mutex;  // one emitter at a time, so events leave in the order of the changes
};

std::shared_ptr<HermesState> new_hermes_state();

// Copies the status under its lock.
AgentStatus status_snapshot(HermesState& state);

// With the status lock held: changes the status and queues the copy for emission.
void change_status_locked(HermesState& state, AgentState next, std::optional<std::string> message);

// Emits the queued status copies in order, as "hermes://status". Call with no lock held.
void emit_queued_statuses(App& app, HermesState& state);

// Changes the status and announces it.
void set_agent_status(App& app, HermesState& state, AgentState next, std::optional<std::string> message);

// For the start of `generation`: changes the status and announces it, unless a stop has
// cancelled that start meanwhile. Any state but starting ends the start. False when cancelled.
bool set_start_status(App& app, HermesState& state, std::uint64_t generation, AgentState next,
                      std::optional<std::string> message);

// With the status lock held: whether the start of `generation` is still under way.
bool start_under_way_locked(const HermesState& state, std::uint64_t generation);

}  // namespace meshlo::hermes
