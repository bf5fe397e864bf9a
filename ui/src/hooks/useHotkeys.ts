import { useEffect } from "preact/hooks";
import { focusFirstIn } from "../logic/focusables";
import { hideOverlay, togglePanelByKey, type PanelName } from "../state/panels";
import { settings } from "../state/settings";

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

// Shift with Ctrl or the Super (Meta) key, and c, t or f: the panel toggle, if any. In the
// terminal only Super toggles: Ctrl+Shift+C and Ctrl+Shift+V are its copy and paste.
export function panelToggleFor(event: KeyboardEvent): (() => void) | undefined {
  const withSuper = event.metaKey || superHeld;
  if (!event.shiftKey || !(event.ctrlKey || withSuper)) return undefined;
  if (!withSuper && event.target instanceof Element && event.target.closest(".terminal-panel") !== null) return undefined;
  const key = event.key.toLowerCase();
  if (!Object.hasOwn(PANEL_KEYS, key)) return undefined;
  const name = PANEL_KEYS[key];
  // The key goes to the focused element, so its target tells whether the panel holds the focus.
  const heldFocus = event.target instanceof Element && event.target.closest(`.${name}-panel`) !== null;
  return () => togglePanelByKey(name, heldFocus);
}

// The boxes F6 moves between, in the order they are drawn (a hidden panel is not one).
const PANEL_BOXES = ".mission-control, .project-sync-panel, .app-overlay > .panel:not([hidden])";
const PANEL_MAIN = "[data-panel-main], .xterm-helper-textarea";

// F6 or Ctrl+Shift+Tab: the next panel; Shift+F6 the one before. The terminal, which keeps
// Tab for its shell, lets these keys through.
export function panelStepFor(event: KeyboardEvent): 1 | -1 | undefined {
  if (event.key === "F6" && !event.ctrlKey && !event.altKey && !event.metaKey) return event.shiftKey ? -1 : 1;
  if (event.key === "Tab" && event.ctrlKey && event.shiftKey && !event.altKey) return 1;
  return undefined;
}

function focusPanelAfter(step: 1 | -1): void {
  const boxes = [...document.querySelectorAll(PANEL_BOXES)].filter((box) => box.closest("[inert]") === null);
  if (boxes.length === 0) return;
  const current = boxes.findIndex((box) => box.contains(document.activeElement));
  const next = current < 0 ? (step > 0 ? 0 : boxes.length - 1) : (current + step + boxes.length) % boxes.length;
  // The panel's main control (the draft, the file list, the terminal), else its first one.
  const main = boxes[next].querySelector<HTMLElement>(PANEL_MAIN);
  if (main) main.focus();
  else focusFirstIn(boxes[next]);
}

// Bubbling phase: the focused element's own handlers (the terminal's among them) come first.
export function handleOverlayKey(event: KeyboardEvent): void {
  if (event.defaultPrevented) return;
  if (event.key === "Escape") {
    // In the middle of setup Escape would leave the user with a half-done wizard.
    if (settings.value.onboarded) hideOverlay();
    return;
  }
  const step = panelStepFor(event);
  if (step !== undefined) {
    event.preventDefault();
    focusPanelAfter(step);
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
