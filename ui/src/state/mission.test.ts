import { effect } from "@preact/signals";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  aiConnectionStatus,
  harlixApiConnectionStatus,
  mcpReadinessStatus,
  POLL_INTERVAL_MS,
  pollMissionStatus,
  pollWhileShown,
} from "./mission";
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

describe("polling while shown", () => {
  // A page whose visibility the test sets, as the window's show and hide set the document's.
  function fakePage() {
    const target = new EventTarget() as EventTarget & { visibilityState: DocumentVisibilityState };
    target.visibilityState = "hidden";
    const set = (state: DocumentVisibilityState) => {
      target.visibilityState = state;
      target.dispatchEvent(new Event("visibilitychange"));
    };
    return { page: target as unknown as Document, set };
  }

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("polls on the interval only while shown, and a show soon after a poll does not poll again", () => {
    const { page, set } = fakePage();
    let polls = 0;
    const stop = pollWhileShown(() => polls++, page);

    vi.advanceTimersByTime(5 * POLL_INTERVAL_MS);
    expect(polls).toBe(0);

    set("visible");
    vi.advanceTimersByTime(0);
    expect(polls).toBe(1);
    vi.advanceTimersByTime(2 * POLL_INTERVAL_MS);
    expect(polls).toBe(3);

    set("hidden");
    vi.advanceTimersByTime(10 * POLL_INTERVAL_MS);
    expect(polls).toBe(3);

    // Shown again at once after a hide: the held answers stand until the interval is up.
    set("visible");
    set("hidden");
    set("visible");
    vi.advanceTimersByTime(0);
    expect(polls).toBe(4);
    vi.advanceTimersByTime(POLL_INTERVAL_MS / 2);
    set("hidden");
    set("visible");
    vi.advanceTimersByTime(0);
    expect(polls).toBe(4);
    vi.advanceTimersByTime(POLL_INTERVAL_MS / 2);
    expect(polls).toBe(5);

    stop();
    vi.advanceTimersByTime(10 * POLL_INTERVAL_MS);
    expect(polls).toBe(5);
  });
});
