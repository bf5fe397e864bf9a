#include "hermes/output_pump.hpp"

#include "base/text.hpp"
#include "hermes/agent_lines.hpp"

namespace meshlo::hermes {

namespace {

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

void pump_agent_events(App& app, std::shared_ptr<platform::ProcessEvents> events,
                       std::shared_ptr<HermesState> state, std::uint64_t generation,
                       std::vector<std::string> secrets) {
    using Kind = platform::ProcessEvent::Kind;
    std::string pending;
    while (auto event = events->next()) {
        switch (event->kind) {
        case Kind::stdout_bytes:
            for (const auto& line : split_agent_output_lines(pending, text::lossy_utf8(event->data)))
                handle_agent_line(app, line, secrets);
            break;
        case Kind::stderr_bytes:
            app.emit("hermes://error", error_event_payload(text::lossy_utf8(event->data), "stderr"));
            break;
        case Kind::error:
            app.emit("hermes://error", error_event_payload(event->data, "process"));
            break;
        case Kind::terminated:
            if (!text::is_blank(pending)) handle_agent_line(app, std::exchange(pending, {}), secrets);
            finish_run(app, *state, generation, event->code);
            return;
        }
    }
}

}  // namespace meshlo::hermes
