import { readableError } from "../logic/readableErrors";
import { canRestart, fixButtonFor, statusBarLook, type FixButton } from "../logic/agentLabels";
import { agentStatusForRuntime } from "../logic/readiness";
import { statusBarHint } from "../logic/shortcutHint";
import { vanishedWorkspaceText } from "../logic/workspace";
import { agentStatus, restartAgent, startAgent, stopAgent } from "../state/agent";
import { hermesRuntimeStatus } from "../state/runtime";
import { openSettings, settings } from "../state/settings";
import { shortcutState } from "../state/shortcut";
import { vanishedWorkspace } from "../state/workspace";
import { useExclusiveTask } from "./useExclusiveTask";
import "./StatusBar.css";

// Tools blocked because the approved folder has vanished are mended by setting another folder.
function fixFor(state: string): (FixButton & { title: string }) | null {
  const vanished = vanishedWorkspace.value;
  if (state === "mcp_error" && vanished !== null) return { label: "Set workspace", tab: "runtime", title: vanishedWorkspaceText(vanished) };
  const fix = fixButtonFor(state);
  return fix && { ...fix, title: "Open Settings to fix this" };
}

// The agent's status as the status bar shows it: a start that found no runtime no longer
// counts once a runtime that can start has been set.
const shownAgentStatus = () => agentStatusForRuntime(agentStatus.value, hermesRuntimeStatus.value);

function AgentControls() {
  const [busy, run] = useExclusiveTask();
  const { state } = shownAgentStatus();
  const transitioning = state === "starting" || busy;
  const running = state === "running";
  const fix = fixFor(state);
  const startOrStop = () => {
    if (transitioning) return;
    void run(running ? stopAgent : startAgent);
  };
  const restart = () => {
    if (transitioning) return;
    void run(restartAgent);
  };
  return (
    <span class="status-controls">
      <button type="button" disabled={transitioning} title={running ? "Stop Drel" : "Start Drel"} onClick={startOrStop}>
        {transitioning ? (running ? "Stopping..." : "Starting...") : running ? "Stop Drel" : "Start Drel"}
      </button>
      {canRestart(state) && (
        <button type="button" disabled={transitioning} title="Stop, then start Drel" onClick={restart}>
          {transitioning ? "Restarting..." : "Restart"}
        </button>
      )}
      {fix && (
        <button type="button" title={fix.title} onClick={() => openSettings(fix.tab)}>
          {fix.label}
        </button>
      )}
    </span>
  );
}

export function StatusBar() {
  const { state, message } = shownAgentStatus();
  const look = statusBarLook(state);
  const s = settings.value;
  const text = `Drel: ${look.label}` + (message ? ` - ${readableError(message)}` : "");
  return (
    <footer class="status-bar">
      <span class="status-left">
        <span class={`status-dot ${look.dot}${look.glow ? " glow" : ""}`} aria-hidden="true" />
        <span class="status-text" title={text}>
          {text}
        </span>
        {s.onboarded && <AgentControls />}
      </span>
      <span class="status-right">
        {`${s.aiConnectionLabel || s.provider} - ${s.aiConnectionModelAlias || s.model}\u00a0`}
        <span class="hotkey-hint">{statusBarHint(shortcutState.value, s.hotkey)}</span>
      </span>
    </footer>
  );
}
