import { signal } from "@preact/signals";
import type { PanelLayout } from "./panels";

export type AiConnectionMode = "harlix_managed" | "byok" | "local_custom";

export interface Settings {
  hotkey: string;
  model: string;
  provider: string;
  baseUrl: string;
  aiConnectionMode: AiConnectionMode | string;
  aiConnectionProvider: string;
  aiConnectionLabel: string;
  aiConnectionModelAlias: string;
  aiConnectionBaseUrl: string;
  aiConnectionSecretName: string;
  aiConnectionAcknowledgedUnavailable: boolean;
  hermesPath: string;
  panelsChat: PanelLayout;
  panelsTerminal: PanelLayout;
  panelsFiles: PanelLayout;
  opacity: number;
  theme: string;
  onboarded: boolean;
  enabledMcpServers: string[];
  workspaceRoot: string | null;
}

// The maker's API base address: the native build's value, handed to the bundle at build time.
export const API_BASE: string = import.meta.env.VITE_MESHLO_API_BASE ?? "";
export const MANAGED_RELAY_URL = `${API_BASE}/api/v1/meshlo/hermes/openai/v1`;

export const DEFAULTS: Settings = {
  hotkey: "Super+H",
  model: "harlix/drel-default",
  provider: "harlix",
  baseUrl: MANAGED_RELAY_URL,
  aiConnectionMode: "harlix_managed",
  aiConnectionProvider: "harlix-managed",
  aiConnectionLabel: "Drel Default",
  aiConnectionModelAlias: "harlix/drel-default",
  aiConnectionBaseUrl: MANAGED_RELAY_URL,
  aiConnectionSecretName: "HARLIX_AGENT_TOKEN",
  aiConnectionAcknowledgedUnavailable: false,
  hermesPath: "",
  panelsChat: { visible: true, side: "left", width: 420 },
  panelsTerminal: { visible: false, side: "bottom", height: 300 },
  panelsFiles: { visible: false, side: "right", width: 300 },
  opacity: 0.95,
  theme: "dark",
  onboarded: false,
  enabledMcpServers: [],
  workspaceRoot: null,
};

export const settings = signal<Settings>(DEFAULTS);

