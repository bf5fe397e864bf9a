// Keyboard focus inside a box of the page: what in it takes the focus, and Tab kept inside it.

const FOCUSABLE = "button, input, select, textarea, a[href], [tabindex]";

// In the order Tab visits them; disabled, hidden and out-of-turn elements left out.
export function focusableIn(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) =>
      element.tabIndex >= 0 &&
      !(element as HTMLButtonElement).disabled &&
      element.closest("[inert]") === null &&
      element.getClientRects().length > 0,
  );
}

export function focusFirstIn(root: Element): void {
  focusableIn(root)[0]?.focus();
}

// Tab past the last control comes back to the first, Shift+Tab before the first to the last,
// and a focus that has left the box is brought back into it.
export function keepTabInside(event: KeyboardEvent, root: Element): void {
  if (event.key !== "Tab" || event.ctrlKey || event.altKey || event.metaKey || event.defaultPrevented) return;
  const controls = focusableIn(root);
  if (controls.length === 0) return;
  const first = controls[0];
  const last = controls[controls.length - 1];
  const active = document.activeElement;
  const inside = active instanceof HTMLElement && root.contains(active);
  let target: HTMLElement | null = null;
  if (!inside) target = event.shiftKey ? last : first;
  else if (event.shiftKey && active === first) target = last;
  else if (!event.shiftKey && active === last) target = first;
  if (target === null) return;
  event.preventDefault();
  target.focus();
}
