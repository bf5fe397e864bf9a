// What the user typed or ran is never lost, the focus lands where the user works, and the
// tiles and the settings dialog say what is so.
import { expect, test } from "vitest";
import type { AiConnectionStatus } from "../src/state/mission";
import { openOverlay, type Overlay } from "./harness";
import { WORKSPACE, pollHandlers, readyAnswers, tiles, workspaceHandlers } from "./missionFixtures";
import { FRESH, storedSettings, wizardHandlers } from "./setupFixtures";

const viewport = { width: 1280, height: 720 };
const hiddenChat = { panelsChat: { visible: false, side: "left" as const, width: 420 } };
const sessions = {
  ...pollHandlers({ ...readyAnswers, agent: { state: "running" } }),
  ...workspaceHandlers,
  send_chat_message: () => null,
  cancel_current_task: () => null,
};

const active = (overlay: Overlay) =>
  overlay.page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    return { panel: element?.closest(".panel")?.classList[2] ?? "none", className: element?.className ?? "", text: element?.innerText ?? "" };
  });

test("Open chat, Open files and Open terminal show their panel and put the focus on its main control", async () => {
  const overlay = await openOverlay({ viewport, settings: hiddenChat, handlers: sessions });
  const actions = overlay.page.locator(".mission-actions");
  await actions.getByRole("button", { name: "Open chat", exact: true }).click();
  await expect.poll(() => active(overlay)).toMatchObject({ panel: "chat-panel", className: "chat-draft" });
  await actions.getByRole("button", { name: "Open files", exact: true }).click();
  await expect.poll(() => active(overlay)).toMatchObject({ panel: "files-panel", className: "file-rows" });
  await actions.getByRole("button", { name: "Open terminal", exact: true }).click();
  await expect.poll(() => active(overlay)).toMatchObject({ panel: "terminal-panel", className: "xterm-helper-textarea" });
  await overlay.screenshot("open-buttons-1280x720");
});

test("F6 lands on each panel's main control, never its hide button", async () => {
  const overlay = await openOverlay({
    viewport,
    settings: { panelsChat: { visible: true, side: "left", width: 420 }, panelsFiles: { visible: true, side: "right", width: 300 } },
    handlers: sessions,
  });
  await overlay.page.locator(".files-panel .file-rows").waitFor();
  const landed: string[] = [];
  for (let i = 0; i < 4; i++) {
    await overlay.page.keyboard.press("F6");
    const { panel, className } = await active(overlay);
    if (panel !== "none") landed.push(`${panel} ${className}`);
  }
  expect(landed).toEqual(["chat-panel chat-draft", "files-panel file-rows"]);
});

test("the Ask buttons show the chat and keep what the user had typed", async () => {
  const overlay = await openOverlay({ viewport, handlers: sessions });
  const draft = overlay.page.locator(".chat-draft");
  await draft.fill("my half-written question");
  await overlay.page.keyboard.press("Meta+Shift+C");
  await draft.waitFor({ state: "detached" });
  await overlay.page.locator(".mission-actions").getByRole("button", { name: "Ask Drel to fix the current error" }).click();
  await draft.waitFor();
  expect(await draft.inputValue()).toBe("Fix the current error in this workspace.\n\nmy half-written question");
  await expect.poll(() => active(overlay)).toMatchObject({ className: "chat-draft" });
  // Asked again, the request is not added twice.
  await overlay.page.locator(".mission-actions").getByRole("button", { name: "Ask Drel to fix the current error" }).click();
  expect(await draft.inputValue()).toBe("Fix the current error in this workspace.\n\nmy half-written question");
});

test("while the agent works the chat says so and Stop cancels the task; tool-call secrets are masked", async () => {
  const overlay = await openOverlay({ viewport, handlers: sessions });
  await overlay.waitForListener("hermes://error");
  await overlay.page.locator(".chat-draft").fill("deploy it");
  await overlay.page.locator(".chat-draft").press("Enter");
  await overlay.waitForCall("send_chat_message");
  const working = overlay.page.locator(".chat-working[role=status]");
  await working.waitFor();
  expect(await working.innerText()).toContain("Drel is working…");
  await overlay.emit("hermes://tool-start", {
    name: "http_get",
    arguments: { url: "https://api.example/x", headers: { Authorization: "Bearer ghp_abcdefghijklmnopqrstuvwxyz0123" } },
  });
  const tool = overlay.page.locator(".chat-message.tool");
  await tool.waitFor();
  expect(await tool.innerText()).toBe('→ http_get({"url":"https://api.example/x","headers":{"Authorization":"<REDACTED>"}})');
  await overlay.screenshot("chat-working-1280x720");
  await working.getByRole("button", { name: "Stop" }).click();
  await overlay.waitForCall("cancel_current_task");
  await working.waitFor({ state: "detached" });
});

