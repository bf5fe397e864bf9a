import { useEffect } from "preact/hooks";
import { invoke } from "../bridge";
import { chatPanel, filesPanel, terminalPanel } from "../state/panels";
import { settings, type Settings } from "../state/settings";

export type SettingsTab = "provider" | "runtime" | "mcp" | "secrets" | "updates";

export const OPEN_SETTINGS_EVENT = "meshlo:open-settings";

// Loads the stored settings once; only this load copies the stored panel layouts.
export function useSettings(): void {
  useEffect(() => {
    invoke<Settings>("get_settings").then(
      (loaded) => {
        settings.value = loaded;
        chatPanel.value = loaded.panelsChat;
        filesPanel.value = loaded.panelsFiles;
        terminalPanel.value = loaded.panelsTerminal;
      },
      (error) => console.warn("get_settings failed", error),
    );
  }, []);
}

// Stores the record; on success the stored answer becomes `settings`. A rejection reaches
// the caller unchanged and `settings` keeps its old value. The panel signals stay as they are.
export async function saveSettings(next: Settings): Promise<Settings> {
  const saved = await invoke<Settings>("update_settings", { next });
  settings.value = saved;
  return saved;
}

// Asks the settings dialog to open on a tab ("provider" when none is given).
export function openSettings(tab?: SettingsTab): void {
  window.dispatchEvent(new CustomEvent(OPEN_SETTINGS_EVENT, { detail: tab ? { tab } : {} }));
}
