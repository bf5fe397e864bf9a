import { useEffect } from "preact/hooks";
import { invoke } from "../bridge";
import { toggleChat, toggleFiles, toggleTerminal } from "../state/panels";

const PANEL_KEYS: Record<string, () => void> = { c: toggleChat, t: toggleTerminal, f: toggleFiles };

// Bubbling phase: the focused element's own handlers (the terminal's among them) come first.
export function handleOverlayKey(event: KeyboardEvent): void {
  if (event.defaultPrevented) return;
  if (event.key === "Escape") {
    invoke("hide_overlay").catch(() => undefined);
    return;
  }
  if (!event.shiftKey || !(event.ctrlKey || event.metaKey)) return;
  const toggle = PANEL_KEYS[event.key.toLowerCase()];
  if (!toggle) return;
  event.preventDefault();
  toggle();
}

export function useHotkeys(): void {
  useEffect(() => {
    window.addEventListener("keydown", handleOverlayKey);
    return () => window.removeEventListener("keydown", handleOverlayKey);
  }, []);
}
