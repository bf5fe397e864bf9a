import { chatPanel, filesPanel, terminalPanel } from "../state/panels";
import { ChatPanel } from "./ChatPanel";
import { FileTreePanel } from "./FileTreePanel";
import { LazyTerminalPanel } from "./LazyTerminalPanel";
import { MissionControl } from "./MissionControl";
import { ProjectSyncPanel } from "./ProjectSyncPanel";

// Later panels are drawn above earlier ones of the same level, so the order matters.
export function OverlayContainer() {
  return (
    <>
      <div class="overlay-centre">
        <MissionControl />
        <ProjectSyncPanel />
      </div>
      {chatPanel.value.visible && <ChatPanel />}
      {terminalPanel.value.visible && <LazyTerminalPanel />}
      {filesPanel.value.visible && <FileTreePanel />}
    </>
  );
}
