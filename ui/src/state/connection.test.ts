import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { checkMcpReadiness, mcpReadinessById, refreshAiConnectionStatus } from "./connection";
import { aiConnectionStatus, mcpReadinessStatus } from "./mission";

let answer: () => Promise<unknown>;

beforeEach(() => {
  aiConnectionStatus.value = { ready: true };
  mcpReadinessStatus.value = [{ id: "slack", status: "ready", reasons: [] }];
  globalThis.__MESHLO__ = { invoke: () => answer(), listen: async () => 1, unlisten: async () => null };
});
afterEach(() => {
  delete globalThis.__MESHLO__;
  vi.restoreAllMocks();
});

describe("asking afresh for what mission control holds", () => {
  it("replaces the held status and readiness with the answers", async () => {
    answer = async () => ({ ready: false, userFacingMessage: "sign in" });
    await refreshAiConnectionStatus();
    expect(aiConnectionStatus.value).toEqual({ ready: false, userFacingMessage: "sign in" });

    answer = async () => [{ id: "github", status: "blocked", reasons: ["missing secret: GITHUB_TOKEN"] }];
    await checkMcpReadiness();
    expect([...mcpReadinessById.value.keys()]).toEqual(["github"]);
  });

  it("shows no status once it is refused, but keeps the readiness a refused check leaves", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    answer = async () => {
      throw "bridge gone";
    };
    await refreshAiConnectionStatus();
    await checkMcpReadiness();
    expect(aiConnectionStatus.value).toBeNull();
    expect(mcpReadinessStatus.value).toEqual([{ id: "slack", status: "ready", reasons: [] }]);
    expect(warn).toHaveBeenCalledWith("check_mcp_readiness failed:", "bridge gone");
  });
});
