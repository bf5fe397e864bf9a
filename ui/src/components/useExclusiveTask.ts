import { useCallback, useRef, useState } from "preact/hooks";

// One task at a time: `run` does nothing while the previous task still runs, even before a
// render has disabled the control that started it. `busy` holds while one runs, unless it was
// run `quiet` (a task in the background that shows nothing while it runs).
export function useExclusiveTask(): [busy: boolean, run: (task: () => Promise<void>, quiet?: boolean) => Promise<void>] {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = useCallback(async (task: () => Promise<void>, quiet = false) => {
    if (running.current) return;
    running.current = true;
    if (!quiet) setBusy(true);
    try {
      await task();
    } finally {
      running.current = false;
      if (!quiet) setBusy(false);
    }
  }, []);
  return [busy, run];
}
