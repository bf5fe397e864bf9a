// Whether the agent is working on the user's request. The agent's line protocol has no "answer
// done": a request counts as worked on from its sending until Stop, an error, the agent
// leaving the running state, or a quiet spell with no tool call open.
import { signal } from "@preact/signals";

export const QUIET_MS = 15_000;

export const agentWorking = signal(false);

let openTools = 0;
let quiet: ReturnType<typeof setTimeout> | undefined;

function rearm(): void {
  clearTimeout(quiet);
  quiet = openTools > 0 ? undefined : setTimeout(stopAnswering, QUIET_MS);
}

export function startAnswering(): void {
  openTools = 0;
  agentWorking.value = true;
  rearm();
}

export function stopAnswering(): void {
  clearTimeout(quiet);
  quiet = undefined;
  openTools = 0;
  agentWorking.value = false;
}

// Output of the agent: it is still at work.
export function noteAgentOutput(): void {
  if (agentWorking.value) rearm();
}

export function noteToolStart(): void {
  if (!agentWorking.value) return;
  openTools += 1;
  rearm();
}

export function noteToolEnd(): void {
  if (!agentWorking.value) return;
  openTools = Math.max(0, openTools - 1);
  rearm();
}
