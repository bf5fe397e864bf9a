import { describe, expect, test } from "vitest";
import { openOverlay, type Handlers, type Overlay } from "./harness";
import type { HermesRuntimeStatus } from "../src/state/runtime";
import { heldAnswer, managedRuntime, missingRuntime, pollHandlers, readyAnswers, recordSettingsRequests } from "./missionFixtures";

const viewport = { width: 1920, height: 1080 };

function open(agent: { state: string; message?: string }, handlers: Handlers = {}, onboarded = true) {
  return openOverlay({
    viewport,
    settings: { onboarded },
    handlers: { ...pollHandlers({ ...readyAnswers, agent }), ...handlers },
  });
}

// What the bar shows: the dot's classes, the text, and each button with its state.
async function bar(overlay: Overlay) {
  const root = overlay.page.locator(".status-bar");
  return {
    dot: await root.locator(".status-dot").getAttribute("class"),
    text: await root.locator(".status-text").innerText(),
    buttons: await root
      .locator("button")
      .evaluateAll((buttons) =>
        buttons.map((b) => [(b as HTMLButtonElement).innerText, (b as HTMLButtonElement).disabled, (b as HTMLButtonElement).title]),
      ),
  };
}

const start = ["Start Drel", false, "Start Drel"];
const restart = ["Restart", false, "Stop, then start Drel"];
const fix = (label: string) => [label, false, "Open Settings to fix this"];

describe("each agent state", () => {
  test.each<[string, string | undefined, string, string, unknown[][], string | null]>([
    ["running", undefined, "status-dot ready glow", "Drel: Drel is ready", [["Stop Drel", false, "Stop Drel"], restart], null],
    [
      "starting",
      "spawning hermes sidecar",
      "status-dot starting glow",
      "Drel: Drel is starting... - spawning hermes sidecar",
      [["Starting...", true, "Start Drel"]],
      null,
    ],
    ["stopped", undefined, "status-dot stopped", "Drel: Drel is stopped", [start], null],
    ["error", "pty spawn failed", "status-dot failed glow", "Drel: Drel runtime error - pty spawn failed", [start, restart], null],
    [
      "missing_binary",
      undefined,
      "status-dot failed",
      "Drel: Harlix Agent runtime is not installed",
      [start, restart, fix("Locate runtime")],
      "runtime",
    ],
    [
      "missing_key",
      undefined,
      "status-dot failed",
      "Drel: Drel needs an AI connection",
      [start, restart, fix("Choose AI connection")],
      "provider",
    ],
    [
      "unsupported_provider",
      undefined,
      "status-dot failed",
      "Drel: model provider not supported",
      [start, restart, fix("Change provider")],
      "provider",
    ],
    [
      "config_error",
      undefined,
      "status-dot failed",
      "Drel: Drel runtime setup needs attention",
      [start, restart, fix("Open settings")],
      "provider",
    ],
    [
      "mcp_error",
      "baseline MCP unavailable: filesystem (Unavailable)",
      "status-dot failed",
      "Drel: Drel tools need setup - baseline MCP unavailable: filesystem (Unavailable)",
      [start, restart, fix("Review tools")],
      "mcp",
    ],
  ])("%s", async (state, message, dot, text, buttons, tab) => {
    // A start without a runtime reads as such only while the runtime status agrees.
    const runtime: Handlers = state === "missing_binary" ? { get_hermes_runtime_status: () => missingRuntime } : {};
    const overlay = await open({ state, message }, runtime);
    await overlay.page.locator(".status-text", { hasText: text }).waitFor();
    expect(await bar(overlay)).toEqual({ dot, text, buttons });
    if (tab) {
      const requests = await recordSettingsRequests(overlay);
      await overlay.page.locator(".status-bar button").last().click();
      expect(await requests()).toEqual([{ tab }]);
    }
    if (state === "error" || state === "starting") await overlay.screenshot(`status-bar-${state}`);
  });
});

test("a start that found no runtime reads as stopped once a runtime that can start is set", async () => {
  const runtime = heldAnswer<HermesRuntimeStatus>();
  const overlay = await open(
    { state: "missing_binary", message: "Harlix Agent runtime is not installed." },
    { get_hermes_runtime_status: runtime.handler },
  );
  await overlay.page.locator(".status-text", { hasText: "Drel: Harlix Agent runtime is not installed" }).waitFor();
  runtime.release(managedRuntime);
  await expect.poll(() => bar(overlay)).toEqual({ dot: "status-dot stopped", text: "Drel: Drel is stopped", buttons: [start] });
});

