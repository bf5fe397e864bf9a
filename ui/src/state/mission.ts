// What mission control polls: the statuses of the connection, the API, the tools and the
// runtime. One poll asks six native commands at once and stores all answers or none.
import { batch, signal } from "@preact/signals";
import { invoke } from "../bridge";
import { allAnswered } from "../logic/allAnswered";
import type { HermesRuntimeStatus } from "../types/runtime";
import { holdAnswer } from "./heldAnswer";
import { hermesRuntimeStatus } from "./runtime";
import { settings } from "./settings";
import { setApprovedWorkspaceRoot } from "./workspace";

export interface McpReadiness {
  id: string;
  status: string;
  reasons: string[];
}

// Native status records, held as received.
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
  // What a local or custom endpoint listed when it was last asked.
  models?: string[];
}

export interface HarlixApiConnectionStatus {
  reachable?: boolean;
  baseUrl?: string;
  healthUrl?: string;
  lastError?: string;
  userFacingMessage?: string;
  nextAction?: string;
}

export const mcpReadinessStatus = signal<McpReadiness[]>([]);
export const providerApiKeyStored = signal(false);
export const aiConnectionStatus = signal<AiConnectionStatus | null>(null);
export const harlixApiConnectionStatus = signal<HarlixApiConnectionStatus | null>(null);

export const POLL_INTERVAL_MS = 10_000;

export async function pollMissionStatus(): Promise<void> {
  const secretName = settings.value.aiConnectionSecretName || "HARLIX_AGENT_TOKEN";
  try {
    const [root, keyStored, readiness, runtime, ai, api] = await allAnswered([
      invoke<string>("get_fs_root"),
      invoke<boolean>("has_secret", { name: secretName }),
      invoke<McpReadiness[]>("check_mcp_readiness"),
      invoke<HermesRuntimeStatus>("get_hermes_runtime_status"),
      invoke<AiConnectionStatus>("get_ai_connection_status"),
      invoke<HarlixApiConnectionStatus>("check_harlix_api_connection"),
    ]);
    batch(() => {
      setApprovedWorkspaceRoot(root);
      providerApiKeyStored.value = keyStored;
      holdAnswer(mcpReadinessStatus, readiness);
      holdAnswer(hermesRuntimeStatus, runtime);
      holdAnswer(aiConnectionStatus, ai);
      holdAnswer(harlixApiConnectionStatus, api);
    });
  } catch (error) {
    console.warn("mission control refresh failed", error);
  }
}
