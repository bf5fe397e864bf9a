// What the AI connection and the maker's API tiles say: never "ready" for what nothing checked.
import type { AiConnectionStatus, HarlixApiConnectionStatus } from "../types/connection";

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

// The endpoint check's finding, as the connection step and the tile show it; null when the
// connection was not checked (only a local or custom endpoint is asked).
export function endpointFinding(status: AiConnectionStatus): string | null {
  if (!status.ready || !status.lastValidatedAt) return null;
  if (status.endpointReachable) return `The endpoint answered: ${modelsText(status.models ?? [])}.`;
  return status.lastError ? `The endpoint did not answer: ${status.lastError}.` : "The endpoint did not answer.";
}

export function aiConnectionTile(status: AiConnectionStatus | null): TileText {
  if (!status) return { value: "checking", detail: "AI connection status has not loaded yet" };
  const model = status.modelAlias || status.model || "model missing";
  const message = `${status.userFacingMessage ?? ""} (${model})`;
  if (!status.ready) return { value: "needs setup", detail: message };
  const finding = endpointFinding(status);
  if (finding === null) {
    // Only a local or custom endpoint is asked; the others say what is known of them.
    const known = status.mode === "harlix_managed" ? "signed in" : status.mode === "byok" ? "key stored, not checked" : "set up, not checked";
    return { value: known, detail: message };
  }
  return { value: status.endpointReachable ? "ready" : "not answering", detail: `${message} ${finding}` };
}

export function harlixApiTile(status: HarlixApiConnectionStatus | null): TileText {
  if (!status) return { value: "checking", detail: "API connection status has not loaded yet" };
  const detail = status.lastError ? `${status.userFacingMessage ?? ""} (${status.lastError})` : (status.userFacingMessage ?? "");
  if (status.reachable) return { value: "reachable", detail };
  // An answer with a failing status came from a server that is there.
  const answered = status.lastError?.startsWith("HTTP ") === true;
  return { value: answered ? "unhealthy" : "unreachable", detail };
}
