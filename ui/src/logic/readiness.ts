// The readiness model behind mission control: the settings, the agent status and the polled
// answers become one snapshot, and the snapshot one title with the next step to take.
import type { AgentStatus } from "../types/agent";
import type { AiConnectionStatus, HarlixApiConnectionStatus, McpReadiness } from "../types/connection";
import type { HermesRuntimeStatus } from "../types/runtime";
import type { Settings } from "../types/settings";
import { trimWhiteSpace } from "./text";

export type SetupState =
  | "setup_incomplete"
  | "workspace_missing"
  | "workspace_ready"
  | "provider_missing"
  | "api_key_missing"
  | "ai_connection_missing"
  | "mcp_blocked"
  | "mcp_ready"
  | "hermes_missing_binary"
  | "hermes_missing_key"
  | "hermes_config_error"
  | "hermes_mcp_error"
  | "hermes_ready";

export type McpState = "blocked" | "ready" | "unknown";

export interface McpSummary {
  state: McpState;
  blockers: string[];
}

export interface ReadinessSnapshot {
  setup: SetupState;
  workspace: "missing" | "ready";
  provider: "missing" | "ready";
  aiConnection: "missing" | "ready" | "unavailable_acknowledged";
  apiConnection: "missing" | "ready" | "unknown";
  apiKey: "missing" | "ready" | "not_required";
  mcp: McpState;
  hermes: AgentStatus;
  blockers: string[];
}

export type NextAction =
  "complete_setup" | "set_workspace" | "choose_ai_connection" | "set_api_key" | "fix_mcp" | "start_hermes" | "ask_analyze";

export interface MissionControlState {
  title: string;
  nextAction: NextAction;
  nextActionLabel: string;
  summary: string;
}

export interface ReadinessInput {
  settings: Pick<Settings, "provider" | "onboarded" | "aiConnectionMode">;
  agentStatus: AgentStatus;
  // Empty when no folder is approved.
  approvedWorkspaceRoot: string;
  keyStored: boolean;
  aiStatus?: AiConnectionStatus | null;
  apiStatus?: HarlixApiConnectionStatus | null;
  mcpReadiness: McpReadiness[];
}

// A start that found no runtime is out of date once the runtime status says one can start:
// the agent is then merely stopped.
export function agentStatusForRuntime(agent: AgentStatus, runtime: HermesRuntimeStatus | null): AgentStatus {
  return agent.state === "missing_binary" && runtime?.canStart === true ? { state: "stopped" } : agent;
}

export function providerRequiresApiKey(provider: string): boolean {
  return trimWhiteSpace(provider).toLowerCase() !== "local";
}

export function summarizeMcp(items: McpReadiness[]): McpSummary {
  if (items.length === 0) return { state: "unknown", blockers: [] };
  const blockers = items
    .filter((item) => item.status !== "ready")
    .flatMap((item) => (item.reasons.length > 0 ? item.reasons.map((reason) => `${item.id}: ${reason}`) : [`${item.id}: ${item.status}`]));
  return blockers.length > 0 ? { state: "blocked", blockers } : { state: "ready", blockers: [] };
}

// The facts every rule below is written in.
function readinessFacts(input: ReadinessInput) {
  const { settings, aiStatus, apiStatus } = input;
  const provider = trimWhiteSpace(settings.provider);
  const keyRequired = providerRequiresApiKey(provider);
  const keyFromStore = !keyRequired || input.keyStored;
  return {
    onboarded: settings.onboarded,
    workspaceReady: input.approvedWorkspaceRoot !== "",
    providerReady: provider !== "",
    keyRequired,
    aiReady: aiStatus ? aiStatus.ready === true : keyFromStore,
    aiAcknowledged: aiStatus?.acknowledgedUnavailable === true,
    // Unknown (undefined) until the health check has answered.
    apiReachable: apiStatus ? apiStatus.reachable === true : undefined,
    keyReady: aiStatus ? aiStatus.hasRequiredSecret === true || !aiStatus.secretName : keyFromStore,
    byok: settings.aiConnectionMode === "byok",
    mcp: summarizeMcp(input.mcpReadiness),
    agentState: input.agentStatus.state,
  };
}

type Facts = ReturnType<typeof readinessFacts>;

function blockersOf(f: Facts, input: ReadinessInput): string[] {
  const rules: [boolean, () => string][] = [
    [!f.onboarded, () => "Setup is not complete."],
    [!f.workspaceReady, () => "No approved workspace folder."],
    [!f.providerReady, () => "No AI connection selected."],
    [!f.aiReady && !f.aiAcknowledged, () => input.aiStatus?.userFacingMessage || "Drel needs an AI connection."],
    [f.apiReachable === false, () => input.apiStatus?.userFacingMessage || "Harlix API is unreachable."],
    [!f.keyReady && f.byok, () => "No provider key is saved."],
  ];
  return [...rules.filter(([holds]) => holds).map(([, text]) => text()), ...f.mcp.blockers];
}

