import { useEffect } from "preact/hooks";
import { invoke } from "../bridge";
import { togglePanelByKey, type PanelName } from "../state/panels";

const PANEL_KEYS: Record<string, PanelName> = { c: "chat", t: "terminal", f: "files" };

// WebKitGTK reports the Super key itself but sets neither metaKey nor ctrlKey on the keys
// pressed with it, so the page follows whether it is held.
const SUPER_KEYS = new Set(["Super", "Meta", "OS", "Hyper"]);
let superHeld = false;

function followSuper(event: KeyboardEvent): void {
  if (SUPER_KEYS.has(event.key)) superHeld = event.type === "keydown";
}
function releaseSuper(): void {
  superHeld = false;
}

// Shift with Ctrl or the Super (Meta) key, and c, t or f: the panel toggle, if any.
export function panelToggleFor(event: KeyboardEvent): (() => void) | undefined {
  if (!event.shiftKey || !(event.ctrlKey || event.metaKey || superHeld)) return undefined;
  const key = event.key.toLowerCase();
  if (!Object.hasOwn(PANEL_KEYS, key)) return undefined;
  const name = PANEL_KEYS[key];
  // The key goes to the focused element, so its target tells whether the panel holds the focus.
  const heldFocus = event.target instanceof Element && event.target.closest(`.${name}-panel`) !== null;
  return () => togglePanelByKey(name, heldFocus);
}

// Bubbling phase: the focused element's own handlers (the terminal's among them) come first.
export function handleOverlayKey(event: KeyboardEvent): void {
  if (event.defaultPrevented) return;
  if (event.key === "Escape") {
    invoke("hide_overlay").catch(() => undefined);
    return;
  }
  const toggle = panelToggleFor(event);
  if (!toggle) return;
  event.preventDefault();
  toggle();
}

export function useHotkeys(): void {
  useEffect(() => {
    // Super is followed in the capture phase, before any element can stop the key.
    window.addEventListener("keydown", followSuper, true);
    window.addEventListener("keyup", followSuper, true);
    window.addEventListener("blur", releaseSuper);
    window.addEventListener("keydown", handleOverlayKey);
    return () => {
      window.removeEventListener("keydown", followSuper, true);
      window.removeEventListener("keyup", followSuper, true);
      window.removeEventListener("blur", releaseSuper);
      window.removeEventListener("keydown", handleOverlayKey);
    };
  }, []);
}
