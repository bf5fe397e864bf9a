// Commands of the workspace terminal.
#include "commands/areas.hpp"
#include "commands/command_table.hpp"
#include "config/settings_store.hpp"
#include "pty/pty_state.hpp"
#include "pty/terminal.hpp"

namespace meshlo::commands {

using config::SettingsStore;
using pty::PtyState;

// Tasks: a write can wait on a shell that does not read its input.
void add_terminal_commands(CommandTable& t) {
    t.add_task("terminal_open", [](const Call& c) {
        // Terminal sizes are 16-bit here and in `terminal_resize`, so a column or row count lies
        // between 0 and 65535; keep the two commands alike.
        auto cols = c.arg<std::uint16_t>("cols");
        auto rows = c.arg<std::uint16_t>("rows");
        auto& terminals = c.state<PtyState>("pty");
        auto& settings = c.state<SettingsStore>("settings");
        // The store itself is handed over, not a copy of the settings as in the runtime commands,
        // so what is read from it is up to `terminal_open`.
        return answer(pty::terminal_open(c.app(), cols, rows, terminals, settings));
    });
    t.add_task("terminal_write", [](const Call& c) {
        // The id picks the session within the shared terminal state; write, resize and close all
        // address it this way.
        auto id = c.arg<std::string>("id");
        auto data = c.arg<std::string>("data");
        return answer(pty::terminal_write(c.state<PtyState>("pty"), id, data));
    });
    t.add_task("terminal_resize", [](const Call& c) {
        auto id = c.arg<std::string>("id");
        auto cols = c.arg<std::uint16_t>("cols");
        auto rows = c.arg<std::uint16_t>("rows");
        return answer(pty::terminal_resize(c.state<PtyState>("pty"), id, cols, rows));
    });
    t.add_task("terminal_close", [](const Call& c) {
        auto id = c.arg<std::string>("id");
        pty::terminal_close(c.state<PtyState>("pty"), id);
        // Closing reports no result, so the caller gets null in every case, whereas write and
        // resize pass their errors on.
        return null_answer();
    });
}

}  // namespace meshlo::commands
