import { expect, test } from "vitest";
import { openOverlay } from "./harness";

const running = { get_agent_status: () => ({ state: "running" }), send_chat_message: () => null };

async function entries(overlay: Awaited<ReturnType<typeof openOverlay>>) {
  return overlay.page
    .locator(".chat-log .chat-message")
    .evaluateAll((blocks) => blocks.map((block) => [block.className.replace("chat-message ", ""), (block as HTMLElement).innerText]));
}

test("a typed request goes out wrapped in the context message and the answer streams into one entry", async () => {
  const overlay = await openOverlay({ handlers: running });
  const draft = overlay.page.locator(".chat-draft");
  await draft.fill("please review\nthis");
  await overlay.page.locator("button.primary", { hasText: "Send" }).click();
  const sent = await overlay.waitForCall("send_chat_message");
  const text = sent.args.text as string;
  expect(text.startsWith("You are Drel, the Harlix assistant persona")).toBe(true);
  expect(text).toContain("- currentAction: analyze_project\n- drelRuntimeStatus: running\n");
  expect(text.endsWith("\n\nUser request:\nplease review\nthis")).toBe(true);
  expect(await draft.inputValue()).toBe("");

  await overlay.waitForListener("hermes://error");
  for (const piece of ["Looking ", "at   your", "\ncode."]) await overlay.emit("hermes://response-partial", { content: piece });
  await overlay.emit("hermes://tool-start", { name: "read_file", arguments: { path: "src/main.c" } });
  await overlay.emit("hermes://tool-output", { name: "read_file", content: "int main(void) { return 0; }" });
  await overlay.emit("hermes://tool-end", { name: "read_file" });
  await overlay.emit("hermes://response-partial", { content: "It returns zero." });
  await overlay.emit("hermes://error", { message: "rate limited", source: "stderr", type: "error" });
  await overlay.emit("hermes://error", {});

  // The log is drawn once a frame.
  await expect
    .poll(() => entries(overlay), { timeout: 5000 })
    .toEqual([
      ["user", "please review\nthis"],
      ["assistant", "Looking at   your\ncode."],
      ["tool", '→ read_file({"path":"src/main.c"})'],
      ["tool", "int main(void) { return 0; }"],
      ["assistant", "It returns zero."],
      ["error", "rate limited"],
      ["error", "Drel runtime error"],
    ]);
  await overlay.screenshot("chat-panel");
});

test("Enter sends, Shift+Enter breaks the line, an empty draft sends nothing", async () => {
  const overlay = await openOverlay({ handlers: running });
  const draft = overlay.page.locator(".chat-draft");
  await draft.click();
  await overlay.page.keyboard.press("Enter");
  await overlay.page.keyboard.type("first");
  await overlay.page.keyboard.press("Shift+Enter");
  await overlay.page.keyboard.type("second");
  expect(await draft.inputValue()).toBe("first\nsecond");
  expect(overlay.callsOf("send_chat_message")).toHaveLength(0);
  await overlay.page.keyboard.press("Enter");
  const sent = await overlay.waitForCall("send_chat_message");
  expect((sent.args.text as string).endsWith("User request:\nfirst\nsecond")).toBe(true);
  expect(overlay.callsOf("send_chat_message")).toHaveLength(1);
});

test("with the agent stopped the button is disabled, and Enter shows the native refusal", async () => {
  const overlay = await openOverlay({
    handlers: {
      send_chat_message: () => {
        throw "hermes is not running";
      },
    },
  });
  const draft = overlay.page.locator(".chat-draft");
  await draft.fill("hi");
  expect(await overlay.page.locator("button.primary", { hasText: "Send" }).isDisabled()).toBe(true);
  await draft.press("Enter");
  await expect
    .poll(() => entries(overlay), { timeout: 5000 })
    .toEqual([
      ["user", "hi"],
      ["error", "hermes is not running"],
    ]);
});

test("markup in agent, tool and error texts shows as text", async () => {
  const overlay = await openOverlay();
  await overlay.waitForListener("hermes://error");
  const attack = '<img src=x onerror="window.__pwned=1">**bold**';
  await overlay.emit("hermes://response-partial", { content: attack });
  await overlay.emit("hermes://tool-output", { content: attack });
  await overlay.emit("hermes://error", { message: attack });
  await expect.poll(async () => (await entries(overlay)).map(([, text]) => text), { timeout: 5000 }).toEqual([attack, attack, attack]);
  expect(await overlay.page.locator(".chat-log img").count()).toBe(0);
  expect(await overlay.page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
});

test("a long log scrolls to its end on new text and on typing", async () => {
  const overlay = await openOverlay({ handlers: running });
  await overlay.waitForListener("hermes://error");
  for (let i = 0; i < 40; i++) await overlay.emit("hermes://tool-output", { content: `line ${i}` });
  const log = overlay.page.locator(".chat-log");
  const atEnd = () => log.evaluate((el) => el.scrollTop > 0 && Math.abs(el.scrollHeight - el.clientHeight - el.scrollTop) < 2);
  await log.locator(".chat-message", { hasText: "line 39" }).waitFor();
  expect(await atEnd()).toBe(true);
  await log.evaluate((el) => (el.scrollTop = 0));
  await overlay.page.locator(".chat-draft").type("x");
  await expect.poll(atEnd, { timeout: 5000 }).toBe(true);
});

test("a very long answer shows its end until asked for all of it", async () => {
  const overlay = await openOverlay();
  await overlay.waitForListener("hermes://error");
  const head = "H".repeat(30_000);
  await overlay.emit("hermes://response-partial", { content: head });
  await overlay.emit("hermes://response-partial", { content: "the end" });
  const block = overlay.page.locator(".chat-message.assistant");
  await block.locator(".chat-cut", { hasText: "Showing the last 20,000 of 30,007 characters." }).waitFor();
  const shown = await block.evaluate((el) => el.lastChild?.textContent ?? "");
  expect(shown).toBe(("H".repeat(30_000) + "the end").slice(-20_000));
  await block.getByRole("button", { name: "Show all" }).click();
  await expect.poll(() => block.innerText(), { timeout: 5000 }).toBe(head + "the end");
});

test("a long log draws its newest 200 entries, earlier ones on request, and counts dropped errors", async () => {
  const overlay = await openOverlay();
  await overlay.waitForListener("hermes://error");
  await overlay.page.evaluate(() => {
    const mock = (globalThis as any).__meshloMock;
    for (let i = 0; i < 450; i++) mock.emit("hermes://tool-output", { content: `line ${i}` });
    for (let i = 0; i < 53; i++) mock.emit("hermes://error", { message: `oops ${i}` });
  });
  const log = overlay.page.locator(".chat-log");
  await log.locator(".chat-message", { hasText: "oops 52" }).waitFor();
  expect(await log.locator(".chat-left-out").innerText()).toBe("3 earlier error messages were left out.");
  expect(await log.locator(".chat-earlier").innerText()).toContain("300 earlier messages are not shown.");
  const texts = () => log.locator(".chat-message").allInnerTexts();
  expect((await texts())[0]).toBe("line 300");
  expect(await texts()).toHaveLength(200);
  await log.getByRole("button", { name: "Show earlier" }).click();
  await expect.poll(async () => (await texts())[0], { timeout: 5000 }).toBe("line 100");
  expect((await texts()).filter((t) => t.startsWith("oops"))).toEqual(Array.from({ length: 50 }, (_, i) => `oops ${i + 3}`));
});
