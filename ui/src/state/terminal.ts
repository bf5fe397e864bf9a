// The terminal's shell sessions on the native side, and what their events do.
import { invoke, type EventHandlers } from "../bridge";
import { appendTerminalOutput } from "./workspace";

// Answers the new session's id.
export const openTerminalSession = (cols: number, rows: number) => invoke<string>("terminal_open", { cols, rows });

// Keys, sizes and closes are not answered: once a session is gone there is nothing left to tell.
export function writeToTerminal(id: string, data: string): void {
  invoke("terminal_write", { id, data }).catch(() => undefined);
}

export function resizeTerminal(id: string, cols: number, rows: number): void {
  invoke("terminal_resize", { id, cols, rows }).catch(() => undefined);
}

export function closeTerminalSession(id: string): void {
  invoke("terminal_close", { id }).catch(() => undefined);
}

// A session's output is drawn and kept for the agent's context; its end is drawn.
export function terminalSessionEvents(id: string, draw: (text: string) => void): EventHandlers {
  return [
    [
      `terminal://out:${id}`,
      (chunk: string) => {
        draw(chunk);
        appendTerminalOutput(chunk);
      },
    ],
    [`terminal://exit:${id}`, () => draw("\r\n[process exited]\r\n")],
  ];
}
