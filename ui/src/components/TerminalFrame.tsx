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
      onHide={toggleTerminal}
    >
      {children}
    </Panel>
  );
}
