import { describe, expect, it } from "vitest";
import { agentTileLabel, canRestart, fixButtonFor, statusBarLook } from "./agentLabels";

describe("agent state texts", () => {
  it.each([
    // state, tile, status bar label, dot, glowing, restart offered, fix button
    ["running", "ready", "Drel is ready", "ready", true, true, null],
    ["starting", "starting", "Drel is starting...", "starting", true, false, null],
    ["stopped", "stopped", "Drel is stopped", "stopped", false, false, null],
    ["error", "error", "Drel runtime error", "failed", true, true, null],
    ["missing_binary", "runtime missing", "Harlix Agent runtime is not installed", "failed", false, true, ["Locate runtime", "runtime"]],
    ["missing_key", "needs AI connection", "Drel needs an AI connection", "failed", false, true, ["Choose AI connection", "provider"]],
    ["unsupported_provider", "unsupported provider", "model provider not supported", "failed", false, true, ["Change provider", "provider"]],
    ["config_error", "setup needs attention", "Drel runtime setup needs attention", "failed", false, true, ["Open settings", "provider"]],
    ["mcp_error", "tools need setup", "Drel tools need setup", "failed", false, true, ["Review tools", "mcp"]],
    ["paused_by_host", "paused by host", "paused by host", "failed", false, false, null],
  ])("%s", (state, tile, label, dot, glow, restart, fix) => {
    expect(agentTileLabel(state)).toBe(tile);
    expect(statusBarLook(state)).toEqual({ label, dot, glow });
    expect(canRestart(state)).toBe(restart);
    expect(fixButtonFor(state)).toEqual(fix && { label: fix[0], tab: fix[1] });
  });
});
