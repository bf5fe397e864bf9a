import { signal } from "@preact/signals";

export type PanelSide = "left" | "right" | "bottom";

export interface PanelLayout {
  visible: boolean;
  side: PanelSide;
  width?: number;
  height?: number;
}

export const chatPanel = signal<PanelLayout>({ visible: true, side: "left", width: 420 });
export const terminalPanel = signal<PanelLayout>({ visible: false, side: "bottom", height: 300 });
export const filesPanel = signal<PanelLayout>({ visible: false, side: "right", width: 300 });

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
