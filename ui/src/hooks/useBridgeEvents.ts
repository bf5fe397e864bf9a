import { useEffect } from "preact/hooks";
import { listenInOrder, type EventHandlers } from "../bridge";

// Listens to native events for as long as the component stays, registering them in the
// order given. When the event names change (a session's events carry its id), the listeners
// of the old names are removed and the new ones registered. A failed registration goes to
// `onFailure`.
export function useBridgeEvents(handlers: EventHandlers, onFailure: (error: unknown) => void): void {
  const names = handlers.map(([event]) => event).join("\n");
  useEffect(() => {
    let removed = false;
    const kept = listenInOrder(handlers, () => removed, onFailure);
    return () => {
      removed = true;
      void kept.then((unlistens) => unlistens.forEach((unlisten) => void unlisten().catch(() => undefined)));
    };
  }, [names]);
}
