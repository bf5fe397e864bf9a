#include "commands/startup.hpp"

#include "app/shutdown.hpp"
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
    on_shutdown([terminals] { pty::close_all_sessions(*terminals); });
    return {};
}

void start_background_tasks(App& app) {
    tasks::spawn([&app] { runtime::startup_runtime_update_check(app); });
    tasks::spawn([] { runtime::remove_stale_staging(); });
    hermes::auto_start_agent(app);
}

}  // namespace meshlo::commands
