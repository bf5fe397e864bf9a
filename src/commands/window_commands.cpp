/*
 * Shows, hides and toggles the window a call belongs to. Showing is followed by taking the focus,
 * in the toggle too, and the toggle answers the state it leaves behind: true for shown, false for
 * hidden.
 */
#include "commands/areas.hpp"
#include "commands/command_table.hpp"

namespace meshlo::commands {

void add_window_commands(CommandTable& t) {
    t.add_window("show_overlay", [](const Call& c) {
        Window& w = c.window();
        w.show();
        w.focus();
        return null_answer();
    });
    t.add_window("hide_overlay", [](const Call& c) {
        c.window().hide();
        return null_answer();
    });
    t.add_window("toggle_overlay", [](const Call& c) {
        Window& w = c.window();
        if (w.is_visible()) {
            w.hide();
            return json_answer(false);
        }
        w.show();
        w.focus();
        return json_answer(true);
    });
}

}  // namespace meshlo::commands
