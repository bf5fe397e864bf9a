#include "commands/areas.hpp"
#include "commands/command_table.hpp"

namespace meshlo::commands {

void add_window_commands(CommandTable& t) {
    t.add("show_overlay", Runs::window, [](const Call& c) {
        Window& w = c.window();
        w.show();
        w.focus();
        return null_answer();
    });
    t.add("hide_overlay", Runs::window, [](const Call& c) {
        c.window().hide();
        return null_answer();
    });
    t.add("toggle_overlay", Runs::window, [](const Call& c) {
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
