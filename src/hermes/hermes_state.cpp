/*
 * Changes the agent's status and announces each change to the front end. A change is made and
 * queued under the status lock, then emitted after that lock is released, so app.emit never runs
 * while it is held. Starts go through a variant that first checks they have not been cancelled.
 */
#include "hermes/hermes_state.hpp"

#include "runtime/probe_memo.hpp"

namespace meshlo::hermes {

std::shared_ptr<HermesState> new_hermes_state() { return std::make_shared<HermesState>(); }

AgentStatus status_snapshot(HermesState& state) {
    std::lock_guard lock(state.status_mutex);
    return state.status;
}

void change_status_locked(HermesState& state, AgentState next, std::optional<std::string> message) {
    state.status.state = next;
    state.status.message = std::move(message);
    // An agent that started or ended may have found its runtime changed: it is asked afresh.
    runtime::forget_runtime_probes();
    // Queued under the same lock as the change, so queue order is change order.
    state.unsent.push_back(state.status);
}

void emit_queued_statuses(App& app, HermesState& state) {
    // Held across both taking and emitting, or two threads could take statuses in order and send
    // them swapped.
    std::lock_guard emitting(state.emit_mutex);
    for (;;) {
        AgentStatus next;
        {
            std::lock_guard lock(state.status_mutex);
            if (state.unsent.empty()) return;
            next = std::move(state.unsent.front());
            state.unsent.pop_front();
        }
        app.emit("hermes://status", json::compact(json::encode(next)));
    }
}

void set_agent_status(App& app, HermesState& state, AgentState next, std::optional<std::string> message) {
    {
        std::lock_guard lock(state.status_mutex);
        change_status_locked(state, next, std::move(message));
    }
    emit_queued_statuses(app, state);
}

bool start_under_way_locked(const HermesState& state, std::uint64_t generation) {
    // Zero stands for no start, so without the first test generation 0 would match an idle state.
    return generation != 0 && state.start_under_way == generation;
}

bool set_start_status(App& app, HermesState& state, std::uint64_t generation, AgentState next,
                      std::optional<std::string> message) {
    {
        std::lock_guard lock(state.status_mutex);
        if (!start_under_way_locked(state, generation)) return false;
        // A final state closes the start, so a second report for the same generation returns
        // false.
        if (next != AgentState::starting) state.start_under_way = 0;
        change_status_locked(state, next, std::move(message));
    }
    emit_queued_statuses(app, state);
    return true;
}

}  // namespace meshlo::hermes
