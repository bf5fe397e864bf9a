import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { agentWorking, noteAgentOutput, noteToolEnd, noteToolStart, QUIET_MS, startAnswering, stopAnswering } from "./answering";

describe("whether the agent is working on a request", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    stopAnswering();
    vi.useRealTimers();
  });

  it("lasts while output keeps coming and ends after a quiet spell", () => {
    startAnswering();
    vi.advanceTimersByTime(QUIET_MS - 1);
    noteAgentOutput();
    vi.advanceTimersByTime(QUIET_MS - 1);
    expect(agentWorking.value).toBe(true);
    vi.advanceTimersByTime(1);
    expect(agentWorking.value).toBe(false);
  });

  it("sets a timer per quiet spell, not per piece of output", () => {
    const setTimer = vi.spyOn(globalThis, "setTimeout");
    startAnswering();
    // 1,000 pieces over ten quiet spells.
    for (let i = 0; i < 1000; i++) {
      vi.advanceTimersByTime(QUIET_MS / 100);
      noteAgentOutput();
    }
    expect(setTimer.mock.calls.length).toBeLessThanOrEqual(11);
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(QUIET_MS - 1);
    expect(agentWorking.value).toBe(true);
    vi.advanceTimersByTime(1);
    expect(agentWorking.value).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("an open tool call holds it however long the tool takes", () => {
    startAnswering();
    noteToolStart();
    vi.advanceTimersByTime(QUIET_MS * 10);
    expect(agentWorking.value).toBe(true);
    noteToolEnd();
    vi.advanceTimersByTime(QUIET_MS);
    expect(agentWorking.value).toBe(false);
  });

  it("output with no request under way starts nothing", () => {
    noteAgentOutput();
    noteToolStart();
    expect(agentWorking.value).toBe(false);
  });
});
