// The agent's status and the actions that start, stop and talk to it.
import { computed, effect, signal, untracked } from "@preact/signals";
import { invoke } from "../bridge";
import { statusBarLook } from "../logic/agentLabels";
import { awaitsAnswer } from "../logic/chatLog";
import { buildHermesContextMessage, inferAction } from "../logic/hermesContext";
import { asText, trimWhiteSpace } from "../logic/text";
import type { AgentStatus } from "../types/agent";
import { startAnswering, stopAnswering } from "./answering";
import { appendChatEntry, appendErrorEntry, chatDraft, currentChatLog, endAssistantAnswer, isSending } from "./chat";
import { aiConnectionStatus, mcpReadinessStatus } from "./mission";
import { settings } from "./settings";
import { approvedWorkspaceRoot, recentTerminalOutput, selectedFilePreview, selectedPath } from "./workspace";

export const agentStatus = signal<AgentStatus>({ state: "stopped" });
export const canSend = computed(() => agentStatus.value.state === "running" && !isSending.value);

// The status event's payload, as received.
export function applyAgentStatus(payload: unknown): void {
  agentStatus.value = payload as AgentStatus;
  if (agentStatus.value.state !== "running") stopAnswering();
}

// Runs one agent command; a rejection becomes the error state with the bridge's text.
async function agentCommand(command: () => Promise<AgentStatus>): Promise<void> {
  try {
    agentStatus.value = await command();
  } catch (error) {
    agentStatus.value = { state: "error", message: asText(error) };
  }
}

// Reads the status the native side holds; a refusal leaves the one shown.
export async function loadAgentStatus(): Promise<void> {
  try {
    agentStatus.value = await invoke<AgentStatus>("get_agent_status");
  } catch (error) {
    console.warn("get_agent_status failed", error);
  }
}

export const startAgent = () => agentCommand(() => invoke<AgentStatus>("start_agent"));
export const restartAgent = () => agentCommand(() => invoke<AgentStatus>("restart_agent"));
export const stopAgent = () =>
  agentCommand(async () => {
    await invoke("stop_agent");
    return { state: "stopped" };
  });

export async function sendMessage(text: string): Promise<void> {
  const request = trimWhiteSpace(text);
  if (request === "") return;
  const sentAt = Date.now();
  appendChatEntry({ id: `user-${sentAt}`, role: "user", content: request, createdAt: sentAt });
  chatDraft.value = "";
  endAssistantAnswer();
  isSending.value = true;
  startAnswering();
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
    appendErrorEntry(asText(error));
    stopAnswering();
  } finally {
    isSending.value = false;
  }
}

// Stop: the agent is asked to drop the request it works on.
export async function cancelCurrentTask(): Promise<void> {
  stopAnswering();
  try {
    await invoke("cancel_current_task");
  } catch (error) {
    console.warn("cancel failed", error);
  }
}

// The text of the entry a request gets when the agent stops before answering it: the
// status's message, else how the status bar names the state. A restart passes through
// "starting", whose message names a start step rather than why the answer stopped.
function unansweredText({ state, message }: AgentStatus): string {
  return message && state !== "starting" ? message : statusBarLook(state).label;
}

// Whatever changes the status (an exit, a crash, a stop, a restart), a request the agent
// took and left unanswered gets an error entry, so the chat does not wait for good.
let lastState = agentStatus.peek().state;
effect(() => {
  const status = agentStatus.value;
  const leftRunning = lastState === "running" && status.state !== "running";
  lastState = status.state;
  untracked(() => {
    if (leftRunning && awaitsAnswer(currentChatLog())) appendErrorEntry(unansweredText(status));
  });
});
