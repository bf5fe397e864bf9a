import { describe, expect, test } from "vitest";
import type { HermesRuntimeStatus } from "../src/state/runtime";
import { openOverlay, type Handlers, type Overlay } from "./harness";
import { heldAnswer, managedRuntime, missingRuntime, pollHandlers, readyAnswers, recordSettingsRequests } from "./missionFixtures";

const viewport = { width: 1920, height: 1080 };
const installable: HermesRuntimeStatus = { ...missingRuntime, installAssetName: "hermes-agent-linux-x86_64.zip" };

function open(runtime: HermesRuntimeStatus, handlers: Handlers = {}) {
  return openOverlay({
    viewport,
    handlers: { ...pollHandlers({ ...readyAnswers, runtime, agent: { state: "stopped" } }), ...handlers },
  });
}

function button(overlay: Overlay, name: string) {
  return overlay.page.locator(".mission-control .mission-actions").getByRole("button", { name, exact: true });
}

const bannerText = (overlay: Overlay) => overlay.page.locator(".runtime-banner").innerText();
const runtimeTile = (overlay: Overlay) =>
  overlay.page.locator(".status-tile", { hasText: "Agent runtime" }).locator(".status-tile-value").innerText();

// The buttons of the runtime row that are there, with their labels and disabled states.
async function runtimeButtons(overlay: Overlay) {
  return overlay.page
    .locator(".mission-actions button")
    .evaluateAll((buttons) =>
      buttons
        .map((b) => [(b as HTMLButtonElement).innerText, (b as HTMLButtonElement).disabled] as const)
        .filter(([label]) => /runtime|Install|Updat|Checking|Roll back/.test(label)),
    );
}

describe("install", () => {
  test("busy while it runs, clicks ignored, the answer replaces the status", async () => {
    const install = heldAnswer<HermesRuntimeStatus>();
    const overlay = await open(installable, { install_or_update_hermes: install.handler });
    await button(overlay, "Install runtime").waitFor();
    expect(await button(overlay, "Install runtime").getAttribute("title")).toBe("Install hermes-agent-linux-x86_64.zip");
    expect(await bannerText(overlay)).toContain("Harlix Agent runtime is not installed. Meshlo can install the available Linux release asset.");

    // Clicks that come before the page has drawn the busy state start nothing more.
    await overlay.page.locator(".mission-actions").evaluate((row) => {
      const [install, check] = ["Install runtime", "Check runtime updates"].map((label) =>
        [...row.querySelectorAll("button")].find((b) => b.innerText === label)!,
      );
      install.click();
      install.click();
      check.click();
    });
    await button(overlay, "Installing...").waitFor();
    expect(await runtimeButtons(overlay)).toEqual([
      ["Installing...", true],
      ["Checking...", true],
    ]);
    await overlay.screenshot("mission-control-runtime-installing");
    expect(install.calls()).toBe(1);
    expect(overlay.callsOf("check_hermes_updates")).toHaveLength(0);

    install.release(managedRuntime);
    await button(overlay, "Check runtime updates").waitFor();
    expect(await bannerText(overlay)).toContain("Harlix Agent runtime is managed by Meshlo and ready to start.");
    expect(await button(overlay, "Install runtime").count()).toBe(0);
  });

  test("a failed install shows the made-up status with the error until the next poll", async () => {
    const overlay = await open(installable, {
      install_or_update_hermes: () => {
        throw "download hermes release: HTTP 404 Not Found";
      },
    });
    await button(overlay, "Install runtime").click();
    await overlay.page.locator(".runtime-banner", { hasText: "HTTP 404" }).waitFor();
    expect(await bannerText(overlay)).toBe(
      "Harlix Agent runtime is not installed. Managed install is blocked until upstream publishes a Linux runtime " +
        "asset; choose an existing runtime binary.\ndownload hermes release: HTTP 404 Not Found",
    );
    expect(await runtimeTile(overlay)).toBe("not installed");
    expect(await button(overlay, "Choose runtime").count()).toBe(1);
    await overlay.screenshot("mission-control-runtime-install-failed");
  });

  test("the update button runs the install, shown only with an update", async () => {
    const update = heldAnswer<HermesRuntimeStatus>();
    const withUpdate = { ...managedRuntime, updateAvailable: true, latestVersion: "v0.5.0" };
    const overlay = await open(withUpdate, { install_or_update_hermes: update.handler });
    await button(overlay, "Update runtime").waitFor();
    expect(await runtimeTile(overlay)).toBe("update available");
    expect(await bannerText(overlay)).toContain("Harlix Agent runtime is managed by Meshlo and ready to start.");
    expect(await button(overlay, "Install runtime").count()).toBe(0);

    await button(overlay, "Update runtime").click();
    expect(await runtimeButtons(overlay)).toEqual([
      ["Updating...", true],
      ["Checking...", true],
    ]);
    update.release({ ...managedRuntime, currentVersion: "Hermes Agent v0.5.0" });
    await button(overlay, "Check runtime updates").waitFor();
    expect(await button(overlay, "Update runtime").count()).toBe(0);
  });
});

