// Asks afresh for what mission control's poll also holds: the AI connection's status and the
// tools' readiness. The settings dialog and the setup wizard show the same signals.
import { computed } from "@preact/signals";
import { invoke } from "../bridge";
import { readinessById, type McpServerSpec } from "../logic/mcpSelection";
import { trimWhiteSpace } from "../logic/text";
import { aiConnectionStatus, mcpReadinessStatus, type AiConnectionStatus, type McpReadiness } from "./mission";

export const mcpReadinessById = computed(() => readinessById(mcpReadinessStatus.value));

// A refusal leaves no status shown.
export async function refreshAiConnectionStatus(): Promise<void> {
  try {
    aiConnectionStatus.value = await invoke<AiConnectionStatus>("get_ai_connection_status");
  } catch {
    aiConnectionStatus.value = null;
  }
}

// A refusal keeps the readiness shown.
export async function checkMcpReadiness(): Promise<void> {
  try {
    mcpReadinessStatus.value = await invoke<McpReadiness[]>("check_mcp_readiness");
  } catch (failure) {
    console.warn("check_mcp_readiness failed:", failure);
  }
}

// The tool servers the agent can be given.
export const listMcpServers = () => invoke<McpServerSpec[]>("list_mcp_servers");

// Signs in to the Harlix account, which stores the managed connection; answers the account's address.
export async function loginHarlixAccount(email: string, password: string): Promise<string> {
  const answer = await invoke<{ email: string }>("login_harlix_account", { email: trimWhiteSpace(email), password });
  return answer.email;
}
