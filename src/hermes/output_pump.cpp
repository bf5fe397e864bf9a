/*
 * Drains one run's process events until the process terminates or the event stream closes.
 * Standard output is cut into lines for the line handler, with an unfinished remainder kept
 * between events, while standard error is gathered into timed reports. Held standard error is
 * flushed before a process error or the termination is handled, so it goes out first. On
 * termination the slot is emptied and the status changed, each only if it still carries this run's
 * generation.
 */
#include "hermes/output_pump.hpp"

#include "base/text.hpp"
#include "hermes/agent_lines.hpp"
#include "hermes/stderr_reports.hpp"

namespace meshlo::hermes {

namespace {

// The child is moved out under slot_mutex, but the reference is dropped after the lock is gone, so
// a destructor that runs here does not hold up users of the slot. The two mutexes are never held
// together here.
void finish_run(App& app, HermesState& state, std::uint64_t generation, std::optional<int> code) {
    std::shared_ptr<platform::ChildProcess> released;
    {
        std::lock_guard lock(state.slot_mutex);
        if (state.slot && state.slot->generation == generation) {
            released = std::move(state.slot->child);
            state.slot.reset();
        }
    }
    released.reset();
    {
        std::lock_guard lock(state.status_mutex);
        if (state.status_generation != generation) return;  // a newer run owns the status
        AgentState next = state.status.state;
        // Any other state is passed on unchanged, together with the exit message.
        if (next == AgentState::stopped || next == AgentState::starting || next == AgentState::running)
            next = AgentState::stopped;
        change_status_locked(state, next, exit_message(code));
    }
    emit_queued_statuses(app, state);
}

}  // namespace

std::string exit_message(std::optional<int> code) {
    return "hermes exited (code=" + (code ? "Some(" + std::to_string(*code) + ")" : std::string("None")) + ")";
}

void pump_agent_events(App& app, const std::shared_ptr<platform::ProcessEvents>& events,
                       const std::shared_ptr<HermesState>& state, std::uint64_t generation,
                       const std::vector<std::string>& secrets) {
    using Kind = platform::ProcessEvent::Kind;
    using Clock = StderrReports::Clock;
    AgentLineHandler lines(app, secrets);
    // StderrReports keeps a reference to this mask, so `lines` has to be declared before it and
    // outlive it.
    StderrReports stderr_reports(app, lines.mask());
    PendingOutput pending;
    std::string decoded;
    for (;;) {
        if (auto due = stderr_reports.due(); due && !events->wait_until(*due)) {
            stderr_reports.flush(Clock::now());
            continue;
        }
        auto batch = events->next_all();
        if (batch.empty()) {  // closed without a termination event
            stderr_reports.flush(Clock::now());
            return;
        }
        for (auto& event : batch) {
            switch (event.kind) {
                case Kind::stdout_bytes: {
                    std::string_view text = event.data;
                    // `text` may point into `decoded`, which lives outside the loop and keeps the
                    // view valid while the lines are handled.
                    if (!text::is_valid_utf8(text)) text = decoded = text::lossy_utf8(event.data);
                    for_each_agent_output_line(pending, text, [&](std::string_view line) { lines.handle(line); });
                    break;
                }
                case Kind::stderr_bytes:
                    stderr_reports.add(std::move(event.data), Clock::now());
                    break;
                case Kind::error:
                    stderr_reports.flush(Clock::now());
                    lines.mask().apply(event.data);
                    app.emit(error_event, error_event_payload(event.data, "process"));
                    break;
                case Kind::terminated:
                    stderr_reports.flush(Clock::now());
                    // The last line may have come without a line end, so what is pending is
                    // handled as a line of its own before the run is closed.
                    if (!text::is_blank(pending.text)) lines.handle(std::exchange(pending.text, {}));
                    finish_run(app, *state, generation, event.code);
                    return;
            }
        }
        events->give_back(batch);
    }
}

}  // namespace meshlo::hermes
