// The chat log, the draft and the send flag, with the agent events that write the log.
import { signal } from "@preact/signals";
import { asText } from "../logic/text";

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

export const chatLog = signal<ChatEntry[]>([]);
export const chatDraft = signal("");
export const isSending = signal(false);

// The assistant entry that partial responses extend; empty means the next one starts a new entry.
export let currentAssistantId = "";

export function endAssistantAnswer(): void {
  currentAssistantId = "";
}

export function appendChatEntry(entry: ChatEntry): void {
  chatLog.value = [...chatLog.value, entry];
}

export function appendErrorEntry(content: string): void {
  const now = Date.now();
  appendChatEntry({ id: `err-${now}`, role: "error", content, createdAt: now });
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

function toolName(event: HermesToolCallEvent): string | undefined {
  return event.name === undefined || event.name === null ? undefined : asText(event.name);
}

function toolStartText(event: HermesToolCallEvent): string {
  const args = event.arguments === undefined || event.arguments === null ? "" : JSON.stringify(event.arguments);
  return `→ ${toolName(event) ?? "tool"}(${args})`;
}

export function appendPartialResponse(payload: unknown): void {
  const content = (payload as HermesToolCallEvent | null)?.content;
  if (typeof content !== "string" || content === "") return;
  if (currentAssistantId === "") currentAssistantId = `asst-${Date.now()}`;
  appendAssistantDelta(currentAssistantId, content);
}

export function appendToolStart(payload: unknown): void {
  const event = (payload ?? {}) as HermesToolCallEvent;
  currentAssistantId = "";
  const now = Date.now();
  appendChatEntry({ id: `tool-${now}`, role: "tool", toolName: toolName(event), content: toolStartText(event), createdAt: now });
}

export function appendToolOutput(payload: unknown): void {
  const event = (payload ?? {}) as HermesToolCallEvent;
  const now = Date.now();
  appendChatEntry({ id: `tool-out-${now}`, role: "tool", toolName: toolName(event), content: asText(event.content), createdAt: now });
}

export function appendAgentError(payload: unknown): void {
  const event = (payload ?? {}) as HermesToolCallEvent;
  appendErrorEntry(asText(event.content ?? event.message ?? "Drel runtime error"));
}
