// Commands of the settings store, the workspace root and the credential store.
#include "commands/areas.hpp"
#include "commands/command_table.hpp"
#include "config/secrets.hpp"
#include "config/settings_store.hpp"
#include "config/workspace_root.hpp"
#include "runtime/probe_memo.hpp"

namespace meshlo::commands {

using config::Settings;
using config::SettingsStore;

namespace {

// The answer of every command here that returns settings, so a reader and a writer of the settings
// receive the same compact form.
Answer settings_answer(const Settings& s) { return Answer::success(config::settings_to_json(s)); }

}  // namespace

void add_settings_commands(CommandTable& t) {
    t.add_sync("get_settings", reads({Resource::settings}),
               [](const Call& c) { return settings_answer(c.state<SettingsStore>("settings").current()); });
    t.add_sync("update_settings", writes({Resource::settings}), [](const Call& c) {
        // The argument is the whole record and is saved as given, not merged with the stored one:
        // a caller that wants to change one setting sends all the others back with it.
        auto next = c.arg<Settings>("next");
        auto& store = c.state<SettingsStore>("settings");
        // A failed save returns before the probes are forgotten, so remembered results are dropped
        // only once the new settings are stored.
        if (auto saved = store.save(next); !saved) return error_answer(saved.error());
        runtime::forget_runtime_probes();  // the runtime it names is asked afresh
        return settings_answer(next);
    });
    t.add_sync("set_workspace_root", writes({Resource::settings}), [](const Call& c) {
        auto path = c.arg<std::string>("path");
        auto saved = config::set_workspace_root(c.state<SettingsStore>("settings"), path);
        return saved ? settings_answer(*saved) : error_answer(saved.error());
    });
    t.add_sync("has_secret", reads({Resource::secrets}), [](const Call& c) {
        auto found = config::read_secret(c.arg<std::string>("name"));
        if (!found) return error_answer(found.error());
        // Only presence is answered, never the value. A stored empty string counts as present and
        // gives true; no entry gives false; a store that cannot be read gives an error and not
        // false.
        return Answer::success(found->has_value() ? "true" : "false");
    });
    t.add_sync("set_secret", writes({Resource::secrets}), [](const Call& c) {
        auto name = c.arg<std::string>("name");
        auto value = c.arg<std::string>("value");
        // The name and the value's length are checked before the store is asked. The value may
        // take 2560 bytes as UTF-16: 1280 units fit, 1281 make 2562 bytes and are refused.
        return answer(config::write_secret(name, value));
    });
    t.add_sync("delete_secret", writes({Resource::secrets}),
               [](const Call& c) { return answer(config::delete_secret(c.arg<std::string>("name"))); });
}

}  // namespace meshlo::commands
