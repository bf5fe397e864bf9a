import { signal } from "@preact/signals";
import { invoke } from "../bridge";
import { MANAGED_RELAY_URL } from "../logic/endpoints";
import type { Settings, SettingsTab } from "../types/settings";
import { chatPanel, filesPanel, terminalPanel } from "./panels";

export type { AiConnectionMode, Settings, SettingsTab } from "../types/settings";

export { API_BASE, MANAGED_RELAY_URL } from "../logic/endpoints";

export const DEFAULTS: Settings = {
  hotkey: "Super+H",
  model: "harlix/drel-default",
  provider: "harlix",
  baseUrl: MANAGED_RELAY_URL,
  aiConnectionMode: "harlix_managed",
  aiConnectionProvider: "harlix-managed",
  aiConnectionLabel: "Drel Default",
  aiConnectionModelAlias: "harlix/drel-default",
  aiConnectionBaseUrl: MANAGED_RELAY_URL,
  aiConnectionSecretName: "HARLIX_AGENT_TOKEN",
  aiConnectionAcknowledgedUnavailable: false,
  hermesPath: "",
  panelsChat: { visible: true, side: "left", width: 420, height: null },
  panelsTerminal: { visible: false, side: "bottom", width: null, height: 300 },
  panelsFiles: { visible: false, side: "right", width: 300, height: null },
  opacity: 0.95,
  theme: "dark",
  onboarded: false,
  enabledMcpServers: [],
  workspaceRoot: null,
};

export const settings = signal<Settings>(DEFAULTS);
// True once the load at start has answered or failed: before it, `settings` are the defaults.
export const settingsLoaded = signal(false);

// Loads the stored settings; only this load copies the stored panel layouts.
export async function loadSettings(): Promise<void> {
  try {
    const loaded = await invoke<Settings>("get_settings");
    settings.value = loaded;
    chatPanel.value = loaded.panelsChat;
    filesPanel.value = loaded.panelsFiles;
    terminalPanel.value = loaded.panelsTerminal;
  } catch (error) {
    console.warn("get_settings failed", error);
  } finally {
    settingsLoaded.value = true;
  }
}

// Reads the stored settings again, after a native command stored some of them; the panel
// signals stay as they are.
export async function refreshSettings(): Promise<Settings> {
  const stored = await invoke<Settings>("get_settings");
  settings.value = stored;
  return stored;
}

// Stores the record; on success the stored answer becomes `settings`. A rejection reaches
// the caller unchanged and `settings` keeps its old value. The panel signals stay as they are.
export async function saveSettings(next: Settings): Promise<Settings> {
  const saved = await invoke<Settings>("update_settings", { next });
  settings.value = saved;
  return saved;
}

// The page-wide request to open the settings dialog: a window event whose detail may name
// the tab. Any script of the page may send it; `useSettingsRequests` turns it into `settingsDialog`.
export const OPEN_SETTINGS_EVENT = "meshlo:open-settings";

export interface SettingsDialogRequest {
  // A tab outside `SettingsTab` opens the dialog with no tab body.
  tab: string;
  // The workspace field keeps what was typed into it rather than starting from the stored
  // folder again (the updates request).
  keepWorkspaceField: boolean;
}

// The latest request to open the settings dialog; each request is a new record, so the
// dialog opens afresh also when it is already open.
export const settingsDialog = signal<SettingsDialogRequest | null>(null);

export function requestSettingsDialog(tab: string, { keepWorkspaceField = false } = {}): void {
  settingsDialog.value = { tab, keepWorkspaceField };
}

// Opens the settings dialog on a tab ("provider" when none is given).
export function openSettings(tab: SettingsTab = "provider"): void {
  requestSettingsDialog(tab);
}
