import { signal } from "@preact/signals";
import { invoke } from "../bridge";
import type { PanelLayout } from "../types/settings";

export type { PanelLayout, PanelSide } from "../types/settings";

export type PanelName = "chat" | "terminal" | "files";

export const chatPanel = signal<PanelLayout>({ visible: true, side: "left", width: 420 });
export const terminalPanel = signal<PanelLayout>({ visible: false, side: "bottom", height: 300 });
export const filesPanel = signal<PanelLayout>({ visible: false, side: "right", width: 300 });

const PANELS: Record<PanelName, typeof chatPanel> = { chat: chatPanel, terminal: terminalPanel, files: filesPanel };

// The terminal's session lives from the panel's first showing until it is ended on purpose:
// hiding the panel keeps it, with the jobs running in it.
export const terminalSessionKept = signal(false);

export function endTerminalSession(): void {
  terminalSessionKept.value = false;
  terminalPanel.value = { ...terminalPanel.value, visible: false };
}

// The panel whose main control should take the focus once it is on screen; the panel
// clears it when it has done so.
export const focusRequest = signal<PanelName | null>(null);

function flipVisible(panel: typeof chatPanel): void {
  panel.value = { ...panel.value, visible: !panel.value.visible };
}

// Visibility changed here is not saved: the next load shows the stored layouts again.
export function toggleChat(): void {
  flipVisible(chatPanel);
}
export function toggleTerminal(): void {
  flipVisible(terminalPanel);
}
export function toggleFiles(): void {
  flipVisible(filesPanel);
}

// A toggle from the keyboard moves the focus with it: a panel shown takes it, and a panel
// hidden while it held it hands it to the chat input, when the chat is shown.
export function togglePanelByKey(name: PanelName, heldFocus: boolean): void {
  const panel = PANELS[name];
  flipVisible(panel);
  if (panel.value.visible) focusRequest.value = name;
  else if (heldFocus && chatPanel.value.visible) focusRequest.value = "chat";
}

// Shows a panel and gives its main control the focus (the "Open …" buttons).
export function openPanel(name: PanelName): void {
  const panel = PANELS[name];
  panel.value = { ...panel.value, visible: true };
  focusRequest.value = name;
}

// Hides the whole overlay window; a refusal leaves it shown.
export function hideOverlay(): void {
  invoke("hide_overlay").catch(() => undefined);
}
