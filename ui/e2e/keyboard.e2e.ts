import { expect, test } from "vitest";
import { openOverlay, type Overlay } from "./harness";
import { pollHandlers, readyAnswers, workspaceHandlers } from "./missionFixtures";
import { wizardHandlers } from "./setupFixtures";

const viewport = { width: 1366, height: 768 };

const panels = {
  panelsChat: { visible: true, side: "left" as const, width: 420 },
  panelsTerminal: { visible: true, side: "bottom" as const, height: 300 },
  panelsFiles: { visible: true, side: "right" as const, width: 300 },
};

const sessionHandlers = {
  ...pollHandlers(readyAnswers),
  ...workspaceHandlers,
};

// The focused element: the box it sits in and what it is.
function focused(overlay: Overlay) {
  return overlay.page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    const box = element?.closest(".settings-card, .setup-card, .mission-control, .project-sync-panel, .panel");
    return {
      box: box ? [...box.classList].find((name) => name !== "panel" && !["left", "right", "bottom"].includes(name)) : "none",
      role: element?.getAttribute("role") ?? element?.tagName.toLowerCase(),
      text: (element?.innerText || element?.getAttribute("aria-label") || "").trim().split("\n")[0],
    };
  });
}

// Presses `key` `times` times and answers every box the focus was in.
async function boxesVisited(overlay: Overlay, key: string, times: number) {
  const seen = new Set<string>();
  for (let i = 0; i < times; i++) {
    await overlay.page.keyboard.press(key);
    seen.add((await focused(overlay)).box!);
  }
  return [...seen];
}

test("the settings dialog takes the focus, keeps Tab inside while the rest is inert, and Escape gives it back", async () => {
  const overlay = await openOverlay({ viewport, settings: panels, handlers: sessionHandlers });
  await overlay.page.locator(".terminal-panel .xterm").waitFor();
  const opener = overlay.page.locator(".mission-control").getByRole("button", { name: "Choose AI connection", exact: true });
  await opener.focus();
  await overlay.page.keyboard.press("Enter");

  const dialog = overlay.page.getByRole("dialog", { name: "Settings" });
  await dialog.waitFor();
  expect(await dialog.getAttribute("aria-modal")).toBe("true");
  await expect.poll(() => focused(overlay)).toEqual({ box: "settings-card", role: "tab", text: "AI Connection" });
  expect(await dialog.getByRole("tablist").getByRole("tab").allInnerTexts()).toEqual([
    "AI Connection",
    "Runtime",
    "Tools",
    "Secrets",
    "Updates",
  ]);
  await overlay.page.keyboard.press("ArrowRight");
  expect(await focused(overlay)).toEqual({ box: "settings-card", role: "tab", text: "Runtime" });
  expect(await dialog.getByRole("tab", { selected: true }).innerText()).toBe("Runtime");
  await dialog.getByRole("tabpanel", { name: "Runtime" }).getByLabel("Workspace folder").waitFor();

  // Everything behind the dialog is inert; the terminal cannot take the focus.
  expect(await overlay.page.locator(".app-overlay > :not(.settings-root):not([inert])").count()).toBe(0);
  expect(await boxesVisited(overlay, "Tab", 14)).toEqual(["settings-card"]);
  expect(await boxesVisited(overlay, "Shift+Tab", 14)).toEqual(["settings-card"]);

  // A focused text field is ringed in a colour of its own, not the error red.
  await dialog.getByLabel("Workspace folder").focus();
  const ring = await dialog.getByLabel("Workspace folder").evaluate((field) => {
    const style = getComputedStyle(field);
    const probe = document.createElement("div");
    probe.style.color = "var(--error)";
    document.body.append(probe);
    const error = getComputedStyle(probe).color;
    probe.remove();
    return { width: style.outlineWidth, colour: style.outlineColor, error };
  });
  expect(ring.width).not.toBe("0px");
  expect(ring.colour).not.toBe(ring.error);

  await overlay.page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  expect(overlay.callsOf("hide_overlay")).toHaveLength(0);
  // The focus comes back once the dialog's effects are undone, after its last paint.
  await expect.poll(() => focused(overlay)).toEqual({ box: "mission-control", role: "button", text: "Choose AI connection" });
  expect(await overlay.page.locator("[inert]").count()).toBe(0);
  // With the dialog closed, Escape hides the overlay again.
  await overlay.page.keyboard.press("Escape");
  await overlay.waitForCall("hide_overlay");
});

