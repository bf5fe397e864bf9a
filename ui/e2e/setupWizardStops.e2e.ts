import { expect, test } from "vitest";
import type { HermesRuntimeStatus } from "../src/state/runtime";
import type { Settings } from "../src/state/settings";
import { openOverlay, type Handlers } from "./harness";
import { managedRuntime, missingRuntime } from "./missionFixtures";
import { FRESH, cardAndStatusBar, signedIn, storedSettings, walkToDone, wizard, wizardHandlers } from "./setupFixtures";

const viewport = { width: 1280, height: 720 };

async function openWizard(handlers: Handlers, store = storedSettings(FRESH)) {
  const overlay = await openOverlay({ viewport, handlers: { ...wizardHandlers(store), ...handlers } });
  await overlay.page.locator(".setup-card").waitFor();
  return overlay;
}

test("without a runtime that can start, Finish stays on the done step; a runtime chosen there lets it go on", async () => {
  const store = storedSettings(FRESH);
  let runtime: HermesRuntimeStatus = missingRuntime;
  const overlay = await openWizard(
    {
      get_ai_connection_status: () => signedIn,
      get_hermes_runtime_status: () => runtime,
      set_hermes_binary_path: (args) => {
        runtime = { ...managedRuntime, pathSource: "configured", resolvedPath: args.path as string };
        return runtime;
      },
    },
    store,
  );
  const w = wizard(overlay);
  await w.button("Next").click();
  await walkToDone(w);
  await w.button("Finish").click();
  await w.error().waitFor();
  expect(await w.error().innerText()).toBe(`Error: ${missingRuntime.lastError}`);
  expect(overlay.callsOf("update_settings").map((c) => (c.args.next as Settings).onboarded)).toEqual([false]);
  expect(overlay.callsOf("start_agent")).toHaveLength(0);
  await overlay.screenshot("wizard-6-done-no-runtime");

  // The settings dialog's runtime field, over the wizard.
  await w.button("Choose runtime").click();
  const dialog = overlay.page.locator(".settings-card");
  await dialog.getByRole("tab", { name: "Runtime", selected: true }).waitFor();
  expect(await w.card.count()).toBe(1);
  await dialog.getByLabel("Agent runtime path (blank = auto-detect)").fill("/opt/hermes/bin/hermes");
  await dialog.getByRole("button", { name: "Save", exact: true }).click();

  await overlay.page.locator(".mission-control").waitFor();
  await overlay.waitForCall("start_agent");
  expect(store.current()).toMatchObject({ onboarded: true, hermesPath: "/opt/hermes/bin/hermes" });
});

test("an error goes once the step is left, and does not come back", async () => {
  const overlay = await openWizard({});
  const w = wizard(overlay);
  await w.button("Next").click();
  await walkToDone(w);
  await w.button("Finish").click();
  await w.error().waitFor();
  await w.button("Back").click();
  await w.card.getByText("Some tools need credentials.", { exact: false }).waitFor();
  expect(await w.error().count()).toBe(0);
  await w.button("Next").click();
  await w.button("Finish").waitFor();
  expect(await w.error().count()).toBe(0);
});

test("at 1280x720 every card of the wizard ends above the status bar", async () => {
  const overlay = await openWizard({});
  const w = wizard(overlay);
  const fits = async (step: string) => {
    const [top, bottom, statusTop] = await overlay.page.evaluate<number[]>(cardAndStatusBar);
    expect({ step, top: top >= 0, bottom: bottom <= statusTop }).toEqual({ step, top: true, bottom: true });
  };
  await fits("welcome");
  await w.button("Next").click();
  for (const mode of ["Use Harlix Agent Credits", "Connect my own provider", "Use local or custom AI"]) {
    await w.card.getByRole("button", { name: new RegExp(`^${mode}`) }).click();
    await w.card.locator(".mode-card.active", { hasText: mode }).waitFor();
    await fits(mode);
    await overlay.screenshot(`wizard-1280x720-${mode.replaceAll(" ", "-").toLowerCase()}`);
  }
  await walkToDone(w);
  await fits("done");
});