describe("update check", () => {
  test("the answer replaces the status; a rejection keeps it with the error", async () => {
    const check = heldAnswer<HermesRuntimeStatus>();
    const overlay = await open(managedRuntime, { check_hermes_updates: check.handler });
    await button(overlay, "Check runtime updates").click();
    await button(overlay, "Checking...").waitFor();
    expect(await button(overlay, "Checking...").isDisabled()).toBe(true);
    check.release({ ...managedRuntime, updateAvailable: true, hermesUpdateCheck: "Update available: v0.5.0" });
    await button(overlay, "Update runtime").waitFor();
    expect(await bannerText(overlay)).toContain("Update available: v0.5.0");

    overlay.handle("check_hermes_updates", () => {
      throw "Hermes runtime update check failed: timed out";
    });
    await button(overlay, "Check runtime updates").click();
    await overlay.page.locator(".runtime-banner", { hasText: "timed out" }).waitFor();
    expect(await bannerText(overlay)).toBe(
      "Harlix Agent runtime is managed by Meshlo and ready to start.\n" +
        "Hermes runtime update check failed: timed out\nUpdate available: v0.5.0\n" +
        managedRuntime.resolvedPath,
    );
  });
});

describe("rollback", () => {
  test("shown only when available, busy while it runs, a rejection shows its error", async () => {
    const rollback = heldAnswer<HermesRuntimeStatus>();
    const overlay = await open({ ...managedRuntime, rollbackAvailable: true }, { rollback_hermes_runtime: rollback.handler });
    await button(overlay, "Roll back runtime").evaluate((b: HTMLElement) => (b.click(), b.click()));
    expect(await button(overlay, "Roll back runtime").isDisabled()).toBe(true);
    expect(rollback.calls()).toBe(1);
    rollback.fail("no previous runtime to roll back to");
    await overlay.page.locator(".runtime-banner", { hasText: "no previous runtime" }).waitFor();
    expect(await button(overlay, "Roll back runtime").isDisabled()).toBe(false);

    overlay.handle("rollback_hermes_runtime", () => ({ ...managedRuntime, currentVersion: "Hermes Agent v0.3.9" }));
    await button(overlay, "Roll back runtime").click();
    await overlay.page.locator(".status-tile", { hasText: "Hermes Agent v0.3.9" }).waitFor();
    expect(await button(overlay, "Roll back runtime").count()).toBe(0);
  });
});

test("the other buttons: docs, settings, panels and the chat draft", async () => {
  const overlay = await open(managedRuntime, {
    terminal_open: () => "term-1",
    terminal_resize: () => null,
    terminal_close: () => null,
    list_directory: () => [],
  });
  await button(overlay, "Recheck").waitFor();
  await overlay.page.evaluate(() => {
    const opened: unknown[] = [];
    (window as unknown as { __opened: unknown[] }).__opened = opened;
    window.open = (...args: unknown[]) => (opened.push(args), null);
  });
  const requests = await recordSettingsRequests(overlay);

  await button(overlay, "Open setup docs").click();
  expect(await overlay.page.evaluate(() => (window as unknown as { __opened: unknown[] }).__opened)).toEqual([
    ["https://hermes-agent.nousresearch.com/docs/getting-started/quickstart", "_blank", "noopener,noreferrer"],
  ]);
  await button(overlay, "Choose AI connection").click();
  expect(await requests()).toEqual([{ tab: "provider" }]);
  // The request opened the settings dialog over mission control; it is closed again.
  await overlay.page.locator(".settings-card").getByRole("button", { name: "Close", exact: true }).click();

  await button(overlay, "Ask Drel to fix the current error").click();
  expect(await overlay.page.locator(".chat-draft").inputValue()).toBe("Fix the current error in this workspace.");
  expect(overlay.callsOf("send_chat_message")).toHaveLength(0);

  await button(overlay, "Open files").click();
  await button(overlay, "Open terminal").click();
  await overlay.page.locator(".panel.files-panel").waitFor();
  await overlay.page.locator(".panel.terminal-panel").waitFor();
  // Opening what is open already keeps it open.
  await button(overlay, "Open files").click();
  expect(await overlay.page.locator(".panel.files-panel").count()).toBe(1);
});
