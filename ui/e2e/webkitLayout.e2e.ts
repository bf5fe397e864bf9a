// The layout table again, in WebKitGTK, the engine the program ships, with the same answers
// from a bridge that answers each command with a fixed value.
import { mkdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, inject, test } from "vitest";
import { DEFAULTS, type Settings } from "../src/state/settings";
import type { Handlers } from "./harness";
import { caseTable, essentialsShown, expectedChecks, findHiddenEssentials, findUnreachable, handlers, settledScript } from "./layoutCases";
import { cardAndStatusBar, wizardHandlers } from "./setupFixtures";
import { serveFolder, type StaticServer } from "./staticServer";
import { startWebKit, type WebKitSession } from "./webkitSession";

const SCREENSHOTS = fileURLToPath(new URL("../test-output/screenshots/", import.meta.url));
// The sizes people have, with every panel open: looked at as pictures too.
const PICTURED = ["1280x720 chat-terminal-files", "1366x768 chat-terminal-files", "1920x1080 chat-terminal-files", "1280x720 large-panels"];

// Runs in the page before its own script: the bridge, answering from `answers`.
function fixedBridge(answers: Record<string, unknown>) {
  let next = 1;
  (globalThis as unknown as { __MESHLO__: unknown }).__MESHLO__ = {
    invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
      if (cmd === "update_settings") return args.next;
      if (Object.hasOwn(answers, cmd)) return answers[cmd];
      throw `no test handler for ${cmd}`;
    },
    listen: async () => next++,
    unlisten: async () => true,
  };
}

async function fixedAnswers(settings: Partial<Settings>, table: Handlers) {
  const answers: Record<string, unknown> = { get_agent_status: { state: "stopped" }, get_fs_root: "", hide_overlay: null };
  for (const [cmd, handler] of Object.entries(table)) answers[cmd] = (await handler({})) ?? null;
  answers.get_settings = { ...DEFAULTS, onboarded: true, ...settings };
  return answers;
}

let webkit: WebKitSession | undefined;
let server: StaticServer | undefined;
let entryPage = "";
const pages = new Map<string, string>();

beforeAll(async () => {
  entryPage = await readFile(join(inject("overlayDir"), "index.html"), "utf8");
  server = await serveFolder(inject("overlayDir"), pages);
  webkit = await startWebKit();
  await mkdir(SCREENSHOTS, { recursive: true });
}, 60_000);
afterAll(async () => {
  await webkit?.close();
  await server?.close();
});

// The entry page with the fixed bridge in front of the bundle, served at a path of its own.
async function pageWith(name: string, settings: Partial<Settings>, table: Handlers = handlers): Promise<string> {
  const answers = JSON.stringify(await fixedAnswers(settings, table)).replaceAll("<", "\\u003c");
  const path = `/webkit-${name.replaceAll(" ", "-")}.html`;
  pages.set(path, entryPage.replace("<head>", `<head><script>(${fixedBridge})(${answers});</script>`));
  return `${server!.url}${path}`;
}

describe("in WebKitGTK, every control can be reached", () => {
  test.each(caseTable)("%s", async (name, viewport, settings) => {
    const page = webkit!;
    await page.open(await pageWith(name, settings), viewport);
    await page.waitUntil(settledScript(settings));
    if (PICTURED.includes(name)) await page.screenshot(`${SCREENSHOTS}webkit-layout-${name.replace(" ", "-")}.png`);

    if (essentialsShown(name)) expect(await page.run<string[]>(`return (${findHiddenEssentials})();`)).toEqual([]);
    const { checked, faults } = await page.run<{ checked: string[]; faults: string[] }>(`return (${findUnreachable})();`);
    expect(faults).toEqual([]);
    expect(checked).toEqual(expect.arrayContaining(expectedChecks(settings)));
  });
});

test("in WebKitGTK at 1280x720, every card of the wizard ends above the status bar", async () => {
  const page = webkit!;
  await page.open(await pageWith("wizard", { onboarded: false }, wizardHandlers()), { width: 1280, height: 720 });
  const press = (label: string) =>
    page.run(
      `[...document.querySelectorAll(".setup-card button")].find((b) => b.innerText.trim().startsWith(${JSON.stringify(label)})).click();`,
    );
  const shows = (text: string) => page.waitUntil(`document.querySelector(".setup-card").innerText.includes(${JSON.stringify(text)})`);
  const fits = async (step: string) => {
    const [top, bottom, statusTop] = await page.run<number[]>(`return ${cardAndStatusBar};`);
    expect({ step, top: top >= 0, bottom: bottom <= statusTop }).toEqual({ step, top: true, bottom: true });
  };
  await shows("Press");
  await fits("welcome");
  await press("Next");
  for (const [mode, field] of [
    ["Use Harlix Agent Credits", "Harlix email"],
    ["Connect my own provider", "Model provider"],
    ["Use local or custom AI", "Compatibility mode"],
  ]) {
    await press(mode);
    await shows(field);
    await fits(mode);
  }
  await page.screenshot(`${SCREENSHOTS}webkit-wizard-1280x720-connection.png`);
  await press("Next");
  await shows("Pick the folder Drel is allowed to read and edit.");
  await fits("workspace");
  await page.waitUntil(`document.querySelector(".setup-card input").value !== ""`);
  await press("Approve & Next");
  await shows("Risk, scope, and readiness shown for each tool.");
  await fits("tools");
  await press("Next");
  await shows("Some tools need credentials.");
  await fits("secrets");
  await press("Next");
  await shows("Finish writes Drel tool config");
  await fits("done");
});
