import { describe, expect, it } from "vitest";
import type { AiConnectionStatus } from "../state/mission";
import { aiConnectionTile, endpointFinding, harlixApiTile } from "./connectionLabels";

const local: AiConnectionStatus = {
  mode: "local_custom",
  model: "qwen2.5-coder:7b",
  ready: true,
  userFacingMessage: "Drel will use your local or custom OpenAI-compatible endpoint.",
};

describe("the AI connection tile", () => {
  it.each<[string, AiConnectionStatus | null, string, string]>([
    ["not loaded", null, "checking", "AI connection status has not loaded yet"],
    ["not set up", { ...local, ready: false, userFacingMessage: "Add a base URL." }, "needs setup", "Add a base URL. (qwen2.5-coder:7b)"],
    ["set up but never asked", local, "set up, not checked", `${local.userFacingMessage} (qwen2.5-coder:7b)`],
    ["a stored key", { ...local, mode: "byok" }, "key stored, not checked", `${local.userFacingMessage} (qwen2.5-coder:7b)`],
    ["signed in", { ...local, mode: "harlix_managed" }, "signed in", `${local.userFacingMessage} (qwen2.5-coder:7b)`],
    [
      "asked and answering",
      { ...local, lastValidatedAt: "2026-12-17T18:00:00Z", endpointReachable: true, models: ["a", "b", "c", "d", "e"] },
      "ready",
      `${local.userFacingMessage} (qwen2.5-coder:7b) The endpoint answered: it lists a, b, c and 2 more.`,
    ],
    [
      "asked and silent",
      {
        ...local,
        lastValidatedAt: "2026-12-17T18:00:00Z",
        endpointReachable: false,
        lastError: "nothing answered at http://127.0.0.1:9/v1/models",
        userFacingMessage: "Your local or custom endpoint is set up, but nothing answered at http://127.0.0.1:9/v1/models.",
      },
      "not answering",
      // The message already says why; it is not said twice.
      "Your local or custom endpoint is set up, but nothing answered at http://127.0.0.1:9/v1/models. (qwen2.5-coder:7b)",
    ],
  ])("%s", (_name, status, value, detail) => {
    expect(aiConnectionTile(status)).toEqual({ value, detail });
  });

  it("an endpoint that answered with no list says so", () => {
    expect(endpointFinding({ ...local, lastValidatedAt: "t", endpointReachable: true })).toBe("The endpoint answered: it listed no models.");
  });
});

describe("the Harlix API tile", () => {
  it.each([
    [{ reachable: true, userFacingMessage: "Harlix API is reachable." }, "reachable"],
    [{ reachable: false, lastError: "HTTP 503 Service Unavailable", userFacingMessage: "reachable but not healthy" }, "unhealthy"],
    [{ reachable: false, lastError: "error sending request", userFacingMessage: "unreachable" }, "unreachable"],
    [null, "checking"],
  ])("%j reads %j", (status, value) => {
    expect(harlixApiTile(status).value).toBe(value);
  });

  it.each([
    [
      "a transport failure is said in words",
      "error sending request for url (https://api.example/health)",
      "Down. Nothing answered at https://api.example/health. Check the address and your network connection, then try again.",
    ],
    ["a server's answer stays as it came", "HTTP 503 Service Unavailable", "Down. (HTTP 503 Service Unavailable)"],
  ])("%s", (_name, lastError, detail) => {
    expect(harlixApiTile({ reachable: false, lastError, userFacingMessage: "Down." }).detail).toBe(detail);
  });
});
