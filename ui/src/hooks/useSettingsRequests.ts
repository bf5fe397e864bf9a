import { useEffect } from "preact/hooks";
import { OPEN_SETTINGS_EVENT, requestSettingsDialog } from "../state/settings";
import { useBridgeEvents } from "./useBridgeEvents";

// The tray menu's requests to open the settings dialog.
const TRAY_REQUESTS = [
  ["ui://open-settings", () => requestSettingsDialog("provider")],
  ["ui://open-updates", () => requestSettingsDialog("updates", { keepWorkspaceField: true })],
] as const;

// The requests to open the settings dialog, from the page and from the tray menu.
export function useSettingsRequests(): void {
  useEffect(() => {
    const onPageRequest = (event: Event) => requestSettingsDialog((event as CustomEvent<{ tab?: string } | null>).detail?.tab ?? "provider");
    window.addEventListener(OPEN_SETTINGS_EVENT, onPageRequest);
    return () => window.removeEventListener(OPEN_SETTINGS_EVENT, onPageRequest);
  }, []);
  useBridgeEvents(TRAY_REQUESTS, (error) => console.warn("settings modal subscribe failed", error));
}
