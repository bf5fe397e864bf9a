import { signal } from "@preact/signals";
import type { ShortcutState } from "../logic/shortcutHint";

// Whether the desktop's shortcut works, as the native side found out at start; null until it knows.
export const shortcutState = signal<ShortcutState | null>(null);

export function setShortcutState(state: ShortcutState): void {
  shortcutState.value = state;
}
