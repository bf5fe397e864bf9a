// The user's settings record as get_settings answers it, and the settings dialog's tabs.
export type PanelSide = "left" | "right" | "bottom";

// A side panel's place; the size it does not use is null in the stored record.
export interface PanelLayout {
  visible: boolean;
  side: PanelSide;
  width?: number | null;
  height?: number | null;
}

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

export type SettingsTab = "provider" | "runtime" | "mcp" | "secrets" | "updates";
