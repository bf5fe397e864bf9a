// Flows that used to leave the user without an answer: the agent ending mid-request, focus
// left behind by the panel toggles, texts naming the wrong cause, and large file previews.
import { describe, expect, test } from "vitest";
import { PREVIEW_PART_CHARS } from "../src/logic/previewParts";
import { openOverlay, type Overlay } from "./harness";
import { pollHandlers, readyAnswers, terminalHandlers, WORKSPACE } from "./missionFixtures";
import { textPreview } from "./textPreview";

const chatEntries = (overlay: Overlay) =>
  overlay.page
    .locator(".chat-panel .chat-message")
    .evaluateAll((nodes) => nodes.map((node) => [node.className.replace("chat-message ", ""), (node as HTMLElement).innerText]));

describe("the agent ends while a request waits for its answer", () => {
  test.each([
    [
      "it exits",
      { state: "stopped", message: "hermes exited (code=Some(3))" },
      "The agent stopped: the program exited with code 3. Start Drel again, or check its runtime in Settings.",
    ],
    ["it crashes into an error", { state: "error", message: "hermes stdout closed" }, "hermes stdout closed"],
  ])("%s: the chat shows why", async (_, status, text) => {
    const overlay = await openOverlay({ handlers: { get_agent_status: () => ({ state: "running" }), send_chat_message: () => null } });
    await overlay.waitForListener("hermes://error");
    await overlay.page.locator(".chat-draft").fill("build the app");
    await overlay.page.locator(".chat-draft").press("Enter");
    await overlay.waitForCall("send_chat_message");
    await overlay.emit("hermes://status", status);
    await overlay.page.locator(".chat-message.error").waitFor();
    expect(await chatEntries(overlay)).toEqual([
      ["user", "build the app"],
      ["error", text],
    ]);
    await overlay.screenshot("chat-agent-ended-unanswered");
  });

  test("an answered request gets no entry when the agent ends", async () => {
    const overlay = await openOverlay({ handlers: { get_agent_status: () => ({ state: "running" }), send_chat_message: () => null } });
    await overlay.waitForListener("hermes://error");
    await overlay.page.locator(".chat-draft").fill("hello");
    await overlay.page.locator(".chat-draft").press("Enter");
    await overlay.waitForCall("send_chat_message");
    await overlay.emit("hermes://response-partial", { content: "Hi!" });
    await overlay.emit("hermes://status", { state: "stopped", message: "hermes exited (code=Some(0))" });
    await overlay.page.locator(".status-text", { hasText: "the program exited with code 0" }).waitFor();
    await expect
      .poll(() => chatEntries(overlay))
      .toEqual([
        ["user", "hello"],
        ["assistant", "Hi!"],
      ]);
  });
});

describe("keyboard toggles move the focus with the panel", () => {
  const terminal = {
    get_fs_root: () => "/home/ada/rocket",
    ...terminalHandlers,
    list_directory: () => [{ name: "a.txt", path: "/home/ada/rocket/a.txt", isDir: false, size: 1 }],
    send_chat_message: () => null,
  };
  const focusedPanel = (overlay: Overlay) =>
    overlay.page.evaluate(
      () =>
        document.activeElement
          ?.closest(".panel")
          ?.className.split(" ")
          .find((c) => c.endsWith("-panel")) ?? null,
    );
  const focusIn = async (overlay: Overlay, panel: string | null) => {
    await expect.poll(() => focusedPanel(overlay)).toBe(panel);
  };

  test("typing after Ctrl+Shift+T from the chat goes to the terminal, not to the agent", async () => {
    const overlay = await openOverlay({ handlers: { ...terminal, get_agent_status: () => ({ state: "running" }) } });
    await overlay.page.locator(".chat-draft").click();
    await overlay.page.keyboard.press("Control+Shift+T");
    await overlay.waitForListener("terminal://exit:t1");
    await focusIn(overlay, "terminal-panel");
    await overlay.page.keyboard.type("ls -la");
    await overlay.page.keyboard.press("Enter");
    await expect
      .poll(() =>
        overlay
          .callsOf("terminal_write")
          .map((c) => c.args.data)
          .join(""),
      )
      .toBe("ls -la\r");
    expect(overlay.callsOf("send_chat_message")).toEqual([]);
    expect(await overlay.page.locator(".chat-draft").inputValue()).toBe("");
    await overlay.screenshot("terminal-focused-by-shortcut");
  });

  test.each<[string, string[], string | null]>([
    ["showing the files focuses the file list", ["Control+Shift+F"], "files-panel"],
    ["hiding the focused terminal gives the focus to the chat input", ["Control+Shift+T", "Meta+Shift+T"], "chat-panel"],
    ["hiding the focused files gives the focus to the chat input", ["Control+Shift+F", "Control+Shift+F"], "chat-panel"],
    ["showing the chat again focuses its input", ["Control+Shift+C", "Control+Shift+C"], "chat-panel"],
    ["hiding the chat leaves no panel focused", ["Control+Shift+C"], null],
  ])("%s", async (_, keys, panel) => {
    const overlay = await openOverlay({ handlers: terminal });
    await overlay.page.locator(".chat-draft").click();
    for (const key of keys) {
      await overlay.page.keyboard.press(key);
      await new Promise((settle) => setTimeout(settle, 150));
    }
    await focusIn(overlay, panel);
    if (panel === "chat-panel") expect(await overlay.page.evaluate(() => document.activeElement?.classList.contains("chat-draft"))).toBe(true);
  });

  test("hiding a panel that does not hold the focus leaves the focus where it is", async () => {
    const overlay = await openOverlay({ handlers: terminal });
    await overlay.page.locator(".chat-draft").waitFor();
    await overlay.page.keyboard.press("Control+Shift+F");
    await overlay.page.keyboard.press("Control+Shift+T");
    await overlay.waitForListener("terminal://exit:t1");
    await focusIn(overlay, "terminal-panel");
    // From the terminal the toggles answer to Super (Ctrl+Shift+letter is the shell's).
    await overlay.page.keyboard.press("Meta+Shift+F");
    await overlay.page.locator(".files-panel").waitFor({ state: "detached" });
    await focusIn(overlay, "terminal-panel");
  });
});

