import type { Signal } from "@preact/signals";

// Stores a polled answer only when it differs from the one held, so that a poll which finds
// nothing new draws nothing. Answers are plain JSON records from the native side.
export function holdAnswer<T>(held: Signal<T>, answer: T): void {
  if (JSON.stringify(held.value) !== JSON.stringify(answer)) held.value = answer;
}
