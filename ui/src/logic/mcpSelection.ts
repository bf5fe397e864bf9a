// The tool-server catalogue as the wizard and the settings dialog show it: which servers are
// enabled (the native side's rule), the secrets they need, and what a readiness says.
import type { McpReadiness } from "../types/connection";

export interface McpServerSpec {
  id: string;
  label: string;
  category: string;
  transport: { type: string };
  risk: string;
  scope: string;
  defaultEnabled: boolean;
  // The native record leaves the key out when the list is empty.
  requiredSecrets?: string[];
}

// The chosen ids when there are any, else the default-enabled entries in catalogue order.
export function enabledServerIds(catalog: McpServerSpec[], chosen: string[]): string[] {
  if (chosen.length > 0) return chosen;
  return catalog.filter((entry) => entry.defaultEnabled).map((entry) => entry.id);
}

// The wizard's selection: the chosen ids when there are any, else the default-enabled entries
// less those the readiness reports as not ready, so that a first Finish can succeed; the user
// ticks those once they have what they need. An entry the check did not answer for stays ticked.
export function wizardServerIds(catalog: McpServerSpec[], chosen: string[], readiness: ReadonlyMap<string, McpReadiness>): string[] {
  if (chosen.length > 0) return chosen;
  return enabledServerIds(catalog, []).filter((id) => (readiness.get(id)?.status ?? "ready") === "ready");
}

// Unticks an enabled id, or adds it at the end.
export function toggleServer(enabled: string[], id: string): string[] {
  return enabled.includes(id) ? enabled.filter((other) => other !== id) : [...enabled, id];
}

// The secret names the entries need, in catalogue order, each once.
export function requiredSecretNames(entries: McpServerSpec[]): string[] {
  return [...new Set(entries.flatMap((entry) => entry.requiredSecrets ?? []))];
}

export function secretsOfEnabled(catalog: McpServerSpec[], enabled: string[]): string[] {
  return requiredSecretNames(catalog.filter((entry) => enabled.includes(entry.id)));
}

export type ReadinessTone = "secondary" | "warning" | "error";

const READINESS_LABELS: Record<string, [text: string, tone: ReadinessTone]> = {
  ready: ["ready", "secondary"],
  missing_secret: ["missing secret", "warning"],
  unavailable: ["unavailable", "error"],
  unsupported: ["unsupported", "error"],
};

export function readinessLabel(status: string): { text: string; tone: ReadinessTone } {
  const [text, tone] = Object.hasOwn(READINESS_LABELS, status) ? READINESS_LABELS[status] : [status, "warning" as const];
  return { text, tone };
}

export function readinessById(list: McpReadiness[]): ReadonlyMap<string, McpReadiness> {
  return new Map(list.map((entry) => [entry.id, entry]));
}

// What a secret is, for people: the catalogue's credential names.
const SECRET_WORDS: Record<string, string> = {
  GITHUB_TOKEN: "a GitHub token",
  FIGMA_TOKEN: "a Figma token",
  SLACK_TOKEN: "a Slack token",
  SLACK_TEAM_ID: "a Slack team ID",
  NOTION_TOKEN: "a Notion token",
};

// A readiness reason of the native check in plain words: what the tool needs.
export function plainReason(reason: string): string {
  const secret = /^missing secret: (.+)$/.exec(reason);
  if (secret) return `needs ${Object.hasOwn(SECRET_WORDS, secret[1]) ? SECRET_WORDS[secret[1]] : `the secret ${secret[1]}`}`;
  const command = /^command not found on PATH: (.+)$/.exec(reason);
  if (command) return `needs the \`${command[1]}\` command, which is not installed`;
  if (reason.startsWith("workspace folder not approved")) return "needs an approved workspace folder";
  const listening = /^nothing is listening at (.+)$/.exec(reason);
  if (listening) return `needs its program running: nothing answers at ${listening[1]}`;
  return reason;
}

// What the user can do about an entry that is not ready.
function fixFor(entry: McpReadiness, label: string): string {
  if (entry.status === "missing_secret") return `fill in the secrets step, or untick ${label} on the tools step`;
  return `untick ${label} on the tools step, or set it up and Finish again`;
}

// The servers that are not ready, in the order received, as one line: each tool by its label,
// what it needs and how to go on; null when all are ready.
export function notReadyText(list: McpReadiness[], catalog: McpServerSpec[] = []): string | null {
  const blocked = list.filter((entry) => entry.status !== "ready");
  if (blocked.length === 0) return null;
  const pieces = blocked.map((entry) => {
    const label = catalog.find((spec) => spec.id === entry.id)?.label ?? entry.id;
    // "needs a Slack token and a Slack team ID"
    const reasons = (entry.reasons ?? []).map((reason, index) => plainReason(reason).replace(index > 0 ? /^needs / : /^$/, ""));
    return `${label} ${reasons.length > 0 ? reasons.join(" and ") : `is ${readinessLabel(entry.status).text}`} (${fixFor(entry, label)})`;
  });
  return `MCP is not ready: ${pieces.join(" | ")}`;
}
