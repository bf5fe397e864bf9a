import type { HermesActions } from "../hooks/useHermes";
import { chatPanel, filesPanel, terminalPanel } from "../state/panels";
import { ChatPanel } from "./ChatPanel";
import { FileTreePanel } from "./FileTreePanel";
import { MissionControl } from "./MissionControl";
import { ProjectSyncPanel } from "./ProjectSyncPanel";
import { TerminalPanel } from "./TerminalPanel";

// Later panels are drawn above earlier ones of the same level, so the order matters.
export function OverlayContainer({ actions }: { actions: HermesActions }) {
  return (
    <>
      <MissionControl actions={actions} />
      <ProjectSyncPanel />
      {chatPanel.value.visible && <ChatPanel actions={actions} />}
      {terminalPanel.value.visible && <TerminalPanel />}
      {filesPanel.value.visible && <FileTreePanel />}
    </>
  );
}
