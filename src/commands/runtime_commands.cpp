// Commands of the agent runtime manager.
#include "commands/areas.hpp"
#include "commands/command_table.hpp"
#include "config/settings_store.hpp"
#include "runtime/install.hpp"
#include "runtime/runtime.hpp"
#include "runtime/update_check.hpp"
#include "runtime/validation.hpp"

namespace meshlo::commands {

using config::SettingsStore;

// The settings are copied in a short first step, so that a probe or a rollback that takes
// long holds only the runtime.
void add_runtime_commands(CommandTable& t) {
    t.add_in_steps("get_hermes_runtime_status", reads({Resource::settings}), reads({Resource::runtime}),
                   [](const Call& c) -> FirstStep {
                       auto settings = config::current_settings(c.state<SettingsStore>("settings"));
                       // The settings are captured by value but the call by reference, so the call
                       // must stay alive until the second step has finished.
                       return
                           [&c, settings] { return json_answer(runtime::resolve_hermes_runtime(c.app(), settings)); };
                   });
    // Validation runs the chosen program and claims nothing; only the save writes the settings.
    t.add_in_steps("set_hermes_binary_path", uses_nothing, writes({Resource::settings}),
                   [](const Call& c) -> FirstStep {
                       auto path = c.arg<std::string>("path");
                       auto& store = c.state<SettingsStore>("settings");
                       // A first step may return an answer in place of a second step. A refused
                       // path ends the command here, before the settings are claimed at all.
                       if (auto valid = runtime::validate_hermes_binary_path(path); !valid)
                           return error_answer(valid.error());
                       return [&store, path] {
                           // The settings are read again under the write claim and not carried
                           // over from the first step. If the theme is saved while validation is
                           // still running, that change is in `next` and survives; a copy taken
                           // earlier would put the old theme back. Only `hermesPath` is replaced.
                           auto next = config::current_settings(store);
                           next.hermesPath = path;
                           if (auto saved = config::save_settings(store, next); !saved)
                               return error_answer(saved.error());
                           return Answer::success(config::settings_to_json(next));
                       };
                   });
    // The same validation as in `set_hermes_binary_path`, without the save, so a path can be tried
    // without changing the settings.
    t.add_sync("validate_hermes_binary_path", uses_nothing,
               [](const Call& c) { return answer(runtime::validate_hermes_binary_path(c.arg<std::string>("path"))); });
    t.add_task("check_hermes_updates", [](const Call& c) {
        // Tasks are registered without a claim list. The check works on this copy, so a later save
        // does not alter a check in progress.
        auto settings = config::current_settings(c.state<SettingsStore>("settings"));
        return answer(runtime::check_hermes_updates(c.app(), settings));
    });
    t.add_task("install_or_update_hermes", [](const Call& c) {
        auto settings = config::current_settings(c.state<SettingsStore>("settings"));
        return answer(runtime::install_or_update_hermes(c.app(), settings));
    });
    // Claims the runtime for writing, where the status command above claims it only for reading.
    t.add_in_steps("rollback_hermes_runtime", reads({Resource::settings}), writes({Resource::runtime}),
                   [](const Call& c) -> FirstStep {
                       auto settings = config::current_settings(c.state<SettingsStore>("settings"));
                       return [&c, settings] { return answer(runtime::rollback_managed_runtime(c.app(), settings)); };
                   });
}

}  // namespace meshlo::commands
