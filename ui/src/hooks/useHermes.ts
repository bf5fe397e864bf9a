import { useEffect } from "preact/hooks";
import { applyAgentStatus, loadAgentStatus } from "../state/agent";
import { appendAgentError, appendPartialResponse, appendToolOutput, appendToolStart, endAssistantAnswer } from "../state/chat";
import { useBridgeEvents } from "./useBridgeEvents";

// What each agent event does to the shared state, in the order the listeners are registered.
export const hermesEventEffects: [string, (payload: unknown) => void][] = [
  ["hermes://status", applyAgentStatus],
  ["hermes://response-partial", appendPartialResponse],
  ["hermes://tool-start", appendToolStart],
  ["hermes://tool-output", appendToolOutput],
  ["hermes://tool-end", endAssistantAnswer],
  ["hermes://error", appendAgentError],
];

// Run once by App: subscribes to the agent's events and seeds the status.
export function useHermes(): void {
  useBridgeEvents(hermesEventEffects, (error) => console.error("useHermes subscribe failed", error));
  useEffect(() => void loadAgentStatus(), []);
}
