import type { RefObject } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { focusableIn, keepTabInside } from "../logic/focusables";

// While a modal box is open the rest of the page is inert (no focus, no clicks, nothing the
// terminal can capture), Tab stays inside the box and Escape closes it. It takes the focus
// when it opens and gives it back to the control that had it when it closes; when that control
// is gone, to mission control's next step, else the page's first control, never to the body.
function focusNextSensible(): void {
  if (document.activeElement !== document.body && document.activeElement !== null) return;
  const next = document.querySelector<HTMLElement>(".mission-control .mission-next") ?? focusableIn(document.body)[0];
  next?.focus();
}

export function useModalFocus(open: boolean, box: RefObject<HTMLElement | null>, firstFocus: () => HTMLElement | null, close: () => void): void {
  const closeRef = useRef(close);
  closeRef.current = close;
  const firstFocusRef = useRef(firstFocus);
  firstFocusRef.current = firstFocus;
  useEffect(() => {
    const root = box.current;
    const page = root?.parentElement;
    if (!open || !root || !page) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const makeRestInert = () => {
      for (const element of page.children) if (element !== root) element.setAttribute("inert", "");
    };
    makeRestInert();
    // A panel shown while the box is open is inert as well.
    const shown = new MutationObserver(makeRestInert);
    shown.observe(page, { childList: true });
    (firstFocusRef.current() ?? focusableIn(root)[0])?.focus();

    // Before any element's own handler, so Escape closes the box wherever the focus is.
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        closeRef.current();
        return;
      }
      keepTabInside(event, root);
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      shown.disconnect();
      for (const element of page.children) element.removeAttribute("inert");
      if (opener?.isConnected) opener.focus();
      // What replaces the opener (mission control after the wizard) is drawn a frame later.
      else requestAnimationFrame(focusNextSensible);
    };
  }, [open]);
}