test("start, stop and restart: busy while they run, and the answers become the state", async () => {
  const started = heldAnswer<unknown>();
  const overlay = await open({ state: "stopped" }, { start_agent: started.handler, stop_agent: () => null });
  await overlay.page.locator(".status-bar button", { hasText: "Start Drel" }).evaluate((b: HTMLElement) => (b.click(), b.click()));
  await overlay.page.locator(".status-bar button", { hasText: "Starting..." }).waitFor();
  expect((await bar(overlay)).buttons).toEqual([["Starting...", true, "Start Drel"]]);
  expect(started.calls()).toBe(1);
  started.release({ state: "running" });
  await overlay.page.locator(".status-text", { hasText: "Drel is ready" }).waitFor();

  await overlay.page.locator(".status-bar button", { hasText: "Stop Drel" }).click();
  await overlay.page.locator(".status-text", { hasText: "Drel is stopped" }).waitFor();
  expect(overlay.callsOf("stop_agent")).toHaveLength(1);

  overlay.handle("start_agent", () => ({ state: "missing_key", message: "no key for openrouter" }));
  await overlay.page.locator(".status-bar button", { hasText: "Start Drel" }).click();
  await overlay.page.locator(".status-text", { hasText: "Drel needs an AI connection - no key for openrouter" }).waitFor();

  const restarted = heldAnswer<unknown>();
  overlay.handle("restart_agent", restarted.handler);
  await overlay.page.locator(".status-bar button", { hasText: "Restart" }).click();
  expect((await bar(overlay)).buttons.slice(0, 2)).toEqual([
    ["Starting...", true, "Start Drel"],
    ["Restarting...", true, "Stop, then start Drel"],
  ]);
  restarted.fail("hermes restart failed: spawn hermes: No such file or directory (os error 2)");
  await overlay.page.locator(".status-text", { hasText: "Drel runtime error" }).waitFor();
  expect((await bar(overlay)).text).toBe(
    "Drel: Drel runtime error - hermes restart failed: spawn hermes: No such file or directory (os error 2)",
  );
});

test("a failed stop shows the error", async () => {
  const overlay = await open({ state: "running" }, { stop_agent: () => Promise.reject("hermes stop: kill failed") });
  await overlay.page.locator(".status-bar button", { hasText: "Stop Drel" }).click();
  await overlay.page.locator(".status-text", { hasText: "Drel runtime error - hermes stop: kill failed" }).waitFor();
});

test("status events change the bar as they come", async () => {
  const overlay = await open({ state: "stopped" });
  await overlay.waitForListener("hermes://status");
  await overlay.emit("hermes://status", { state: "starting", message: "materializing MCP config" });
  await overlay.page.locator(".status-text", { hasText: "materializing MCP config" }).waitFor();
  expect((await bar(overlay)).buttons).toEqual([["Starting...", true, "Start Drel"]]);
  await overlay.emit("hermes://status", { state: "stopped", message: "hermes exited (code=Some(0))" });
  // The agent's own exit text is told in words.
  await overlay.page.locator(".status-text", { hasText: "the program exited with code 0" }).waitFor();
});

test("before onboarding: the dot and the label only; the right part shows the connection and the hotkey", async () => {
  const overlay = await open({ state: "running" }, {}, false);
  await overlay.page.locator(".status-text", { hasText: "Drel is ready" }).waitFor();
  expect((await bar(overlay)).buttons).toEqual([]);
  expect(await overlay.page.locator(".status-right").textContent()).toBe("Drel Default - harlix/drel-default\u00a0Super+H toggles overlay");
});

test("the right part falls back to the older provider and model fields and shows any hotkey", async () => {
  const overlay = await openOverlay({
    viewport,
    settings: { aiConnectionLabel: "", aiConnectionModelAlias: "", provider: "openrouter", model: "openrouter/auto", hotkey: "Ctrl+Alt+M" },
    handlers: pollHandlers(readyAnswers),
  });
  await overlay.page.locator(".status-right", { hasText: "Ctrl+Alt+M" }).waitFor();
  expect(await overlay.page.locator(".status-right").textContent()).toBe("openrouter - openrouter/auto\u00a0Ctrl+Alt+M toggles overlay");
  await overlay.screenshot("status-bar-running");
});

// Where the desktop did not bind the shortcut, the hints name the ways that still work.
test.each([
  [{ works: false, trayIcon: true }, "Tray icon or a new start toggles overlay"],
  [{ works: false, trayIcon: false }, "Start Harlix Meshlo again to show overlay"],
  [{ works: true, trayIcon: false }, "Super+H toggles overlay"],
])("the hotkey hint follows the shortcut's state %o", async (state, hint) => {
  const overlay = await open({ state: "running" });
  await overlay.waitForListener("ui://shortcut-state");
  await overlay.emit("ui://shortcut-state", state);
  await overlay.page.locator(".status-right .hotkey-hint", { hasText: hint }).waitFor();
  if (!state.works && state.trayIcon) await overlay.screenshot("status-bar-shortcut-unavailable");
});
