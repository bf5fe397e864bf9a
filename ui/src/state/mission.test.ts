import { effect } from "@preact/signals";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { aiConnectionStatus, harlixApiConnectionStatus, mcpReadinessStatus, pollMissionStatus } from "./mission";
import { hermesRuntimeStatus } from "./runtime";

const answers: Record<string, unknown> = {};

beforeEach(() => {
  Object.assign(answers, {
    get_fs_root: "/home/user/work",
    has_secret: true,
    check_mcp_readiness: [{ id: "github", status: "ready", reasons: [] }],
    get_hermes_runtime_status: { found: true, valid: true, version: "1.2.0" },
    get_ai_connection_status: { mode: "byok", ready: true },
    check_harlix_api_connection: { reachable: true },
  });
  globalThis.__MESHLO__ = {
    invoke: async (command: string) => structuredClone(answers[command]),
    listen: async () => 1,
    unlisten: async () => null,
  };
});
afterEach(() => {
  delete globalThis.__MESHLO__;
});

describe("the mission poll", () => {
  it("wakes what shows a status only when the status changed", async () => {
    await pollMissionStatus();
    const held = [mcpReadinessStatus, hermesRuntimeStatus, aiConnectionStatus, harlixApiConnectionStatus];
    const writes = held.map(() => 0);
    const stops = held.map((status, i) =>
      effect(() => {
        void status.value;
        writes[i]++;
      }),
    );

    await pollMissionStatus();
    expect(writes).toEqual([1, 1, 1, 1]);

    answers.get_ai_connection_status = { mode: "byok", ready: false };
    await pollMissionStatus();
    expect(writes).toEqual([1, 1, 2, 1]);
    expect(aiConnectionStatus.value).toEqual({ mode: "byok", ready: false });
    stops.forEach((stop) => stop());
  });
});
