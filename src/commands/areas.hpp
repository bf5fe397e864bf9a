#pragma once
// Each area adds its rows to the command table.
namespace meshlo::commands {

class CommandTable;

void add_settings_commands(CommandTable& table);  // settings, workspace root, secrets
void add_ai_connection_commands(CommandTable& table);  // provider presets, connection status, sign-in

}  // namespace meshlo::commands
