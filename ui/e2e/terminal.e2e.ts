import { expect, test } from "vitest";
import { openOverlay, type Overlay } from "./harness";
import { terminalHandlers } from "./missionFixtures";

const withTerminal = { panelsTerminal: { visible: true, side: "bottom" as const, height: 300 } };
const screenText = (overlay: Overlay) => overlay.page.locator(".terminal-panel .xterm-rows").innerText();

async function until(what: string, probe: () => Promise<boolean>) {
  const deadline = Date.now() + 5000;
  while (!(await probe())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Clicks the middle of a text shown in the terminal, after hovering it so the link is detected.
async function clickText(overlay: Overlay, text: string) {
  const point = await overlay.page.evaluate((wanted) => {
    for (const row of document.querySelectorAll(".terminal-panel .xterm-rows > div")) {
      const at = (row.textContent ?? "").indexOf(wanted);
      if (at < 0) continue;
      const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
      let offset = 0;
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const length = node.textContent!.length;
        const middle = at + wanted.length / 2;
        if (middle < offset + length) {
          const range = document.createRange();
          range.setStart(node, Math.floor(middle - offset));
          range.setEnd(node, Math.floor(middle - offset) + 1);
          const rect = range.getBoundingClientRect();
          return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
        }
        offset += length;
      }
    }
    return null;
  }, text);
  if (!point) throw new Error(`${text} is not on the screen`);
  await overlay.page.mouse.move(point.x - 3, point.y);
  await overlay.page.mouse.move(point.x, point.y);
  await new Promise((resolve) => setTimeout(resolve, 200));
  await overlay.page.mouse.click(point.x, point.y);
}

// The panel's End session, asked and confirmed.
async function endSession(overlay: Overlay) {
  const panel = overlay.page.locator(".terminal-panel");
  await panel.locator(".panel-header").getByRole("button", { name: "End session" }).click();
  const ask = panel.getByRole("alertdialog");
  await ask.waitFor();
  await ask.getByRole("button", { name: "End session" }).click();
}

function sessionHandlers() {
  return {
    get_fs_root: () => "/home/ada/rocket",
    ...terminalHandlers,
  };
}

test("the panel opens a session, shows its output and writes what is typed", async () => {
  const overlay = await openOverlay({ settings: withTerminal, handlers: sessionHandlers() });
  const open = await overlay.waitForCall("terminal_open");
  expect(open.args.cols).toBeGreaterThan(100);
  expect(open.args.rows).toBeGreaterThan(5);
  await overlay.waitForListener("terminal://exit:t1");
  await overlay.emit("terminal://out:t1", "ada@box:~/rocket$ ");
  await until("the prompt", async () => (await screenText(overlay)).includes("ada@box:~/rocket$"));
  expect((await screenText(overlay)).split("\n")[0]).toBe("Workspace: /home/ada/rocket");

  await overlay.page.locator(".terminal-panel .xterm").click();
  await overlay.page.keyboard.type("ls");
  await overlay.page.keyboard.press("Enter");
  await overlay.page.keyboard.press("Escape");
  await until("the writes", async () => overlay.callsOf("terminal_write").length === 4);
  expect(overlay.callsOf("terminal_write").map((c) => c.args)).toEqual(["l", "s", "\r", "\u001b"].map((data) => ({ id: "t1", data })));
  // Escape went to the shell; Ctrl+Shift+C is the terminal's copy there, and the panel toggles
  // answer to Super.
  expect(overlay.callsOf("hide_overlay")).toHaveLength(0);
  await overlay.page.keyboard.press("Control+Shift+C");
  expect(await overlay.page.locator(".chat-panel").count()).toBe(1);
  await overlay.page.keyboard.press("Meta+Shift+C");
  await overlay.page.locator(".chat-panel").waitFor({ state: "detached" });
  expect(overlay.callsOf("terminal_write")).toHaveLength(4);

  await overlay.emit("terminal://out:t1", "README.md  src\r\n\u001b[31mred\u001b[0m https://example.com/docs\r\n");
  await until("the listing", async () => (await screenText(overlay)).includes("README.md"));
  await overlay.screenshot("terminal-panel");

  // Links open only web addresses, without a way back to the page.
  await overlay.page.evaluate(() => {
    const opened: unknown[][] = [];
    (window as unknown as { opened: unknown[][] }).opened = opened;
    window.open = (...args: unknown[]) => {
      opened.push(args);
      return null;
    };
  });
  await overlay.emit(
    "terminal://out:t1",
    "\u001b]8;;javascript:alert(1)\u0007evil-link\u001b]8;;\u0007 \u001b]8;;https://example.org/guide\u0007guide-link\u001b]8;;\u0007\r\n",
  );
  await until("the hyperlink", async () => (await screenText(overlay)).includes("evil-link"));
  for (const text of ["https://example.com/docs", "evil-link", "guide-link"]) await clickText(overlay, text);
  expect(await overlay.page.evaluate(() => (window as unknown as { opened: unknown[][] }).opened)).toEqual([
    ["https://example.com/docs", "_blank", "noopener,noreferrer"],
    ["https://example.org/guide", "_blank", "noopener,noreferrer"],
  ]);

  const resizesBeforeNarrowing = overlay.callsOf("terminal_resize").length;
  await overlay.page.setViewportSize({ width: 1000, height: 700 });
  await until("a resize to the narrower window", async () => overlay.callsOf("terminal_resize").length > resizesBeforeNarrowing);
  const resize = overlay.callsOf("terminal_resize").at(-1)!.args;
  expect(resize.id).toBe("t1");
  expect(resize.cols).toBeLessThan(open.args.cols as number);

  // Showing the files panel beside it narrows the terminal, and the session follows.
  await overlay.page.setViewportSize({ width: 1920, height: 1080 });
  await until("a resize to the wide window", async () => overlay.callsOf("terminal_resize").at(-1)!.args.cols !== resize.cols);
  const wide = overlay.callsOf("terminal_resize").at(-1)!.args;
  await overlay.page.keyboard.press("Meta+Shift+F");
  await until("a resize after the files panel opened", async () => overlay.callsOf("terminal_resize").at(-1)!.args !== wide);
  expect(overlay.callsOf("terminal_resize").at(-1)!.args.cols).toBeLessThan(wide.cols as number);
  await overlay.page.keyboard.press("Meta+Shift+F");

  await overlay.emit("terminal://exit:t1", { code: 0 });
  await until("the exit line", async () => (await screenText(overlay)).includes("[process exited]"));

  await endSession(overlay);
  await overlay.waitForCall("terminal_close");
  expect(overlay.callsOf("terminal_close").map((c) => c.args)).toEqual([{ id: "t1" }]);
  expect(await overlay.listenerCount("terminal://out:t1")).toBe(0);
  expect(await overlay.listenerCount("terminal://exit:t1")).toBe(0);
});

test("ended before the session answers, the new session is closed at once", async () => {
  let answer!: (id: string) => void;
  const overlay = await openOverlay({
    settings: withTerminal,
    handlers: { ...sessionHandlers(), terminal_open: () => new Promise((resolve) => (answer = resolve)) },
  });
  await overlay.waitForCall("terminal_open");
  await endSession(overlay);
  await overlay.page.locator(".terminal-panel").waitFor({ state: "detached" });
  answer("t9");
  await overlay.waitForCall("terminal_close");
  expect(overlay.callsOf("terminal_close").map((c) => c.args)).toEqual([{ id: "t9" }]);
  expect(await overlay.listenerCount("terminal://out:t9")).toBe(0);
});

test("without an approved folder the panel says so and opens no session", async () => {
  const overlay = await openOverlay({ settings: withTerminal, handlers: { ...sessionHandlers(), get_fs_root: () => "" } });
  await until("the message", async () => (await screenText(overlay)).includes("No workspace folder approved."));
  expect((await screenText(overlay)).trim()).toBe("No workspace folder approved. Set one in Settings before opening a terminal.");
  expect(overlay.callsOf("terminal_open")).toHaveLength(0);
});

test("a refused session shows the failure line", async () => {
  const overlay = await openOverlay({
    settings: withTerminal,
    handlers: {
      ...sessionHandlers(),
      terminal_open: () => {
        throw "no workspace folder approved (Settings -> Provider -> Workspace folder)";
      },
    },
  });
  await until("the failure", async () => (await screenText(overlay)).includes("[terminal_open failed:"));
  expect(await screenText(overlay)).toContain("[terminal_open failed: no workspace folder approved (Settings -> Provider -> Workspace folder)]");
});

test("hiding and showing keeps the session, what runs in it and its output", async () => {
  let opened = 0;
  const overlay = await openOverlay({ settings: withTerminal, handlers: { ...sessionHandlers(), terminal_open: () => `s${++opened}` } });
  await overlay.waitForListener("terminal://exit:s1");
  await overlay.emit("terminal://out:s1", "first session\r\n");
  const resizes = overlay.callsOf("terminal_resize").length;
  await overlay.page.keyboard.press("Control+Shift+T");
  await overlay.page.locator(".terminal-panel").waitFor({ state: "hidden" });
  // Output while hidden is kept and drawn.
  await overlay.emit("terminal://out:s1", "while hidden\r\n");
  await overlay.page.keyboard.press("Control+Shift+T");
  await until("the kept output", async () => (await screenText(overlay)).includes("while hidden"));
  expect(opened).toBe(1);
  expect(overlay.callsOf("terminal_close")).toEqual([]);
  // Hidden, the session kept its size.
  expect(
    overlay
      .callsOf("terminal_resize")
      .slice(resizes)
      .every((c) => (c.args.cols as number) > 10),
  ).toBe(true);
  await overlay.page.locator(".chat-draft").fill("what happened?");
  await overlay.emit("hermes://status", { state: "running" });
  overlay.handle("send_chat_message", () => null);
  await overlay.page.locator(".chat-draft").press("Enter");
  const sent = await overlay.waitForCall("send_chat_message");
  expect(sent.args.text).toContain("Recent terminal output:\nfirst session\r\nwhile hidden\r\n\n\nUser request:");
});

test("a terminal whose code cannot be loaded says so in its panel, which still hides", async () => {
  const overlay = await openOverlay({ handlers: sessionHandlers() });
  await overlay.page.locator(".chat-draft").waitFor();
  await overlay.page.route("**/TerminalPanel-*.js", (route) => route.abort());
  await overlay.page.keyboard.press("Control+Shift+T");
  const panel = overlay.page.locator(".terminal-panel");
  await expect.poll(() => panel.innerText()).toContain("The terminal could not be loaded");
  expect(await panel.innerText()).toContain("Restart Harlix Meshlo to try again.");
  expect(overlay.callsOf("terminal_open")).toEqual([]);
  await overlay.screenshot("terminal-not-loaded");
  await panel.locator(".panel-hide").click();
  await panel.waitFor({ state: "hidden" });
});