test("a reader who scrolled up keeps their place while an answer streams and when earlier entries are shown", async () => {
  const overlay = await openOverlay({ viewport, handlers: sessions });
  await overlay.waitForListener("hermes://error");
  await overlay.page.evaluate(() => {
    const mock = (globalThis as any).__meshloMock;
    for (let i = 0; i < 260; i++) mock.emit("hermes://tool-output", { content: `line ${i}` });
  });
  const log = overlay.page.locator(".chat-log");
  await log.locator(".chat-message", { hasText: "line 259" }).waitFor();
  await log.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
  await log.dispatchEvent("scroll");
  const before = await log.evaluate((el) => el.scrollTop);
  for (const piece of ["Streaming ", "an ", "answer"]) await overlay.emit("hermes://response-partial", { content: piece });
  await log.locator(".chat-message.assistant", { hasText: "Streaming an answer" }).waitFor();
  expect(await log.evaluate((el) => el.scrollTop)).toBe(before);

  // "Show earlier" keeps the entry that was at the top of the view where it was.
  await log.evaluate((el) => (el.scrollTop = 0));
  await log.dispatchEvent("scroll");
  const firstShown = log.locator(".chat-message").first();
  const topBefore = (await firstShown.boundingBox())!.y;
  const text = await firstShown.innerText();
  await log.getByRole("button", { name: "Show earlier" }).click();
  await expect.poll(async () => (await log.locator(".chat-message").first().innerText()) !== text).toBe(true);
  const same = log.locator(".chat-message", { hasText: new RegExp(`^${text}$`) });
  expect(Math.abs((await same.boundingBox())!.y - topBefore)).toBeLessThan(30);
});

test("the tiles call nothing ready that nothing checked, and name the API state as its text does", async () => {
  const silentLocal: AiConnectionStatus = {
    mode: "local_custom",
    model: "qwen2.5-coder:7b",
    ready: true,
    endpointReachable: false,
    lastValidatedAt: "2026-12-17T18:00:00Z",
    lastError: "nothing answered at http://127.0.0.1:11434/v1/models",
    userFacingMessage:
      "Your local or custom endpoint is set up, but nothing answered at http://127.0.0.1:11434/v1/models. Start your AI server or check the base URL.",
  };
  const overlay = await openOverlay({
    viewport,
    handlers: {
      ...sessions,
      get_ai_connection_status: () => silentLocal,
      check_harlix_api_connection: () => ({
        reachable: false,
        baseUrl: "https://api.example",
        healthUrl: "https://api.example/health",
        lastError: "HTTP 503 Service Unavailable",
        userFacingMessage: "Harlix API is reachable but did not return a healthy response.",
        nextAction: "retry_api_check",
      }),
    },
  });
  await expect.poll(async () => (await tiles(overlay)).find(([label]) => label === "AI connection")?.[1]).toBe("not answering");
  expect((await tiles(overlay)).find(([label]) => label === "Harlix API")?.[1]).toBe("unhealthy");
  await overlay.screenshot("mission-tiles-honest-1280x720");
});

test("settings: an error stays on its tab, every tab has one height, a save says Saved; local mode has its compatibility select", async () => {
  const store = storedSettings({
    ...FRESH,
    onboarded: true,
    workspaceRoot: WORKSPACE,
    aiConnectionMode: "local_custom",
    aiConnectionProvider: "ollama",
  });
  const overlay = await openOverlay({
    viewport,
    handlers: {
      ...wizardHandlers(store),
      ...pollHandlers(readyAnswers),
      ...store.handlers,
      get_fs_root: () => WORKSPACE,
      materialize_hermes_config: () => "/tmp/config.yaml",
      delete_secret: () => {
        throw "the keyring is locked";
      },
      has_secret: () => true,
    },
  });
  await overlay.page.locator(".mission-actions").getByRole("button", { name: "Choose AI connection", exact: true }).click();
  const card = overlay.page.locator(".settings-card");
  await card.getByLabel("Compatibility mode").waitFor();
  const height = async () => (await card.boundingBox())!.height;
  const heights = new Set<number>();
  for (const tab of ["AI Connection", "Runtime", "Tools", "Secrets", "Updates"]) {
    await card.getByRole("tab", { name: tab }).click();
    await card.getByRole("tab", { name: tab, selected: true }).waitFor();
    heights.add(Math.round(await height()));
  }
  expect(heights.size).toBe(1);

  await card.getByRole("tab", { name: "Secrets" }).click();
  await card.getByRole("button", { name: "clear", exact: true }).first().click();
  const error = card.locator(".chat-message.error[role=alert]");
  await error.waitFor();
  await card.getByRole("tab", { name: "Tools" }).click();
  expect(await error.count()).toBe(0);
  await card.getByRole("tab", { name: "Secrets" }).click();
  await error.waitFor();

  await card.getByRole("tab", { name: "AI Connection" }).click();
  await card.getByRole("button", { name: "Save", exact: true }).click();
  await card.locator(".settings-saved", { hasText: "Saved" }).waitFor();
  await overlay.screenshot("settings-saved-1280x720");
});

test("the key field offers to keep a key only when one is stored", async () => {
  const overlay = await openOverlay({ viewport, settings: { onboarded: false }, handlers: wizardHandlers(storedSettings(FRESH)) });
  const card = overlay.page.locator(".setup-card");
  await card.getByRole("button", { name: "Next", exact: true }).click();
  await card.getByRole("button", { name: /^Connect my own provider/ }).click();
  const key = card.locator("input[type=password]");
  await key.waitFor();
  expect(await key.getAttribute("placeholder")).toBe("Paste the key here");
});
