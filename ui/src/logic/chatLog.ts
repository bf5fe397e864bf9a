// Questions about the chat log that the agent's state changes depend on.
import type { ChatEntry } from "../types/chat";

// True when the user's last request has neither an answer nor an error after it yet.
// Tool entries show the agent at work, not an answer.
export function awaitsAnswer(log: readonly ChatEntry[]): boolean {
  for (let i = log.length - 1; i >= 0; i--) {
    const { role } = log[i];
    if (role === "user") return true;
    if (role === "assistant" || role === "error") return false;
  }
  return false;
}
