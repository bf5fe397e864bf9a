import { effect, type ReadonlySignal } from "@preact/signals";
import { useEffect, useState } from "preact/hooks";

// A signal's value, taken at most once a frame: a burst of writes (an answer streamed in
// thousands of pieces) costs one render and one layout per frame instead of one per write.
export function useFrameValue<T>(source: ReadonlySignal<T>): T {
  const [value, setValue] = useState(() => source.peek());
  useEffect(() => {
    let frame = 0;
    const stop = effect(() => {
      void source.value;
      if (frame === 0) frame = requestAnimationFrame(() => ((frame = 0), setValue(source.peek())));
    });
    return () => {
      stop();
      cancelAnimationFrame(frame);
    };
  }, [source]);
  return value;
}
