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
