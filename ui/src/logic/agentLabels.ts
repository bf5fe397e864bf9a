// How the agent's state reads in mission control's tile and in the status bar.
import type { SettingsTab } from "../types/settings";
import type { AgentState } from "../types/agent";

const TILE_LABELS: Partial<Record<AgentState, string>> = {
  running: "ready",
  starting: "starting",
  missing_key: "needs AI connection",
  missing_binary: "runtime missing",
  config_error: "setup needs attention",
  mcp_error: "tools need setup",
  stopped: "stopped",
};

// The value of mission control's "Drel" tile; an unlisted state reads as its own words.
export function agentTileLabel(state: string): string {
  return TILE_LABELS[state as AgentState] ?? state.replaceAll("_", " ");
}

export type DotTone = "ready" | "starting" | "stopped" | "failed";

export interface StatusBarLook {
  dot: DotTone;
  glow: boolean;
  label: string;
}

const STATUS_BAR_LOOKS: Record<AgentState, StatusBarLook> = {
  running: { dot: "ready", glow: true, label: "Drel is ready" },
  starting: { dot: "starting", glow: true, label: "Drel is starting..." },
  stopped: { dot: "stopped", glow: false, label: "Drel is stopped" },
  error: { dot: "failed", glow: true, label: "Drel runtime error" },
  missing_binary: { dot: "failed", glow: false, label: "Harlix Agent runtime is not installed" },
  missing_key: { dot: "failed", glow: false, label: "Drel needs an AI connection" },
  unsupported_provider: { dot: "failed", glow: false, label: "model provider not supported" },
  config_error: { dot: "failed", glow: false, label: "Drel runtime setup needs attention" },
  mcp_error: { dot: "failed", glow: false, label: "Drel tools need setup" },
};

// A state the native side may add later reads as its own words beside a red dot.
export function statusBarLook(state: string): StatusBarLook {
  return STATUS_BAR_LOOKS[state as AgentState] ?? { dot: "failed", glow: false, label: state.replaceAll("_", " ") };
}

export interface FixButton {
  label: string;
  tab: SettingsTab;
}

const FIX_BUTTONS: Partial<Record<AgentState, FixButton>> = {
  missing_key: { label: "Choose AI connection", tab: "provider" },
  missing_binary: { label: "Locate runtime", tab: "runtime" },
  unsupported_provider: { label: "Change provider", tab: "provider" },
  config_error: { label: "Open settings", tab: "provider" },
  mcp_error: { label: "Review tools", tab: "mcp" },
};

export function fixButtonFor(state: string): FixButton | null {
  return FIX_BUTTONS[state as AgentState] ?? null;
}

const RESTARTABLE: ReadonlySet<string> = new Set([
  "running",
  "error",
  "missing_binary",
  "missing_key",
  "unsupported_provider",
  "config_error",
  "mcp_error",
]);

export function canRestart(state: string): boolean {
  return RESTARTABLE.has(state);
}
