// What mission control polls: the statuses of the connection, the API, the tools and the
// runtime. One poll asks six native commands at once and stores all answers or none.
import { batch, signal } from "@preact/signals";
import { invoke } from "../bridge";
import { allAnswered } from "../logic/allAnswered";
import type { AiConnectionStatus, HarlixApiConnectionStatus, McpReadiness } from "../types/connection";
import type { HermesRuntimeStatus } from "../types/runtime";
import { holdAnswer } from "./heldAnswer";
import { hermesRuntimeStatus } from "./runtime";
import { settings } from "./settings";
import { setApprovedWorkspaceRoot } from "./workspace";

export type { AiConnectionStatus, HarlixApiConnectionStatus, McpReadiness } from "../types/connection";

export const mcpReadinessStatus = signal<McpReadiness[]>([]);
export const providerApiKeyStored = signal(false);
export const aiConnectionStatus = signal<AiConnectionStatus | null>(null);
export const harlixApiConnectionStatus = signal<HarlixApiConnectionStatus | null>(null);

export const POLL_INTERVAL_MS = 10_000;

// Runs `poll` every POLL_INTERVAL_MS while the page is shown, and nothing while it is hidden:
// a hidden overlay keeps what it last heard, and a show asks again only when the last poll
// is older than the interval. Answers the function that stops it.
export function pollWhileShown(poll: () => void, page: Document = document): () => void {
  let lastPoll = -Infinity;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const tick = () => {
    lastPoll = Date.now();
    poll();
    timer = setTimeout(tick, POLL_INTERVAL_MS);
  };
  const pause = () => {
    clearTimeout(timer);
    timer = undefined;
  };
  const follow = () => {
    if (page.visibilityState === "hidden") return pause();
    if (timer !== undefined) return;
    timer = setTimeout(tick, Math.max(0, lastPoll + POLL_INTERVAL_MS - Date.now()));
  };
  page.addEventListener("visibilitychange", follow);
  follow();
  return () => {
    page.removeEventListener("visibilitychange", follow);
    pause();
  };
}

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
