import type { ComponentChildren } from "preact";
import { terminalPanel, toggleTerminal } from "../state/panels";
import { Panel } from "./Panel";

// The terminal panel's frame, shared by the panel and by its loader's failure.
export function TerminalFrame({ children }: { children: ComponentChildren }) {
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
    >
      {children}
    </Panel>
  );
}
