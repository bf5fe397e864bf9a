#include "commands/startup.hpp"

#include "config/settings_store.hpp"

namespace meshlo::startup {

Result<> manage_states(App& app) {
    auto store = config::load_settings_store();
    if (!store) return fail("init settings store", store.error());
    app.manage(*store);
    return {};
}

void start_background_tasks(App&) {}

}  // namespace meshlo::startup
