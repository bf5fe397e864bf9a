// Commands of the project sync panel: the cloud project list, the source pull and its dry
// run. Each waits on the network and the secret store, so each runs as a task.
#include "commands/areas.hpp"
#include "commands/command_table.hpp"
#include "config/settings_store.hpp"
#include "project_sync/project_list.hpp"
#include "project_sync/source_pull.hpp"

namespace meshlo::commands {

using config::SettingsStore;
using project_sync::OnConflict;

void add_project_commands(CommandTable& t) {
    t.add_task("list_meshlo_projects", [](const Call&) { return answer(project_sync::list_meshlo_projects()); });
    t.add_task("pull_meshlo_project_source", [](const Call& c) {
        auto app_id = c.arg<std::string>("appId");
        auto local_root_path = c.arg<std::string>("localRootPath");
        auto on_conflict = c.arg<bool>("overwriteConflicts") ? OnConflict::overwrite : OnConflict::stop;
        auto& store = c.state<SettingsStore>("settings");
        return json_answer(project_sync::pull_project_source(app_id, local_root_path, store, on_conflict));
    });
    t.add_task("dry_run_meshlo_project_source", [](const Call& c) {
        auto app_id = c.arg<std::string>("appId");
        auto local_root_path = c.arg<std::string>("localRootPath");
        auto& store = c.state<SettingsStore>("settings");
        return json_answer(project_sync::dry_run_project_source(app_id, local_root_path, store));
    });
}

}  // namespace meshlo::commands
