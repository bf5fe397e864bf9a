#include "hermes/agent_control.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/shutdown.hpp"
#include "base/log.hpp"
#include "base/tasks.hpp"
#include "hermes/agent_start.hpp"

namespace meshlo::hermes {

Result<> write_acp_line(HermesState& state, const json::Value& value) {
    std::shared_ptr<platform::ChildProcess> child;
    {
        std::lock_guard lock(state.slot_mutex);
        if (!state.slot) return fail("hermes is not running");
        child = state.slot->child;
    }
    std::string line;
    try {
        line = value.dump();
    } catch (const json::Value::exception& e) {
        return fail("encode ACP line", Error(e.what()));
    }
    line.push_back('\n');
    // The child serialises its writers, so lines never interleave; a stop meanwhile makes
    // a blocked write fail instead of waiting for it.
    if (auto written = child->write(line); !written) return fail("hermes stdin write: " + written.error().message());
    return {};
}

Result<> send_chat_message(HermesState& state, const std::string& text) {
    return write_acp_line(state, json::Value{{"content", text}, {"type", "user"}});
}

Result<> cancel_current_task(HermesState& state) { return write_acp_line(state, json::Value{{"type", "cancel"}}); }

void stop_agent(HermesState& state, std::uint64_t arrival) {
    std::shared_ptr<platform::LaunchScope> probes;
    {
        std::lock_guard slot(state.slot_mutex);
        std::optional<AgentRun> run;
        if (state.slot && state.slot->arrival < arrival) run = std::exchange(state.slot, std::nullopt);
        if (run) (void)run->child->kill();
        std::lock_guard status(state.status_mutex);  // slot, then status: the permitted nesting
        state.stopped_through = std::max(state.stopped_through, arrival);
        // A start asked for after this stop, or the agent it runs, stays.
        if (state.slot || (state.start_under_way != 0 && state.start_arrival >= arrival)) return;
        if (state.start_under_way != 0) probes = std::move(state.start_children);
        state.start_under_way = 0;  // a start under way sees this and spawns or keeps nothing
        state.status.state = AgentState::stopped;
        state.status.message.reset();
    }
    // The start then answers at once instead of when its probe gives up.
    if (probes) probes->end_all();
}

AgentStatus restart_agent(App& app, const std::shared_ptr<HermesState>& state, config::SettingsStore& store,
                          std::uint64_t arrival) {
    stop_agent(*state, arrival);
    for (int check = 0; check < 20; ++check) {
        {
            std::lock_guard lock(state->slot_mutex);
            if (!state->slot) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return start_agent(app, state, store, arrival);
}

void manage_hermes_state(App& app) {
    auto state = new_hermes_state();
    app.manage(state);
    on_shutdown([state] { stop_agent(*state, stops_everything); });
}

void auto_start_agent(App& app) {
    tasks::spawn_after(std::chrono::seconds(2), [&app] {
        auto store = app.state<config::SettingsStore>();
        auto state = app.state<HermesState>();
        if (!store || !state || !config::current_settings(*store).onboarded) return;
        AgentStatus status = start_agent(app, state, *store, arrives_now);
        log::app().info("auto-started hermes: state={}", json::log_name(status.state));
    });
}

}  // namespace meshlo::hermes
