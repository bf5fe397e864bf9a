import { useCallback, useRef, useState } from "preact/hooks";

// One task at a time: `run` does nothing while the previous task still runs, even before a
// render has disabled the control that started it. `busy` holds while one runs.
export function useExclusiveTask(): [busy: boolean, run: (task: () => Promise<void>) => Promise<void>] {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = useCallback(async (task: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await task();
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return [busy, run];
}
