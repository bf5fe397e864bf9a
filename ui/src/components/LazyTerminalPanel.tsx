import type { FunctionComponent } from "preact";
import { useEffect, useState } from "preact/hooks";
import { asText } from "../logic/text";
import { TerminalFrame } from "./TerminalFrame";

// The terminal widget is most of the page's code, and many users never open the terminal:
// its module loads when the panel is first shown, and stays loaded.
let loaded: FunctionComponent<{ hidden: boolean }> | null = null;

export function LazyTerminalPanel({ hidden }: { hidden: boolean }) {
  const [TerminalPanel, setTerminalPanel] = useState(() => loaded);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    if (TerminalPanel) return;
    let shown = true;
    import("./TerminalPanel").then(
      (module) => {
        loaded = module.TerminalPanel;
        if (shown) setTerminalPanel(() => module.TerminalPanel);
      },
      (error: unknown) => shown && setFailure(asText(error)),
    );
    return () => void (shown = false);
  }, [TerminalPanel]);
  if (TerminalPanel) return <TerminalPanel hidden={hidden} />;
  if (failure === null) return null;
  return (
    <TerminalFrame hidden={hidden}>
      <div class="panel-body">
        <div class="chat-message error">The terminal could not be loaded ({failure}). Restart Harlix Meshlo to try again.</div>
      </div>
    </TerminalFrame>
  );
}
