// Mission control's refresh: six native commands at once, stored all or not at all.
import { invoke } from "../bridge";
import { allAnswered } from "../logic/allAnswered";
import {
  aiConnectionStatus,
  approvedWorkspaceRoot,
  harlixApiConnectionStatus,
  hermesRuntimeStatus,
  mcpReadinessStatus,
  providerApiKeyStored,
  type AiConnectionStatus,
  type HarlixApiConnectionStatus,
  type HermesRuntimeStatus,
  type McpReadiness,
} from "../state/agent";
import { settings } from "../state/settings";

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
    approvedWorkspaceRoot.value = root;
    providerApiKeyStored.value = keyStored;
    mcpReadinessStatus.value = readiness;
    hermesRuntimeStatus.value = runtime;
    aiConnectionStatus.value = ai;
    harlixApiConnectionStatus.value = api;
  } catch (error) {
    console.warn("mission control refresh failed", error);
  }
}
