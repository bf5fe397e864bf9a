import { expect, test } from "vitest";
import { openOverlay } from "./harness";

const shown = (overlay: Awaited<ReturnType<typeof openOverlay>>) =>
  overlay.page.locator(".panel:not([hidden])").evaluateAll((panels) => panels.map((panel) => panel.className));

test("until the stored settings say onboarded, no panel shows", async () => {
  const overlay = await openOverlay({ settings: { onboarded: false } });
  await overlay.waitForCall("get_settings");
  await overlay.waitForCall("get_agent_status");
  expect(await overlay.page.locator(".app-overlay").count()).toBe(1);
  expect(await overlay.page.locator(".panel").count()).toBe(0);
});

test("a failed settings load keeps the defaults", async () => {
  const overlay = await openOverlay({
    handlers: {
      get_settings: () => {
        throw "settings.json is unreadable";
      },
    },
  });
  expect(await overlay.waitForConsole("get_settings failed")).toMatch(/^warning: get_settings failed settings.json is unreadable/);
  expect(await overlay.page.locator(".panel").count()).toBe(0);
});

test("stored layouts place the panels; toggles and hide buttons show and hide them", async () => {
  const overlay = await openOverlay({
    settings: { panelsChat: { visible: true, side: "right", width: 500 } },
    handlers: { get_fs_root: () => "" },
  });
  const chat = overlay.page.locator(".chat-panel");
  await chat.waitFor();
  const box = await chat.boundingBox();
  // Panels end 16 above the 28-pixel status bar.
  expect(box).toMatchObject({ x: 1920 - 16 - 500, y: 16, width: 500, height: 1080 - 16 - 28 - 16 });

  await overlay.page.locator(".chat-draft").click();
  // The files first: the terminal takes the focus once its code has loaded, and there
  // Ctrl+Shift+F would be the shell's.
  await overlay.page.keyboard.press("Control+Shift+f");
  await overlay.page.keyboard.press("Control+Shift+T");
  expect(await overlay.page.locator(".chat-draft").inputValue()).toBe("");
  await expect.poll(() => shown(overlay)).toEqual(["panel right chat-panel", "panel bottom terminal-panel", "panel right files-panel"]);
  const terminal = await overlay.page.locator(".terminal-panel").boundingBox();
  // The bottom panel runs up to the right column, where the chat and the file panel share the height.
  expect(terminal).toMatchObject({ x: 16, width: 1920 - 32 - 500 - 16, height: 300, y: 1080 - 28 - 16 - 300 });
  await overlay.screenshot("all-panels");

  await overlay.page.locator(".files-panel .panel-hide").click();
  await overlay.page.keyboard.press("Meta+Shift+C");
  expect(await shown(overlay)).toEqual(["panel bottom terminal-panel"]);
  expect(await overlay.page.locator(".terminal-panel .panel-hide").getAttribute("title")).toBe("Hide terminal (Super+Shift+T)");
  // Panel visibility is never saved.
  expect(overlay.callsOf("update_settings")).toHaveLength(0);
});

test("Escape hides the overlay, also from inside a text field", async () => {
  const overlay = await openOverlay();
  await overlay.page.locator(".chat-draft").click();
  await overlay.page.keyboard.press("Escape");
  await overlay.waitForCall("hide_overlay");
  expect(overlay.callsOf("hide_overlay")[0].args).toEqual({});
});

test("keys pressed while Super is held toggle the panels as WebKitGTK reports them", async () => {
  const overlay = await openOverlay();
  await overlay.page.locator(".chat-panel").waitFor();
  // WebKitGTK sends the Super key itself but no metaKey on the keys pressed with it.
  const press = (key: string, type = "keydown", shiftKey = false) =>
    overlay.page.evaluate(([k, t, s]) => window.dispatchEvent(new KeyboardEvent(t as string, { key: k as string, shiftKey: s as boolean })), [
      key,
      type,
      shiftKey,
    ] as const);
  await press("Super");
  await press("C", "keydown", true);
  await overlay.page.locator(".chat-panel").waitFor({ state: "detached" });
  await press("Super", "keyup");
  await press("T", "keydown", true);
  await press("F", "keydown", true);
  await new Promise((resolve) => setTimeout(resolve, 200));
  expect(await overlay.page.locator(".panel").count()).toBe(0);
});