describe("a workspace folder that was deleted", () => {
  const GONE = "/home/dev/projects/deleted";
  const gone = `The approved workspace folder no longer exists: ${GONE}. Set another workspace folder.`;
  const open = () =>
    openOverlay({
      settings: { workspaceRoot: GONE, panelsFiles: { visible: true, side: "right", width: 300 } },
      handlers: {
        ...pollHandlers({ ...readyAnswers, root: "" }),
        get_agent_status: () => ({ state: "mcp_error", message: "baseline MCP unavailable: filesystem (Unavailable)" }),
      },
    });
  const settingsTab = (overlay: Overlay) => overlay.page.locator(".settings-tabs button.active").innerText();

  test("the file panel, mission control and the status bar name it and offer to set another", async () => {
    const overlay = await open();
    await overlay.page.locator(".files-panel .file-error", { hasText: "no longer exists" }).waitFor();
    expect(await overlay.page.locator(".files-panel .file-error").allInnerTexts()).toEqual(["No workspace folder approved.", gone]);
    await overlay.page.locator(".mission-title", { hasText: "Workspace missing" }).waitFor();
    expect(await overlay.page.locator(".mission-summary").innerText()).toBe(gone);
    expect(await overlay.page.locator(".mission-next").innerText()).toBe("Set workspace");
    const fix = overlay.page.locator(".status-bar button", { hasText: "Set workspace" });
    expect(await fix.getAttribute("title")).toBe(gone);
    await overlay.screenshot("workspace-folder-deleted");

    for (const control of [
      overlay.page.locator(".files-panel button", { hasText: "Set workspace" }),
      overlay.page.locator(".mission-next"),
      fix,
    ]) {
      await control.click();
      expect(await settingsTab(overlay)).toBe("Runtime");
      expect(await overlay.page.getByLabel("Workspace folder").inputValue()).toBe(GONE);
      await overlay.page.locator(".settings-card").getByRole("button", { name: "Close", exact: true }).click();
    }
  });

  test("a folder never approved keeps its own texts", async () => {
    const overlay = await openOverlay({
      settings: { panelsFiles: { visible: true, side: "right", width: 300 } },
      handlers: { ...pollHandlers({ ...readyAnswers, root: "" }), get_agent_status: () => ({ state: "mcp_error" }) },
    });
    await overlay.page.locator(".mission-title", { hasText: "Workspace missing" }).waitFor();
    expect(await overlay.page.locator(".mission-summary").innerText()).toBe(
      "Drel will not receive filesystem access until you approve a workspace folder.",
    );
    expect(await overlay.page.locator(".files-panel .file-error").allInnerTexts()).toEqual([
      "No workspace folder approved.",
      "Set a workspace folder in Settings → Provider → Workspace folder before browsing files.",
    ]);
    expect(await overlay.page.locator(".status-bar button", { hasText: "Review tools" }).count()).toBe(1);
  });
});

test("signed out, project sync still shows the approved folder", async () => {
  const overlay = await openOverlay({
    handlers: {
      ...pollHandlers(readyAnswers),
      list_meshlo_projects: () => {
        throw "Sign in to Harlix before syncing projects.";
      },
    },
  });
  const panel = overlay.page.locator(".project-sync-panel");
  await panel.locator(".project-sync-message.failed").waitFor();
  expect(await panel.locator(".project-sync-workspace").innerText()).toBe(`WORKSPACE\n${WORKSPACE}`);
  expect(await panel.locator(".project-sync-message.failed").innerText()).toBe("Sign in to Harlix before syncing projects.");
  await overlay.screenshot("project-sync-signed-out");
});

