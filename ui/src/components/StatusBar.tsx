import { invoke } from "../bridge";
import { openSettings } from "../hooks/useSettings";
import { canRestart, fixButtonFor, statusBarLook } from "../logic/agentLabels";
import { asText } from "../logic/text";
import { agentStatus, type AgentStatus } from "../state/agent";
import { settings } from "../state/settings";
import { useExclusiveTask } from "./useExclusiveTask";
import "./StatusBar.css";

// Runs one agent command; a rejection becomes the error state with the bridge's text.
async function agentCommand(command: () => Promise<AgentStatus>): Promise<void> {
  try {
    agentStatus.value = await command();
  } catch (error) {
    agentStatus.value = { state: "error", message: asText(error) };
  }
}

const startAgent = () => invoke<AgentStatus>("start_agent");
const restartAgent = () => invoke<AgentStatus>("restart_agent");
async function stopAgent(): Promise<AgentStatus> {
  await invoke("stop_agent");
  return { state: "stopped" };
}

function AgentControls() {
  const [busy, run] = useExclusiveTask();
  const { state } = agentStatus.value;
  const transitioning = state === "starting" || busy;
  const running = state === "running";
  const fix = fixButtonFor(state);
  const startOrStop = () => {
    if (transitioning) return;
    void run(() => agentCommand(running ? stopAgent : startAgent));
  };
  const restart = () => {
    if (transitioning) return;
    void run(() => agentCommand(restartAgent));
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
        <button type="button" title="Open Settings to fix this" onClick={() => openSettings(fix.tab)}>
          {fix.label}
        </button>
      )}
    </span>
  );
}

export function StatusBar() {
  const { state, message } = agentStatus.value;
  const look = statusBarLook(state);
  const s = settings.value;
  const text = `Drel: ${look.label}` + (message ? ` - ${message}` : "");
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
        <span class="hotkey-hint">{`${s.hotkey} toggles overlay`}</span>
      </span>
    </footer>
  );
}
