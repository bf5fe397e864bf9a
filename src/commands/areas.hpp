#pragma once
// Each area adds its rows to the command table.
namespace meshlo::commands {

class CommandTable;

void add_settings_commands(CommandTable& table);       // settings, workspace root, secrets
void add_window_commands(CommandTable& table);         // show, hide and toggle the overlay
void add_runtime_commands(CommandTable& table);        // agent runtime status, install, update, rollback
void add_ai_connection_commands(CommandTable& table);  // provider presets, connection status, sign-in
void add_updater_commands(CommandTable& table);        // the application's self-update
void add_hermes_commands(CommandTable& table);         // agent life cycle, input lines, MCP catalogue, config.yaml
void add_terminal_commands(CommandTable& table);       // terminal sessions
void add_file_commands(CommandTable& table);           // the file panel inside the workspace
void add_project_commands(CommandTable& table);        // cloud project list, source pull and dry run

}  // namespace meshlo::commands
