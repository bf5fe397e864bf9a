import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { endTerminalSession, terminalPanel, toggleTerminal } from "../state/panels";
import { Panel } from "./Panel";

// The terminal panel's frame, shared by the panel and by its loader's failure. Hiding keeps
// the session; ending it asks first, since the programs running in it end with it.
export function TerminalFrame({ hidden, children }: { hidden: boolean; children: ComponentChildren }) {
  const [asking, setAsking] = useState(false);
  const keep = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (asking) keep.current?.focus();
  }, [asking]);
  return (
    <Panel
      name="terminal"
      title="Terminal"
      layout={terminalPanel.value}
      defaultWidth={420}
      hideLabel="−"
      hideTooltip="Hide terminal (Super+Shift+T)"
      headerTooltip="Tab goes to the shell. F6 or Ctrl+Shift+Tab moves to the next panel, Shift+F6 to the one before."
      onHide={toggleTerminal}
      hidden={hidden}
      actions={
        <button type="button" title="End the terminal session" aria-expanded={asking} onClick={() => setAsking((shown) => !shown)}>
          End session
        </button>
      }
    >
      {asking && (
        <div class="terminal-end-ask" role="alertdialog" aria-label="End the terminal session?">
          <span>End the shell? Any program still running in it ends too.</span>
          <button type="button" ref={keep} onClick={() => setAsking(false)}>
            Keep it running
          </button>
          <button type="button" onClick={endTerminalSession}>
            End session
          </button>
        </div>
      )}
      {children}
    </Panel>
  );
}