function setupStateOf(f: Facts): SetupState {
  const rules: [boolean, SetupState][] = [
    [!f.onboarded, "setup_incomplete"],
    [!f.workspaceReady, "workspace_missing"],
    [!f.providerReady, "provider_missing"],
    [!f.aiReady && !f.aiAcknowledged, "ai_connection_missing"],
    [f.apiReachable === false, "ai_connection_missing"],
    [!f.keyReady && f.byok, "api_key_missing"],
    [f.mcp.state === "blocked", "mcp_blocked"],
    [f.agentState === "missing_binary", "hermes_missing_binary"],
    [f.agentState === "missing_key", "hermes_missing_key"],
    [f.agentState === "config_error", "hermes_config_error"],
    [f.agentState === "mcp_error", "hermes_mcp_error"],
    [f.agentState === "running", "hermes_ready"],
    [f.mcp.state === "ready", "mcp_ready"],
  ];
  return rules.find(([holds]) => holds)?.[1] ?? "workspace_ready";
}

export function resolveReadinessSnapshot(input: ReadinessInput): ReadinessSnapshot {
  const f = readinessFacts(input);
  return {
    setup: setupStateOf(f),
    workspace: f.workspaceReady ? "ready" : "missing",
    provider: f.providerReady ? "ready" : "missing",
    aiConnection: f.aiReady ? "ready" : f.aiAcknowledged ? "unavailable_acknowledged" : "missing",
    apiConnection: f.apiReachable === undefined ? "unknown" : f.apiReachable ? "ready" : "missing",
    apiKey: !f.keyRequired ? "not_required" : f.keyReady ? "ready" : "missing",
    mcp: f.mcp.state,
    hermes: input.agentStatus,
    blockers: blockersOf(f, input),
  };
}

interface MissionRule {
  when: (snapshot: ReadinessSnapshot) => boolean;
  title: string;
  nextAction: NextAction;
  nextActionLabel: string;
  summary: string;
  // When set, the summary is the first blocker and `summary` stands in for none.
  summaryFromBlockers?: true;
}

const MISSION_RULES: MissionRule[] = [
  {
    when: (s) => s.setup === "setup_incomplete",
    title: "Setup incomplete",
    nextAction: "complete_setup",
    nextActionLabel: "Complete setup",
    summary: "Meshlo needs a workspace, AI connection, and tool config before Drel can work locally.",
  },
  {
    when: (s) => s.workspace === "missing",
    title: "Workspace missing",
    nextAction: "set_workspace",
    nextActionLabel: "Set workspace",
    summary: "Drel will not receive filesystem access until you approve a workspace folder.",
  },
  {
    when: (s) => s.aiConnection === "missing",
    title: "Drel needs an AI connection",
    nextAction: "choose_ai_connection",
    nextActionLabel: "Choose AI connection",
    summary: "Choose how Drel thinks before starting the Harlix Agent.",
    summaryFromBlockers: true,
  },
  {
    when: (s) => s.apiKey === "missing",
    title: "Provider key missing",
    nextAction: "set_api_key",
    nextActionLabel: "Add provider key",
    summary: "Drel could not start because no AI connection key is saved.",
  },
  {
    when: (s) => s.mcp === "blocked" || s.hermes.state === "mcp_error",
    title: "Drel tools need setup",
    nextAction: "fix_mcp",
    nextActionLabel: "Fix MCP setup",
    summary: "One or more enabled MCP servers are not ready.",
    summaryFromBlockers: true,
  },
  {
    when: (s) => s.hermes.state === "missing_binary",
    title: "Harlix Agent runtime missing",
    nextAction: "start_hermes",
    nextActionLabel: "Set up runtime",
    summary: "Harlix Agent runtime is not installed. Install it or choose an existing runtime.",
  },
  {
    when: (s) => s.hermes.state !== "running",
    title: "Drel is stopped",
    nextAction: "start_hermes",
    nextActionLabel: "Start Drel",
    summary: "Workspace and setup are ready. Start Drel to work on this machine.",
  },
  {
    when: () => true,
    title: "Drel is ready",
    nextAction: "ask_analyze",
    nextActionLabel: "Ask Drel to analyze this project",
    summary: "Drel can use the approved workspace and enabled tools.",
  },
];

export function resolveMissionControl(snapshot: ReadinessSnapshot): MissionControlState {
  const rule = MISSION_RULES.find((r) => r.when(snapshot))!;
  const summary = rule.summaryFromBlockers ? (snapshot.blockers[0] ?? rule.summary) : rule.summary;
  return { title: rule.title, nextAction: rule.nextAction, nextActionLabel: rule.nextActionLabel, summary };
}
