// Commands of the file panel.
#include "pty/file_commands.hpp"
#include "base/json_escape.hpp"
#include "commands/areas.hpp"
#include "commands/command_table.hpp"
#include "config/settings_store.hpp"

namespace meshlo::commands {

using config::SettingsStore;

// Each entry names the resources its handler touches. The handlers that take the settings store
// claim it for reading; one that began to save settings would need a write claim instead, as
// `set_workspace_root` has.
void add_file_commands(CommandTable& t) {
    t.add_sync("get_fs_root", reads({Resource::settings}),
               [](const Call& c) { return json_answer(pty::get_fs_root(c.state<SettingsStore>("settings"))); });
    t.add_sync("list_directory", reads({Resource::settings}), [](const Call& c) {
        auto path = c.arg<std::string>("path");
        return answer(pty::list_directory(c.state<SettingsStore>("settings"), path));
    });
    t.add_sync("read_text_file", reads({Resource::settings}), [](const Call& c) {
        auto path = c.arg<std::string>("path");
        auto text = pty::read_text_file(c.state<SettingsStore>("settings"), path);
        // The error has to be answered first, because the next steps work on the text itself and
        // there is none after a failed read.
        if (!text) return error_answer(text.error());
        // `Answer::success` takes finished JSON, so raw file text must become a JSON string first:
        // a file holding a"b is sent as "a\"b".
        json::quote_in_place(*text);  // a large file is not held twice
        return Answer::success(std::move(*text));
    });
    // What the file panel shows: bounded by the preview's size, whatever the file's.
    t.add_sync("read_text_preview", reads({Resource::settings}), [](const Call& c) {
        auto preview = pty::read_text_preview(c.state<SettingsStore>("settings"), c.arg<std::string>("path"));
        return preview ? Answer::success(pty::preview_json(*preview)) : error_answer(preview.error());
    });
    // No claim is needed here, since the default root is found without the settings store, unlike
    // `get_fs_root`.
    t.add_sync("get_default_workspace_root", uses_nothing,
               [](const Call&) { return json_answer(pty::get_default_workspace_root()); });
}

}  // namespace meshlo::commands
