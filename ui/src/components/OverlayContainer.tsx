import { chatPanel, filesPanel, terminalPanel, terminalSessionKept } from "../state/panels";
import { ChatPanel } from "./ChatPanel";
import { FileTreePanel } from "./FileTreePanel";
import { LazyTerminalPanel } from "./LazyTerminalPanel";
import { MissionControl } from "./MissionControl";
import { ProjectSyncPanel } from "./ProjectSyncPanel";

// Later panels are drawn above earlier ones of the same level, so the order matters.
export function OverlayContainer() {
  const terminalShown = terminalPanel.value.visible;
  if (terminalShown && !terminalSessionKept.peek()) terminalSessionKept.value = true;
  return (
    <>
      <div class="overlay-centre">
        <MissionControl />
        <ProjectSyncPanel />
      </div>
      {chatPanel.value.visible && <ChatPanel />}
      {(terminalShown || terminalSessionKept.value) && <LazyTerminalPanel hidden={!terminalShown} />}
      {filesPanel.value.visible && <FileTreePanel />}
    </>
  );
}
