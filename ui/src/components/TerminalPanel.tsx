import { FitAddon } from "@xterm/addon-fit";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { useEffect, useRef } from "preact/hooks";
import { invoke, listen, type Unlisten } from "../bridge";
import { panelToggleFor } from "../hooks/useHotkeys";
import { openWebLink } from "../logic/links";
import { asText } from "../logic/text";
import { appendTerminalOutput, approvedWorkspaceRoot } from "../state/agent";
import { terminalPanel, toggleTerminal } from "../state/panels";
import { Panel } from "./Panel";

function createTerminal(): Terminal {
  return new Terminal({
    fontFamily: getComputedStyle(document.documentElement).getPropertyValue("--font-mono").trim(),
    fontSize: 13,
    theme: { background: "#000000", foreground: "#e8e8ec" },
    cursorBlink: true,
    convertEol: true,
    // Hyperlinks written by programs (OSC 8) follow the same rule as detected web addresses.
    linkHandler: { activate: (_event, uri) => openWebLink(uri) },
  });
}

// One terminal session for each showing of the panel; hiding the panel closes it.
function attachSession(container: HTMLElement): () => void {
  const term = createTerminal();
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.loadAddon(new WebLinksAddon((_event, uri) => openWebLink(uri)));
  // The overlay's panel toggles stay with the overlay while the terminal has the focus.
  term.attachCustomKeyEventHandler((event) => !panelToggleFor(event));
  term.open(container);
  fit.fit();

  let removed = false;
  let sessionId: string | null = null;
  const unlistens: Unlisten[] = [];

  const input = term.onData((data) => {
    if (sessionId !== null) invoke("terminal_write", { id: sessionId, data }).catch(() => undefined);
  });
  const onResize = () => {
    fit.fit();
    if (sessionId !== null) invoke("terminal_resize", { id: sessionId, cols: term.cols, rows: term.rows }).catch(() => undefined);
  };
  window.addEventListener("resize", onResize);

  const keep = (unlisten: Unlisten) => {
    if (removed) void unlisten().catch(() => undefined);
    else unlistens.push(unlisten);
  };

  const start = async () => {
    try {
      const root = await invoke<string>("get_fs_root");
      if (removed) return;
      approvedWorkspaceRoot.value = root;
      if (root === "") {
        term.writeln("No workspace folder approved. Set one in Settings before opening a terminal.");
        return;
      }
      term.writeln(`Workspace: ${root}`);
      const id = await invoke<string>("terminal_open", { cols: term.cols, rows: term.rows });
      if (removed) {
        invoke("terminal_close", { id }).catch(() => undefined);
        return;
      }
      sessionId = id;
      keep(
        await listen<string>(`terminal://out:${id}`, (chunk) => {
          term.write(chunk);
          appendTerminalOutput(chunk);
        }),
      );
      if (removed) return;
      keep(await listen(`terminal://exit:${id}`, () => term.write("\r\n[process exited]\r\n")));
    } catch (error) {
      if (!removed) term.write(`\r\n[terminal_open failed: ${asText(error)}]\r\n`);
    }
  };
  void start();

  return () => {
    removed = true;
    window.removeEventListener("resize", onResize);
    input.dispose();
    unlistens.splice(0).forEach((unlisten) => void unlisten().catch(() => undefined));
    if (sessionId !== null) invoke("terminal_close", { id: sessionId }).catch(() => undefined);
    term.dispose();
  };
}

export function TerminalPanel() {
  const container = useRef<HTMLDivElement>(null);
  useEffect(() => attachSession(container.current!), []);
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
      <div class="terminal-host" ref={container} />
    </Panel>
  );
}
