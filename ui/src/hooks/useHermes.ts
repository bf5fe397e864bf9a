import { useEffect } from "preact/hooks";
import { applyAgentStatus, loadAgentStatus } from "../state/agent";
import { noteAgentOutput, noteToolEnd, noteToolStart, stopAnswering } from "../state/answering";
import { appendAgentError, appendPartialResponse, appendToolOutput, appendToolStart, endAssistantAnswer } from "../state/chat";
import { useBridgeEvents } from "./useBridgeEvents";

// What each agent event does to the shared state, in the order the listeners are registered.
// Each also tells whether the agent is still working on the request.
const also =
  (effect: (payload: unknown) => void, note: () => void) =>
  (payload: unknown): void => {
    effect(payload);
    note();
  };

export const hermesEventEffects: [string, (payload: unknown) => void][] = [
  ["hermes://status", applyAgentStatus],
  ["hermes://response-partial", also(appendPartialResponse, noteAgentOutput)],
  ["hermes://tool-start", also(appendToolStart, noteToolStart)],
  ["hermes://tool-output", also(appendToolOutput, noteAgentOutput)],
  ["hermes://tool-end", also(endAssistantAnswer, noteToolEnd)],
  ["hermes://error", also(appendAgentError, stopAnswering)],
];

// Run once by App: subscribes to the agent's events and seeds the status.
export function useHermes(): void {
  useBridgeEvents(hermesEventEffects, (error) => console.error("useHermes subscribe failed", error));
  useEffect(() => void loadAgentStatus(), []);
}
