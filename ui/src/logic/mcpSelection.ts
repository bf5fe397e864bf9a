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
// less those the readiness reports as missing a secret, so that a first Finish can succeed;
// the user ticks those once they have their secrets.
export function wizardServerIds(catalog: McpServerSpec[], chosen: string[], readiness: ReadonlyMap<string, McpReadiness>): string[] {
  if (chosen.length > 0) return chosen;
  return enabledServerIds(catalog, []).filter((id) => readiness.get(id)?.status !== "missing_secret");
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

// The servers that are not ready, in the order received, as one line; null when all are ready.
export function notReadyText(list: McpReadiness[]): string | null {
  const blocked = list.filter((entry) => entry.status !== "ready");
  if (blocked.length === 0) return null;
  const pieces = blocked.map((entry) => {
    const reasons = entry.reasons ?? [];
    return `${entry.id}: ${reasons.length > 0 ? reasons.join("; ") : entry.status}`;
  });
  return `MCP is not ready: ${pieces.join(" | ")}`;
}
