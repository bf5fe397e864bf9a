import { useEffect } from "preact/hooks";
import { invoke, listen, type Unlisten } from "../bridge";
import { buildHermesContextMessage, inferAction } from "../logic/hermesContext";
import { asText, trimWhiteSpace } from "../logic/text";
import {
  agentStatus,
  aiConnectionStatus,
  appendAssistantDelta,
  appendChatEntry,
  approvedWorkspaceRoot,
  chatDraft,
  isSending,
  mcpReadinessStatus,
  recentTerminalOutput,
  selectedFilePreview,
  selectedPath,
  type AgentStatus,
  type HermesToolCallEvent,
} from "../state/agent";
import { settings } from "../state/settings";

export interface HermesActions {
  startAgent(): Promise<void>;
  stopAgent(): Promise<void>;
  sendMessage(text: string): Promise<void>;
  cancelCurrentTask(): Promise<void>;
}

// The assistant entry that partial responses extend; empty means the next one starts a new entry.
export let currentAssistantId = "";

function errorText(error: unknown): string {
  return asText(error);
}

function toolStartText(event: HermesToolCallEvent): string {
  const name = event.name === undefined || event.name === null ? "tool" : asText(event.name);
  const args = event.arguments === undefined || event.arguments === null ? "" : JSON.stringify(event.arguments);
  return `→ ${name}(${args})`;
}

function toolName(event: HermesToolCallEvent): string | undefined {
  return event.name === undefined || event.name === null ? undefined : asText(event.name);
}

// What each agent event does to the shared state, in the order the listeners are registered.
export const hermesEventEffects: [string, (payload: unknown) => void][] = [
  ["hermes://status", (payload) => (agentStatus.value = payload as AgentStatus)],
  [
    "hermes://response-partial",
    (payload) => {
      const content = (payload as HermesToolCallEvent | null)?.content;
      if (typeof content !== "string" || content === "") return;
      if (currentAssistantId === "") currentAssistantId = `asst-${Date.now()}`;
      appendAssistantDelta(currentAssistantId, content);
    },
  ],
  [
    "hermes://tool-start",
    (payload) => {
      const event = (payload ?? {}) as HermesToolCallEvent;
      currentAssistantId = "";
      const now = Date.now();
      appendChatEntry({ id: `tool-${now}`, role: "tool", toolName: toolName(event), content: toolStartText(event), createdAt: now });
    },
  ],
  [
    "hermes://tool-output",
    (payload) => {
      const event = (payload ?? {}) as HermesToolCallEvent;
      const now = Date.now();
      appendChatEntry({ id: `tool-out-${now}`, role: "tool", toolName: toolName(event), content: asText(event.content), createdAt: now });
    },
  ],
  ["hermes://tool-end", () => (currentAssistantId = "")],
  [
    "hermes://error",
    (payload) => {
      const event = (payload ?? {}) as HermesToolCallEvent;
      const text = event.content ?? event.message ?? "Drel runtime error";
      const now = Date.now();
      appendChatEntry({ id: `err-${now}`, role: "error", content: asText(text), createdAt: now });
    },
  ],
];

// Registers the listeners one after the other; a failed registration stops the chain.
async function subscribe(isRemoved: () => boolean): Promise<Unlisten[]> {
  const kept: Unlisten[] = [];
  try {
    for (const [event, effect] of hermesEventEffects) {
      kept.push(await listen(event, effect));
      if (isRemoved()) break;
    }
  } catch (error) {
    console.error("useHermes subscribe failed", error);
  }
  return kept;
}

async function startAgent(): Promise<void> {
  try {
    agentStatus.value = await invoke<AgentStatus>("start_agent");
  } catch (error) {
    agentStatus.value = { state: "error", message: errorText(error) };
  }
}

async function stopAgent(): Promise<void> {
  try {
    await invoke("stop_agent");
    agentStatus.value = { state: "stopped" };
  } catch (error) {
    agentStatus.value = { state: "error", message: errorText(error) };
  }
}

async function sendMessage(text: string): Promise<void> {
  const request = trimWhiteSpace(text);
  if (request === "") return;
  const sentAt = Date.now();
  appendChatEntry({ id: `user-${sentAt}`, role: "user", content: request, createdAt: sentAt });
  chatDraft.value = "";
  currentAssistantId = "";
  isSending.value = true;
  try {
    const message = buildHermesContextMessage({
      userMessage: request,
      settings: settings.value,
      agentStatus: agentStatus.value,
      approvedWorkspaceRoot: approvedWorkspaceRoot.value,
      selectedPath: selectedPath.value,
      selectedFilePreview: selectedFilePreview.value,
      recentTerminalOutput: recentTerminalOutput.value,
      mcpReadiness: mcpReadinessStatus.value,
      aiConnectionStatus: aiConnectionStatus.value,
      appMode: "overlay",
      currentAction: inferAction(request),
    });
    await invoke("send_chat_message", { text: message });
  } catch (error) {
    const now = Date.now();
    appendChatEntry({ id: `err-${now}`, role: "error", content: errorText(error), createdAt: now });
  } finally {
    isSending.value = false;
  }
}

async function cancelCurrentTask(): Promise<void> {
  try {
    await invoke("cancel_current_task");
  } catch (error) {
    console.warn("cancel failed", error);
  }
}

export const hermesActions: HermesActions = { startAgent, stopAgent, sendMessage, cancelCurrentTask };

// Run once by App: subscribes to the agent's events, seeds the status, answers the actions.
export function useHermes(): HermesActions {
  useEffect(() => {
    let removed = false;
    const kept = subscribe(() => removed);
    invoke<AgentStatus>("get_agent_status").then(
      (status) => (agentStatus.value = status),
      (error) => console.warn("get_agent_status failed", error),
    );
    return () => {
      removed = true;
      kept.then((unlistens) => unlistens.forEach((unlisten) => unlisten().catch(() => undefined)));
    };
  }, []);
  return hermesActions;
}
