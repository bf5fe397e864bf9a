/*
 * Sets up the state that the commands share, then starts the work that needs no caller. A settings
 * store that cannot be opened ends the set-up before any agent or terminal state is made.
 */
#include "commands/startup.hpp"

#include "app/shutdown.hpp"
#include "base/log.hpp"
#include "base/tasks.hpp"
#include "config/settings_store.hpp"
#include "hermes/agent_control.hpp"
#include "pty/pty_state.hpp"
#include "pty/terminal.hpp"
#include "runtime/staging_cleanup.hpp"
#include "runtime/update_check.hpp"

namespace meshlo::commands {

Result<> manage_states(App& app) {
    auto store = config::load_settings_store();
    if (!store) return fail("init settings store", store.error());
    app.manage(*store);
    hermes::manage_hermes_state(app);
    auto terminals = std::make_shared<pty::PtyState>();
    app.manage(terminals);
    // The hook holds its own share of the terminal state, so the sessions can still be closed
    // whatever else has let go of it.
    on_shutdown([terminals] { pty::close_all_sessions(*terminals); });
    return {};
}

namespace {

// A start-up chore that every start does again: one that cannot be queued is only logged.
void queue_chore(std::function<void()> chore) {
    if (auto queued = tasks::spawn(std::move(chore)); !queued)
        log::app().warn("start-up task not run: {}", queued.error().message());
}

}  // namespace

void start_background_tasks(App& app) {
    // Captures the application by reference, so it must outlive the queued chore.
    queue_chore([&app] { runtime::startup_runtime_update_check(app); });
    queue_chore([] { runtime::remove_stale_staging(); });
    hermes::auto_start_agent(app);
}

}  // namespace meshlo::commands