describe("a large file preview", () => {
  const ROOT = "/home/ada/rocket";
  const open = (text: string, width = 300) =>
    openOverlay({
      settings: { panelsFiles: { visible: true, side: "right", width } },
      handlers: {
        get_fs_root: () => ROOT,
        list_directory: () => [{ name: "big.log", path: `${ROOT}/big.log`, isDir: false, size: text.length }],
        read_text_preview: () => textPreview(text),
      },
    });

  test("shows the first 256 KiB, drawn a part at a time as it is scrolled, and says how much of how much", async () => {
    const text = `${"0123456789abcde\n".repeat(512 * 1024)}the end`;
    const overlay = await open(text);
    // Eight MiB through the test's bridge takes a while: the click does not wait for it.
    await overlay.page.locator(".file-row", { hasText: "big.log" }).click({ noWaitAfter: true });
    const preview = overlay.page.locator(".file-preview");
    await preview.waitFor({ timeout: 60000 });
    expect(await overlay.page.locator(".file-preview-cut").innerText()).toBe("Showing the first 256 KiB of 8 MiB.");
    const drawn = () => preview.evaluate((pre) => pre.textContent ?? "");
    const first = await drawn();
    expect(first.length).toBe(PREVIEW_PART_CHARS);
    expect(text.startsWith(first)).toBe(true);
    await overlay.screenshot("file-preview-large");
    // Each scroll to the end draws the next part, whole lines each, up to the first 256 KiB,
    // as a text node of its own: the parts drawn before stay the nodes they were.
    await preview.evaluate((pre) => ((pre.firstChild as Text & { drawnFirst?: boolean }).drawnFirst = true));
    const parts = () =>
      preview.evaluate((pre) => ({
        texts: [...pre.childNodes].every((node) => node.nodeType === Node.TEXT_NODE),
        count: pre.childNodes.length,
        first: (pre.firstChild as Text & { drawnFirst?: boolean }).drawnFirst === true && pre.firstChild!.textContent!.length,
      }));
    const seen = [first.length];
    while (seen.at(-1)! < 256 * 1024 && seen.length <= (256 * 1024) / PREVIEW_PART_CHARS) {
      await preview.evaluate((pre) => pre.scrollTo(0, pre.scrollHeight));
      await overlay.page.waitForFunction((length) => document.querySelector(".file-preview")!.textContent!.length > length, seen.at(-1)!);
      const shown = await drawn();
      expect(shown.endsWith("\n")).toBe(true);
      seen.push(shown.length);
      expect(await parts()).toEqual({ texts: true, count: seen.length, first: first.length });
    }
    expect(await drawn()).toBe(text.slice(0, 256 * 1024));
  });

  test("a box the first part does not fill twice over draws parts until it does, without a scroll", async () => {
    // Lines of a thousand characters: two of them are a part, a few rows each in a wide box.
    const text = `${"0123456789".repeat(100)}\n`.repeat(8 * 1024);
    const wide = await open(text, 1200);
    await wide.page.locator(".file-row", { hasText: "big.log" }).click({ noWaitAfter: true });
    const filled = wide.page.locator(".file-preview");
    await filled.waitFor({ timeout: 60000 });
    await wide.page.waitForFunction(() => {
      const pre = document.querySelector(".file-preview")!;
      return pre.childNodes.length > 1 && pre.scrollHeight > 2 * pre.clientHeight;
    });
    const box = await filled.evaluate((pre) => {
      const last = document.createRange();
      last.selectNodeContents(pre.lastChild!);
      return {
        scrollTop: pre.scrollTop,
        text: pre.textContent!,
        twoBoxes: 2 * pre.clientHeight,
        withoutLastPart: pre.scrollHeight - last.getBoundingClientRect().height,
      };
    });
    expect(box.scrollTop).toBe(0);
    expect(text.startsWith(box.text)).toBe(true);
    // It stopped at the part that filled it.
    expect(box.withoutLastPart).toBeLessThanOrEqual(box.twoBoxes);
  });

  test("a small file is shown whole, without the line", async () => {
    const overlay = await open("small\ntext");
    await overlay.page.locator(".file-row", { hasText: "big.log" }).click();
    await overlay.page.locator(".file-preview").waitFor();
    expect(await overlay.page.locator(".file-preview").innerText()).toBe("small\ntext");
    expect(await overlay.page.locator(".file-preview-cut").count()).toBe(0);
  });
});
