import { useEffect } from "preact/hooks";
import { focusRequest, type PanelName } from "../state/panels";

// Gives the focus to the panel's main control when a keyboard toggle asks for it. The effect
// runs after the paint: by then a later toggle may have asked for another panel, whose request
// stays for it (a panel whose code loads on first showing mounts only later).
export function usePanelFocus(panel: PanelName, focus: () => void): void {
  const requested = focusRequest.value === panel;
  useEffect(() => {
    if (!requested || focusRequest.peek() !== panel) return;
    focusRequest.value = null;
    focus();
  }, [requested]);
}
