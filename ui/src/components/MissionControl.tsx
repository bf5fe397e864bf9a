import { useEffect } from "preact/hooks";
import { agentTileLabel } from "../logic/agentLabels";
import { aiConnectionTile, harlixApiTile } from "../logic/connectionLabels";
import { readableError } from "../logic/readableErrors";
import {
  agentStatusForRuntime,
  resolveMissionControl,
  resolveReadinessSnapshot,
  type NextAction,
  type ReadinessSnapshot,
} from "../logic/readiness";
import { runtimeBannerCopy, runtimeDetail, runtimeLabel, runtimeSetupAction } from "../logic/runtimeActions";
import { vanishedWorkspaceText } from "../logic/workspace";
import { agentStatus, startAgent } from "../state/agent";
import { askDrel } from "../state/chat";
import {
  aiConnectionStatus,
  harlixApiConnectionStatus,
  mcpReadinessStatus,
  pollMissionStatus,
  pollWhileShown,
  providerApiKeyStored,
} from "../state/mission";
import { openPanel } from "../state/panels";
import { hermesRuntimeStatus, runRuntimeOperation, type RuntimeOperation } from "../state/runtime";
import type { HermesRuntimeStatus } from "../types/runtime";
import { openSettings, settings } from "../state/settings";
import { approvedWorkspaceRoot, recentTerminalOutput, selectedPath, vanishedWorkspace } from "../state/workspace";
import { StatusTile } from "./StatusTile";
import { useExclusiveTask } from "./useExclusiveTask";
import "./MissionControl.css";

// The agent project's documentation site: a build setting beside the API base.
export const DOCS_BASE: string = import.meta.env.VITE_MESHLO_DOCS_BASE;
const QUICKSTART_URL = `${DOCS_BASE}/docs/getting-started/quickstart`;

function runNextAction(action: NextAction): void {
  switch (action) {
    case "set_workspace":
      // A folder that has vanished is replaced where the folder is set.
      return openSettings(vanishedWorkspace.value === null ? "provider" : "runtime");
    case "complete_setup":
    case "choose_ai_connection":
    case "set_api_key":
      return openSettings("provider");
    case "fix_mcp":
      return openSettings("mcp");
    case "start_hermes":
      void startAgent();
      return;
    case "ask_analyze":
      askDrel("Analyze this project and tell me the highest-value next fix.");
  }
}

function present(text: string | undefined): text is string {
  return text !== undefined && text !== "";
}

function StatusTiles({ snapshot, vanished }: { snapshot: ReadinessSnapshot; vanished: string | null }) {
  const { state, message } = snapshot.hermes;
  const runtime = hermesRuntimeStatus.value;
  const readiness = mcpReadinessStatus.value;
  const readyTools = readiness.filter((item) => item.status === "ready").length;
  const aiTile = aiConnectionTile(aiConnectionStatus.value);
  const apiTile = harlixApiTile(harlixApiConnectionStatus.value);
  return (
    <div class="mission-tiles">
      <StatusTile label="Drel" value={agentTileLabel(state)} detail={message ? readableError(message) : "Real runtime status"} />
      <StatusTile label="Agent runtime" value={runtimeLabel(runtime)} detail={runtimeDetail(runtime)} />
      <StatusTile
        label="Workspace"
        value={snapshot.workspace}
        detail={approvedWorkspaceRoot.value || (vanished !== null ? vanishedWorkspaceText(vanished) : "No approved folder")}
      />
      <StatusTile label="AI connection" value={aiTile.value} detail={aiTile.detail} />
      <StatusTile label="Harlix API" value={apiTile.value} detail={apiTile.detail} />
      <StatusTile label="Tools" value={snapshot.mcp} detail={`${readyTools} ready, ${readiness.length - readyTools} blocked`} />
    </div>
  );
}

function RuntimeBanner({ status }: { status: HermesRuntimeStatus }) {
  return (
    <div class={`runtime-banner ${status.canStart ? "can-start" : "cannot-start"}`}>
      <strong>{runtimeBannerCopy(status)}</strong>
      {present(status.lastError) && <span>{status.lastError}</span>}
      {present(status.hermesUpdateCheck) && <span>{status.hermesUpdateCheck}</span>}
      {present(status.resolvedPath) && <code>{status.resolvedPath}</code>}
    </div>
  );
}

