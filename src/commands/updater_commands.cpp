// Commands of the application's self-update.
#include "commands/areas.hpp"
#include "commands/command_table.hpp"
#include "updater/updater.hpp"

namespace meshlo::commands {

void add_updater_commands(CommandTable& t) {
    t.add_task("updater_check", [](const Call&) { return answer(updater::check()); });
    // On success the process ends and nothing is answered; an exit that returns (the
    // desktop program quits its loop) still answers null.
    t.add_task("updater_install", [](const Call& c) { return answer(updater::install(c.app())); });
}

}  // namespace meshlo::commands
