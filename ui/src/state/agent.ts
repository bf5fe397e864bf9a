import { computed, signal } from "@preact/signals";

export type AgentState =
  | "stopped"
  | "starting"
  | "running"
  | "error"
  | "missing_binary"
  | "missing_key"
  | "unsupported_provider"
  | "config_error"
  | "mcp_error";

export interface AgentStatus {
  state: AgentState;
  message?: string;
}

export type ChatRole = "user" | "assistant" | "tool" | "error";

export interface ChatEntry {
  id: string;
  role: ChatRole;
  content: string;
  toolName?: string;
  createdAt: number;
}

// The payload of the agent's interface events: every member is optional and of any JSON type.
export interface HermesToolCallEvent {
  content?: unknown;
  name?: unknown;
  arguments?: unknown;
  message?: unknown;
  [key: string]: unknown;
}

export interface McpReadiness {
  id: string;
  status: string;
  reasons: string[];
}

// Native status records, held as received.
export interface HermesRuntimeStatus {
  installed?: boolean;
  missing?: boolean;
  configuredPath?: string;
  pathSource?: string;
  resolvedPath?: string;
  wslDistro?: string;
  currentVersion?: string;
  latestVersion?: string;
  updateAvailable?: boolean;
  installing?: boolean;
  lastCheckedAt?: string;
  lastError?: string;
  canStart?: boolean;
  fixAction?: string;
  rollbackAvailable?: boolean;
  releaseUrl?: string;
  installAssetName?: string;
  hermesUpdateCheck?: string;
}

export interface AiConnectionStatus {
  mode?: string | null;
  provider?: string | null;
  label?: string;
  model?: string | null;
  modelAlias?: string | null;
  baseUrl?: string;
  secretName?: string;
  hasRequiredSecret?: boolean;
  oauthConnected?: boolean;
  ready?: boolean;
  lastValidatedAt?: string;
  lastError?: string;
  userFacingMessage?: string;
  canStartDrel?: boolean;
  requiresUserAction?: boolean;
  nextAction?: string;
  endpointReachable?: boolean;
  acknowledgedUnavailable?: boolean;
}

export interface HarlixApiConnectionStatus {
  reachable?: boolean;
  baseUrl?: string;
  healthUrl?: string;
  lastError?: string;
  userFacingMessage?: string;
  nextAction?: string;
}

export const TERMINAL_CONTEXT_CHARS = 6000;

export const agentStatus = signal<AgentStatus>({ state: "stopped" });
export const chatLog = signal<ChatEntry[]>([]);
export const chatDraft = signal("");
export const isSending = signal(false);
export const canSend = computed(() => agentStatus.value.state === "running" && !isSending.value);

export const selectedPath = signal<string | null>(null);
export const selectedFilePreview = signal<string | null>(null);
export const recentTerminalOutput = signal("");
export const mcpReadinessStatus = signal<McpReadiness[]>([]);
export const approvedWorkspaceRoot = signal("");
export const providerApiKeyStored = signal(false);
export const hermesRuntimeStatus = signal<HermesRuntimeStatus | null>(null);
export const aiConnectionStatus = signal<AiConnectionStatus | null>(null);
export const harlixApiConnectionStatus = signal<HarlixApiConnectionStatus | null>(null);

export function appendChatEntry(entry: ChatEntry): void {
  chatLog.value = [...chatLog.value, entry];
}

// Extends the last entry when it is this assistant answer, else starts a new assistant entry.
export function appendAssistantDelta(id: string, content: string): void {
  const log = chatLog.value;
  const last = log[log.length - 1];
  if (last && last.role === "assistant" && last.id === id) {
    chatLog.value = [...log.slice(0, -1), { ...last, content: last.content + content }];
  } else {
    chatLog.value = [...log, { id, role: "assistant", content, createdAt: Date.now() }];
  }
}

// Keeps the last TERMINAL_CONTEXT_CHARS UTF-16 code units of what the shell printed.
export function appendTerminalOutput(chunk: string): void {
  const joined = recentTerminalOutput.value + chunk;
  recentTerminalOutput.value =
    joined.length > TERMINAL_CONTEXT_CHARS ? joined.slice(joined.length - TERMINAL_CONTEXT_CHARS) : joined;
}
