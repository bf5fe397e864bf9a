// The chat log, the draft and the send flag, with the agent events that write the log.
import { signal } from "@preact/signals";
import { maskSecrets } from "../logic/maskSecrets";
import { readableError } from "../logic/readableErrors";
import { asText, trimWhiteSpace } from "../logic/text";
import type { ChatEntry } from "../types/chat";
import { openPanel } from "./panels";

export type { ChatEntry, ChatRole } from "../types/chat";

// The payload of the agent's interface events: every member is optional and of any JSON type.
export interface HermesToolCallEvent {
  content?: unknown;
  name?: unknown;
  arguments?: unknown;
  message?: unknown;
  [key: string]: unknown;
}

// The log keeps this many error entries; older ones are dropped and counted.
export const MAX_ERROR_ENTRIES = 50;

export const chatLog = signal<ChatEntry[]>([]);
export const chatDraft = signal("");
export const isSending = signal(false);
// How many error entries were dropped from the log to keep it to MAX_ERROR_ENTRIES of them.
export const droppedErrorCount = signal(0);

// The assistant entry that partial responses extend; empty means the next one starts a new entry.
export let currentAssistantId = "";

export function endAssistantAnswer(): void {
  currentAssistantId = "";
}

// Partial responses gathered since the last frame: a streamed answer writes the log once a
// frame, not once per piece.
let pending: { id: string; text: string } | null = null;
let frameRequested = false;

function applyDelta(id: string, content: string): void {
  const log = chatLog.value;
  const last = log[log.length - 1];
  if (last && last.role === "assistant" && last.id === id) {
    const next = log.slice();
    next[next.length - 1] = { ...last, content: last.content + content };
    chatLog.value = next;
  } else {
    chatLog.value = [...log, { id, role: "assistant", content, createdAt: Date.now() }];
  }
}

// Writes the gathered partial responses into the log now.
export function flushAssistantDeltas(): void {
  if (!pending) return;
  const { id, text } = pending;
  pending = null;
  applyDelta(id, text);
}

// The log with every partial response received so far in it.
export function currentChatLog(): ChatEntry[] {
  flushAssistantDeltas();
  return chatLog.value;
}

export function appendChatEntry(entry: ChatEntry): void {
  const log = currentChatLog();
  if (entry.role === "error" && errorCount(log) >= MAX_ERROR_ENTRIES) {
    const oldest = log.findIndex((e) => e.role === "error");
    chatLog.value = [...log.slice(0, oldest), ...log.slice(oldest + 1), entry];
    droppedErrorCount.value += 1;
  } else {
    chatLog.value = [...log, entry];
  }
}

function errorCount(log: readonly ChatEntry[]): number {
  let count = 0;
  for (const entry of log) if (entry.role === "error") count++;
  return count;
}

export function appendErrorEntry(content: string): void {
  const now = Date.now();
  appendChatEntry({ id: `err-${now}`, role: "error", content: readableError(content), createdAt: now });
}

// Extends the last entry when it is this assistant answer, else starts a new assistant
// entry. The log takes the text at the next frame, or sooner when anything reads it through
// `currentChatLog` or adds an entry.
export function appendAssistantDelta(id: string, content: string): void {
  if (pending && pending.id !== id) flushAssistantDeltas();
  if (pending) pending.text += content;
  else pending = { id, text: content };
  if (frameRequested) return;
  frameRequested = true;
  requestAnimationFrame(() => {
    frameRequested = false;
    flushAssistantDeltas();
  });
}

function toolName(event: HermesToolCallEvent): string | undefined {
  return event.name === undefined || event.name === null ? undefined : asText(event.name);
}

function toolStartText(event: HermesToolCallEvent): string {
  const args = event.arguments === undefined || event.arguments === null ? "" : JSON.stringify(event.arguments);
  return `→ ${toolName(event) ?? "tool"}(${maskSecrets(args)})`;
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
  appendChatEntry({
    id: `tool-out-${now}`,
    role: "tool",
    toolName: toolName(event),
    content: maskSecrets(asText(event.content)),
    createdAt: now,
  });
}

export function appendAgentError(payload: unknown): void {
  const event = (payload ?? {}) as HermesToolCallEvent;
  appendErrorEntry(asText(event.content ?? event.message ?? "Drel runtime error"));
}

// A request the page offers ("Ask Drel to …"): the chat is shown with the request in its
// draft and the focus there. What the user had typed stays, below the request.
export function askDrel(request: string): void {
  const typed = chatDraft.value;
  if (!typed.includes(request)) chatDraft.value = trimWhiteSpace(typed) === "" ? request : `${request}\n\n${typed}`;
  openPanel("chat");
}