test("the wizard puts the focus on each step's first control, keeps Tab in its card, and ignores Escape", async () => {
  const overlay = await openOverlay({ viewport, settings: { onboarded: false }, handlers: wizardHandlers() });
  await overlay.page.locator(".setup-card").waitFor();
  await expect.poll(() => focused(overlay)).toEqual({ box: "setup-card", role: "button", text: "Next" });
  await overlay.page.keyboard.press("Enter");
  await expect.poll(() => focused(overlay)).toEqual({ box: "setup-card", role: "button", text: "Use Harlix Agent Credits" });
  // Shift+Tab before the first control comes round to the last: the step's Next.
  await overlay.page.keyboard.press("Shift+Tab");
  expect(await focused(overlay)).toEqual({ box: "setup-card", role: "button", text: "Next" });
  expect(await boxesVisited(overlay, "Tab", 12)).toEqual(["setup-card"]);

  await overlay.page.keyboard.press("Escape");
  await overlay.page.getByRole("button", { name: "Back", exact: true }).focus();
  await overlay.page.keyboard.press("Enter");
  await expect.poll(() => focused(overlay)).toEqual({ box: "setup-card", role: "button", text: "Next" });
  expect(overlay.callsOf("hide_overlay")).toHaveLength(0);
});

// Run before the page's scripts: notes, at each animation frame that shows a wizard step,
// whether the focus is inside the card then. A focus given only after a step is drawn costs
// the window a second full frame.
function noteWizardFrames() {
  const frames: boolean[] = [];
  (globalThis as unknown as { wizardFrames: boolean[] }).wizardFrames = frames;
  const note = () => {
    const card = document.querySelector(".setup-card");
    if (card?.querySelector(".setup-step")) frames.push(card.contains(document.activeElement));
    requestAnimationFrame(note);
  };
  requestAnimationFrame(note);
}

test("each wizard step is drawn with the focus already in its card, from the first frame", async () => {
  const overlay = await openOverlay({
    viewport,
    settings: { onboarded: false },
    handlers: wizardHandlers(),
    beforeLoad: noteWizardFrames,
  });
  const frames = () => overlay.page.evaluate(() => (globalThis as unknown as { wizardFrames: boolean[] }).wizardFrames);
  await expect.poll(async () => (await frames()).length).toBeGreaterThan(2);
  await overlay.page.keyboard.press("Enter");
  await expect.poll(() => focused(overlay)).toEqual({ box: "setup-card", role: "button", text: "Use Harlix Agent Credits" });
  const seen = (await frames()).length;
  await expect.poll(async () => (await frames()).length).toBeGreaterThan(seen + 2);
  expect((await frames()).filter((inCard) => !inCard)).toEqual([]);
});

test("the terminal keeps Tab for the shell; F6 and Ctrl+Shift+Tab lead out to the next panel", async () => {
  const overlay = await openOverlay({ viewport, settings: panels, handlers: sessionHandlers });
  await overlay.waitForListener("terminal://out:t1");
  const header = overlay.page.locator(".terminal-panel .panel-header");
  expect(await header.getAttribute("title")).toBe(
    "Tab goes to the shell. F6 or Ctrl+Shift+Tab moves to the next panel, Shift+F6 to the one before.",
  );
  const intoTerminal = async () => {
    await overlay.page.locator(".terminal-panel .xterm-screen").click();
    await expect.poll(() => focused(overlay)).toMatchObject({ box: "terminal-panel" });
  };

  await intoTerminal();
  await overlay.page.keyboard.press("Tab");
  await expect.poll(() => overlay.callsOf("terminal_write").map((c) => c.args.data)).toEqual(["\t"]);
  expect(await focused(overlay)).toMatchObject({ box: "terminal-panel" });

  await overlay.page.keyboard.press("F6");
  expect(await focused(overlay)).toMatchObject({ box: "files-panel" });
  await intoTerminal();
  await overlay.page.keyboard.press("Control+Shift+Tab");
  expect(await focused(overlay)).toMatchObject({ box: "files-panel" });
  await intoTerminal();
  await overlay.page.keyboard.press("Shift+F6");
  expect(await focused(overlay)).toMatchObject({ box: "chat-panel" });
  // From the last panel, F6 comes round to mission control; none of these keys reached the shell.
  await overlay.page.keyboard.press("F6");
  await overlay.page.keyboard.press("F6");
  await overlay.page.keyboard.press("F6");
  expect(await focused(overlay)).toMatchObject({ box: "mission-control" });
  expect(overlay.callsOf("terminal_write").map((c) => c.args.data)).toEqual(["\t"]);
});
