// Printed by tools/bridge_contract from the native command table and settings record: do not
// edit. After a change on the native side write it anew with
// `build/meshlo-bridge-contract > ui/src/types/bridge.ts`; the test bridge_types_current
// fails while it is stale. The page's own record types are checked here: a key that one
// side lacks fails the type check.
import type { Settings } from "./settings";

// The name of every command in the native command table.
export const nativeCommands = [
  "cancel_current_task",
  "check_harlix_api_connection",
  "check_hermes_updates",
  "check_mcp_readiness",
  "delete_secret",
  "dry_run_meshlo_project_source",
  "get_agent_status",
  "get_ai_connection_status",
  "get_default_workspace_root",
  "get_fs_root",
  "get_hermes_runtime_status",
  "get_settings",
  "has_secret",
  "hide_overlay",
  "install_or_update_hermes",
  "list_ai_connection_profiles",
  "list_ai_provider_presets",
  "list_directory",
  "list_mcp_servers",
  "list_meshlo_projects",
  "login_harlix_account",
  "materialize_hermes_config",
  "preview_hermes_config",
  "pull_meshlo_project_source",
  "read_text_file",
  "read_text_preview",
  "restart_agent",
  "rollback_hermes_runtime",
  "send_chat_message",
  "set_hermes_binary_path",
  "set_secret",
  "set_workspace_root",
  "show_overlay",
  "start_agent",
  "stop_agent",
  "terminal_close",
  "terminal_open",
  "terminal_resize",
  "terminal_write",
  "toggle_overlay",
  "update_settings",
  "updater_check",
  "updater_install",
  "validate_hermes_binary_path",
  "validate_local_ai_endpoint",
] as const;

export type NativeCommand = (typeof nativeCommands)[number];

// What get_settings answers on a fresh install; "{apiBase}" stands for the build's API base.
export const nativeDefaultSettings: Settings = {
  "hotkey": "Super+H",
  "model": "harlix/drel-default",
  "provider": "harlix",
  "baseUrl": "{apiBase}/api/v1/meshlo/hermes/openai/v1",
  "aiConnectionMode": "harlix_managed",
  "aiConnectionProvider": "harlix-managed",
  "aiConnectionLabel": "Drel Default",
  "aiConnectionModelAlias": "harlix/drel-default",
  "aiConnectionBaseUrl": "{apiBase}/api/v1/meshlo/hermes/openai/v1",
  "aiConnectionSecretName": "HARLIX_AGENT_TOKEN",
  "aiConnectionAcknowledgedUnavailable": false,
  "hermesPath": "",
  "panelsChat": {
    "visible": true,
    "side": "left",
    "width": 420,
    "height": null
  },
  "panelsTerminal": {
    "visible": false,
    "side": "bottom",
    "width": null,
    "height": 300
  },
  "panelsFiles": {
    "visible": false,
    "side": "right",
    "width": 300,
    "height": null
  },
  "opacity": 0.95,
  "theme": "dark",
  "onboarded": false,
  "enabledMcpServers": [],
  "workspaceRoot": null
};
