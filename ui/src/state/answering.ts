// Whether the agent is working on the user's request. The agent's line protocol has no "answer
// done": a request counts as worked on from its sending until Stop, an error, the agent
// leaving the running state, or a quiet spell with no tool call open.
import { signal } from "@preact/signals";

export const QUIET_MS = 15_000;

export const agentWorking = signal(false);

let openTools = 0;
let quiet: ReturnType<typeof setTimeout> | undefined;
let lastSignAt = 0;

// A streamed answer is a sign of work per piece: it moves the end of the quiet spell on, and
// the one timer, when it fires early, waits out the rest (a timer set anew per piece cost the
// page more than the piece itself).
function rearm(): void {
  lastSignAt = performance.now();
  if (openTools > 0) {
    clearTimeout(quiet);
    quiet = undefined;
  } else {
    quiet ??= setTimeout(endIfQuiet, QUIET_MS);
  }
}

function endIfQuiet(): void {
  const left = lastSignAt + QUIET_MS - performance.now();
  if (left > 0) quiet = setTimeout(endIfQuiet, left);
  else stopAnswering();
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
