// The tasks of a screen's model (the settings dialog, the setup wizard): a failure is the
// screen's to show, as the native side's text, and the one who started the task sees none.
import { batch, signal, type ReadonlySignal } from "@preact/signals";
import { asText } from "../logic/text";

// Gets the rejection's text and the rejection itself; what it writes is drawn in one render.
export type ShowFailure = (text: string, failure: unknown) => void;

export async function runShowingFailure(task: () => Promise<void>, show: ShowFailure): Promise<void> {
  try {
    await task();
  } catch (failure) {
    batch(() => show(asText(failure), failure));
  }
}

export interface ExclusiveTask {
  // True while a task runs.
  busy: ReadonlySignal<boolean>;
  run(task: () => Promise<void>): Promise<void>;
}

// One task at a time: `run` does nothing while the previous task still runs, even before a
// render has disabled the control that started it.
export function exclusiveTask(show: ShowFailure): ExclusiveTask {
  const busy = signal(false);
  return {
    busy,
    async run(task) {
      if (busy.peek()) return;
      busy.value = true;
      try {
        await runShowingFailure(task, show);
      } finally {
        busy.value = false;
      }
    },
  };
}