export function MissionControl() {
  const [refreshing, runPoll] = useExclusiveTask();
  const [runtimeBusy, runRuntime] = useExclusiveTask();

  // A tick that comes while the previous poll still runs is skipped. The first poll says
  // "Checking..." (nothing is known yet), as a recheck does; a later tick says nothing while it
  // runs, so that one which finds nothing new draws nothing (each frame of the full-screen
  // overlay is composited again in software, whatever changed).
  useEffect(() => {
    let polled = false;
    return pollWhileShown(() => {
      void runPoll(pollMissionStatus, polled);
      polled = true;
    });
  }, []);

  const runtime = hermesRuntimeStatus.value;
  const snapshot = resolveReadinessSnapshot({
    settings: settings.value,
    agentStatus: agentStatusForRuntime(agentStatus.value, runtime),
    approvedWorkspaceRoot: approvedWorkspaceRoot.value,
    keyStored: providerApiKeyStored.value,
    aiStatus: aiConnectionStatus.value,
    apiStatus: harlixApiConnectionStatus.value,
    mcpReadiness: mcpReadinessStatus.value,
  });
  const vanished = vanishedWorkspace.value;
  const resolved = resolveMissionControl(snapshot);
  const mission =
    vanished !== null && resolved.nextAction === "set_workspace" ? { ...resolved, summary: vanishedWorkspaceText(vanished) } : resolved;
  const setup = runtimeSetupAction(runtime, runtimeBusy);
  const runtimeOperation = (operation: RuntimeOperation) => () => void runRuntime(() => runRuntimeOperation(operation));
  const selected = selectedPath.value;

  return (
    <section class="mission-control" aria-label="Mission Control">
      <header class="mission-head">
        <div class="mission-text">
          <span class="mission-caption">Mission Control</span>
          <h2 class="mission-title">{mission.title}</h2>
          <p class="mission-summary" title={mission.summary}>
            {mission.summary}
          </p>
        </div>
        <button class="primary mission-next" type="button" onClick={() => runNextAction(mission.nextAction)}>
          {mission.nextActionLabel}
        </button>
      </header>
      <StatusTiles snapshot={snapshot} vanished={vanished} />
      {runtime && <RuntimeBanner status={runtime} />}
      <div class="mission-actions">
        {setup && (
          <button
            type="button"
            disabled={setup.disabled}
            title={setup.title}
            onClick={setup.kind === "install" ? runtimeOperation("install") : () => openSettings("runtime")}
          >
            {setup.label}
          </button>
        )}
        {runtime?.updateAvailable && (
          <button type="button" disabled={runtimeBusy} onClick={runtimeOperation("install")}>
            {runtimeBusy ? "Updating..." : "Update runtime"}
          </button>
        )}
        <button type="button" disabled={runtimeBusy} onClick={runtimeOperation("check")}>
          {runtimeBusy ? "Checking..." : "Check runtime updates"}
        </button>
        <button type="button" onClick={() => openSettings("provider")}>
          Choose AI connection
        </button>
        <button type="button" onClick={() => window.open(QUICKSTART_URL, "_blank", "noopener,noreferrer")}>
          Open setup docs
        </button>
        {runtime?.rollbackAvailable && (
          <button type="button" disabled={runtimeBusy} onClick={runtimeOperation("rollback")}>
            Roll back runtime
          </button>
        )}
        <button type="button" onClick={() => openPanel("chat")}>
          Open chat
        </button>
        <button type="button" onClick={() => openPanel("files")}>
          Open files
        </button>
        <button type="button" onClick={() => openPanel("terminal")}>
          Open terminal
        </button>
        <button type="button" onClick={() => askDrel("Fix the current error in this workspace.")}>
          Ask Drel to fix the current error
        </button>
        <button type="button" disabled={refreshing} onClick={() => void runPoll(pollMissionStatus)}>
          {refreshing ? "Checking..." : "Recheck"}
        </button>
      </div>
      <footer class="mission-foot">
        <span class="mission-selected" title={selected ?? undefined}>
          Selected: {selected || "none"}
        </span>
        <span>Terminal context: {recentTerminalOutput.value ? "available" : "none"}</span>
      </footer>
    </section>
  );
}
