import type { AgentStatus } from "../types/agent";
import type { AiConnectionStatus, McpReadiness } from "../types/connection";
import type { Settings } from "../types/settings";
import { trimWhiteSpace } from "./text";

export const MAX_PREVIEW_CHARS = 4000;
export const MAX_TERMINAL_CHARS = 3000;

export type RequestAction = "continue_building" | "fix_current_error" | "build_project" | "analyze_project" | "chat";

export interface HermesContextInput {
  userMessage: string;
  settings: Settings;
  agentStatus: AgentStatus;
  approvedWorkspaceRoot: string;
  selectedPath?: string | null;
  selectedFilePreview?: string | null;
  recentTerminalOutput?: string | null;
  mcpReadiness: McpReadiness[];
  aiConnectionStatus?: AiConnectionStatus | null;
  appMode: string;
  currentAction?: string | null;
}

const NOT_APPROVED = "(not approved)";

function projectName(workspace: string): string {
  if (workspace === NOT_APPROVED) return "(unknown)";
  const stripped = workspace.replace(/[/\\]+$/, "");
  return stripped.slice(Math.max(stripped.lastIndexOf("/"), stripped.lastIndexOf("\\")) + 1);
}

function readinessLines(items: McpReadiness[]): string {
  if (items.length === 0) return "- readiness not checked";
  return items.map((item) => `- ${item.id}: ${item.status}` + (item.reasons.length ? `: ${item.reasons.join("; ")}` : "")).join("\n");
}

// Keeps the end of a long text and says so.
function lastChars(text: string, limit: number): string {
  if (text.length <= limit) return text;
  return `${text.slice(text.length - limit)}\n[truncated to last ${limit} characters]`;
}

// The first value that is neither absent nor null; an empty text counts as present.
function firstPresent(...values: (string | null | undefined)[]): string {
  for (const value of values) if (value !== undefined && value !== null) return value;
  return "(missing)";
}

function orNone(value: string | null | undefined): string {
  return value ? value : "(none)";
}

export function buildHermesContextMessage(input: HermesContextInput): string {
  const workspace = input.approvedWorkspaceRoot || NOT_APPROVED;
  const status = input.aiConnectionStatus ?? null;
  const { state, message } = input.agentStatus;
  const lines = [
    "You are Drel, the Harlix assistant persona, running through the Harlix Agent runtime inside Meshlo Desktop V2.",
    "Use the approved local workspace and MCP tools. Do not assume access outside the approved workspace.",
    "",
    "Safe local context:",
    `- workspaceRoot: ${workspace}`,
    `- projectName: ${projectName(workspace)}`,
    `- selectedPath: ${orNone(input.selectedPath)}`,
    `- appMode: ${input.appMode}`,
    `- currentAction: ${orNone(input.currentAction)}`,
    `- drelRuntimeStatus: ${state}` + (message ? ` (${message})` : ""),
    `- aiConnectionMode: ${firstPresent(status?.mode, input.settings.aiConnectionMode)}`,
    `- aiConnectionProvider: ${firstPresent(status?.provider, input.settings.aiConnectionProvider, input.settings.provider)}`,
    `- modelOrAlias: ${firstPresent(status?.modelAlias, status?.model, input.settings.aiConnectionModelAlias, input.settings.model)}`,
    "",
    "MCP readiness:",
    readinessLines(input.mcpReadiness),
  ];
  if (input.selectedFilePreview) {
    lines.push("", "Selected file preview:", lastChars(input.selectedFilePreview, MAX_PREVIEW_CHARS));
  }
  if (input.recentTerminalOutput) {
    lines.push("", "Recent terminal output:", lastChars(input.recentTerminalOutput, MAX_TERMINAL_CHARS));
  }
  lines.push("", "User request:", trimWhiteSpace(input.userMessage));
  return lines.join("\n");
}

const ACTION_RULES: [string[], RequestAction][] = [
  [["continue"], "continue_building"],
  [["fix", "error"], "fix_current_error"],
  [["build", "create"], "build_project"],
  [["analyze", "review"], "analyze_project"],
];

// Only the ASCII letters are lower-cased, as everywhere a keyword is compared.
function asciiLower(text: string): string {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

export function inferAction(text: string): RequestAction {
  const lower = asciiLower(text);
  for (const [parts, action] of ACTION_RULES) if (parts.some((part) => lower.includes(part))) return action;
  return "chat";
}
