// What the AI connection and the maker's API tiles say: never "ready" for what nothing checked.
import type { AiConnectionStatus, HarlixApiConnectionStatus } from "../types/connection";
import { readableError } from "./readableErrors";

export interface TileText {
  value: string;
  detail: string;
}

// The models an endpoint listed, a few by name.
function modelsText(models: string[]): string {
  const shown = models.slice(0, 3).join(", ");
  const more = models.length > 3 ? ` and ${models.length - 3} more` : "";
  return models.length === 0 ? "it listed no models" : `it lists ${shown}${more}`;
}

// What the endpoint check found beyond the status's own message, which already says why an
// endpoint did not answer: the models an answering one listed; null when it was not asked
// (only a local or custom endpoint is) or did not answer.
export function endpointFinding(status: AiConnectionStatus): string | null {
  if (!status.ready || !status.lastValidatedAt || !status.endpointReachable) return null;
  return `The endpoint answered: ${modelsText(status.models ?? [])}.`;
}

export function aiConnectionTile(status: AiConnectionStatus | null): TileText {
  if (!status) return { value: "checking", detail: "AI connection status has not loaded yet" };
  const model = status.modelAlias || status.model || "model missing";
  const message = `${status.userFacingMessage ?? ""} (${model})`;
  if (!status.ready) return { value: "needs setup", detail: message };
  if (!status.lastValidatedAt) {
    // Only a local or custom endpoint is asked; the others say what is known of them.
    const known = status.mode === "harlix_managed" ? "signed in" : status.mode === "byok" ? "key stored, not checked" : "set up, not checked";
    return { value: known, detail: message };
  }
  const finding = endpointFinding(status);
  return { value: status.endpointReachable ? "ready" : "not answering", detail: finding === null ? message : `${message} ${finding}` };
}

export function harlixApiTile(status: HarlixApiConnectionStatus | null): TileText {
  if (!status) return { value: "checking", detail: "API connection status has not loaded yet" };
  const message = status.userFacingMessage ?? "";
  // A cause the page can say in words replaces the raw one; any other stays beside the message.
  const cause = status.lastError ? readableError(status.lastError) : null;
  const detail = cause === null ? message : cause === status.lastError ? `${message} (${cause})` : `${message} ${cause}`;
  if (status.reachable) return { value: "reachable", detail };
  // An answer with a failing status came from a server that is there.
  const answered = status.lastError?.startsWith("HTTP ") === true;
  return { value: answered ? "unhealthy" : "unreachable", detail };
}
