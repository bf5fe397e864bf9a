import { setShortcutState } from "../state/shortcut";
import type { ShortcutState } from "../logic/shortcutHint";
import { useBridgeEvents } from "./useBridgeEvents";

const SHORTCUT_EVENTS = [["ui://shortcut-state", (state: unknown) => setShortcutState(state as ShortcutState)]] as const;

// The shortcut's state, which the native side sends once it knows it and again to each new page.
export function useShortcutState(): void {
  useBridgeEvents(SHORTCUT_EVENTS, (error) => console.warn("shortcut state subscribe failed", error));
}
