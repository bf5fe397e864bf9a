import { FitAddon } from "@xterm/addon-fit";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { useEffect, useRef, useState } from "preact/hooks";
import { useBridgeEvents } from "../hooks/useBridgeEvents";
import { panelStepFor, panelToggleFor } from "../hooks/useHotkeys";
import { openWebLink } from "../logic/links";
import { asText } from "../logic/text";
import { closeTerminalSession, openTerminalSession, resizeTerminal, terminalSessionEvents, writeToTerminal } from "../state/terminal";
import { fetchWorkspaceRoot } from "../state/workspace";
import { TerminalFrame } from "./TerminalFrame";
import { usePanelFocus } from "./usePanelFocus";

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

// Ctrl+Shift+C copies the selection, Ctrl+Shift+V pastes: a terminal's own keys, since Ctrl+C
// and Ctrl+V belong to the shell. True when the key was one of them.
function copyOrPaste(term: Terminal, event: KeyboardEvent): boolean {
  if (!event.ctrlKey || !event.shiftKey || event.altKey || event.metaKey) return false;
  const key = event.key.toLowerCase();
  if (key === "c") {
    event.preventDefault();
    const selected = term.getSelection();
    if (selected !== "") void navigator.clipboard?.writeText(selected).catch(() => document.execCommand("copy"));
    return true;
  }
  if (key === "v") {
    event.preventDefault();
    void navigator.clipboard?.readText().then(
      (text) => term.paste(text),
      () => undefined,
    );
    return true;
  }
  return false;
}

interface AttachedSession {
  focus(): void;
  write(text: string): void;
  // Shows why the session could not open or be followed; nothing once closed.
  showFailure(error: unknown): void;
  close(): void;
}

// One terminal session from the panel's first showing until it is ended; hiding keeps it.
// `opened` hears the session's id once it is open.
function attachSession(container: HTMLElement, opened: (id: string) => void): AttachedSession {
  const term = createTerminal();
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.loadAddon(new WebLinksAddon((_event, uri) => openWebLink(uri)));
  // The overlay's panel toggles and its way to the next panel stay with the overlay while the
  // terminal has the focus; Tab itself goes to the shell.
  term.attachCustomKeyEventHandler((event) => {
    if (event.type === "keydown" && copyOrPaste(term, event)) return false;
    return !panelToggleFor(event) && panelStepFor(event) === undefined;
  });
  term.open(container);
  fit.fit();

  let removed = false;
  let sessionId: string | null = null;

  // Keys typed while the session is still opening go to it once it is open; none once no
  // session will come.
  let typedEarly: string | null = "";
  const input = term.onData((data) => {
    if (sessionId !== null) writeToTerminal(sessionId, data);
    else if (typedEarly !== null) typedEarly += data;
  });
  // The panel's box changes with the window and with the side panels shown beside it; the
  // session hears of it only when its character grid changes.
  let sentSize = "";
  const sendSize = () => {
    const size = `${term.cols}x${term.rows}`;
    if (sessionId === null || size === sentSize) return;
    sentSize = size;
    resizeTerminal(sessionId, term.cols, term.rows);
  };
  const resizes = new ResizeObserver(() => {
    // A hidden panel has no size: its session keeps the size it had.
    if (container.clientWidth === 0 || container.clientHeight === 0) return;
    fit.fit();
    sendSize();
  });
  resizes.observe(container);

  const showFailure = (error: unknown) => {
    if (!removed) term.write(`\r\n[terminal_open failed: ${asText(error)}]\r\n`);
  };

  const start = async () => {
    try {
      const root = await fetchWorkspaceRoot();
      if (removed) return;
      if (root === "") {
        typedEarly = null;
        term.writeln("No workspace folder approved. Set one in Settings before opening a terminal.");
        return;
      }
      term.writeln(`Workspace: ${root}`);
      const openedSize = `${term.cols}x${term.rows}`;
      const id = await openTerminalSession(term.cols, term.rows);
      if (removed) {
        closeTerminalSession(id);
        return;
      }
      sessionId = id;
      sentSize = openedSize;
      sendSize();
      opened(id);
      if (typedEarly) writeToTerminal(id, typedEarly);
      typedEarly = null;
    } catch (error) {
      typedEarly = null;
      showFailure(error);
    }
  };
  void start();

  const close = () => {
    removed = true;
    resizes.disconnect();
    input.dispose();
    if (sessionId !== null) closeTerminalSession(sessionId);
    term.dispose();
  };
  return { focus: () => term.focus(), write: (text) => term.write(text), showFailure, close };
}

export function TerminalPanel({ hidden }: { hidden: boolean }) {
  const container = useRef<HTMLDivElement>(null);
  const session = useRef<AttachedSession | null>(null);
  const [sessionId, setSessionId] = useState<string | null>(null);
  // Before the session's effect, so that on hiding the listeners go before the session closes.
  // The session's events once its id is known.
  const attached = session.current;
  useBridgeEvents(sessionId !== null && attached !== null ? terminalSessionEvents(sessionId, attached.write) : [], (error) =>
    session.current?.showFailure(error),
  );
  useEffect(() => {
    session.current = attachSession(container.current!, setSessionId);
    return () => session.current?.close();
  }, []);
  usePanelFocus("terminal", () => session.current?.focus());
  return (
    <TerminalFrame hidden={hidden}>
      <div class="terminal-host" ref={container} />
    </TerminalFrame>
  );
}
