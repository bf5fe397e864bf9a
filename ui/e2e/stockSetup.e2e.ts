// A new user on a stock machine (no `python`, no tokens, nothing on the loopback tool port):
// the wizard ticks only the tools that are ready, says in plain words what the others need,
// finishes with the defaults, and never lets the focus fall to the page. Every answer comes
// 600 ms late, as native answers do.
import { expect, test, vi } from "vitest";
import type { McpReadiness } from "../src/state/mission";
import type { Settings } from "../src/state/settings";
import { openOverlay, type Handler, type Overlay } from "./harness";
import { managedRuntime } from "./missionFixtures";
import { FRESH, signedIn, storedSettings, wizard, wizardHandlers } from "./setupFixtures";

vi.setConfig({ testTimeout: 90_000 });

const LATE_MS = 600;

function late(handlers: Record<string, Handler>): Record<string, Handler> {
  return Object.fromEntries(
    Object.entries(handlers).map(([cmd, answer]) => [
      cmd,
      async (args: Record<string, unknown>) => {
        await new Promise((resolve) => setTimeout(resolve, LATE_MS));
        return answer(args);
      },
    ]),
  );
}

// What the native check finds on a fresh Debian home, for whichever tools are stored.
const STOCK: Record<string, McpReadiness> = {
  filesystem: { id: "filesystem", status: "ready", reasons: [] },
  git: { id: "git", status: "ready", reasons: [] },
  github: { id: "github", status: "missing_secret", reasons: ["missing secret: GITHUB_TOKEN"] },
  blender: { id: "blender", status: "unavailable", reasons: ["command not found on PATH: python"] },
  figma: { id: "figma", status: "missing_secret", reasons: ["missing secret: FIGMA_TOKEN"] },
  unreal: { id: "unreal", status: "unavailable", reasons: ["nothing is listening at 127.0.0.1:5678"] },
  "chrome-devtools": { id: "chrome-devtools", status: "ready", reasons: [] },
  slack: { id: "slack", status: "missing_secret", reasons: ["missing secret: SLACK_TOKEN", "missing secret: SLACK_TEAM_ID"] },
};
const DEFAULTS = Object.keys(STOCK);

async function stockWizard() {
  const store = storedSettings(FRESH);
  const overlay = await openOverlay({
    viewport: { width: 1280, height: 720 },
    handlers: late({
      ...wizardHandlers(store),
      get_ai_connection_status: () => signedIn,
      get_hermes_runtime_status: () => managedRuntime,
      check_mcp_readiness: () => {
        const chosen = store.current().enabledMcpServers;
        return (chosen.length > 0 ? chosen : DEFAULTS).map((id) => STOCK[id]);
      },
    }),
  });
  const w = wizard(overlay);
  await w.card.waitFor();
  return { overlay, w, store };
}

const focused = (overlay: Overlay) =>
  overlay.page.evaluate(() => {
    const active = document.activeElement as HTMLElement | null;
    return { inCard: active?.closest(".setup-card") !== null && active !== document.body, text: active?.innerText ?? "" };
  });

test("the tools step ticks only the ready defaults, says what the others need, and the first Finish succeeds", async () => {
  const { overlay, w, store } = await stockWizard();
  await w.button("Next").click();
  await w.button("Next").click();
  await expect.poll(() => w.field("Workspace folder").inputValue()).not.toBe("");
  await w.button("Approve & Next").click();
  await w.card.getByText("Risk, scope, and readiness shown for each tool.").waitFor();
  await expect.poll(() => w.ticked()).toEqual(["filesystem", "git", "chrome-devtools"]);
  const reasons = await w.card.locator(".tool-reason").allInnerTexts();
  expect(reasons).toEqual([
    "· needs a GitHub token",
    "· needs the `python` command, which is not installed",
    "· needs a Figma token",
    "· needs its program running: nothing answers at 127.0.0.1:5678",
    "· needs a Slack token",
    "· needs a Slack team ID",
  ]);
  await overlay.screenshot("stock-wizard-tools-1280x720");
  await w.button("Next").click();
  // The done step opens on Finish.
  await expect.poll(async () => (await focused(overlay)).text).toBe("Finish");
  await overlay.page.keyboard.press("Enter");
  await overlay.page.locator(".mission-control").waitFor({ timeout: 20_000 });
  expect(store.current()).toMatchObject({ onboarded: true, enabledMcpServers: ["filesystem", "git", "chrome-devtools"] });
  await overlay.waitForCall("start_agent");
});

test("a Finish stopped at a ticked tool names it and its fix, and the focus goes to the fix; Tab stays in the card", async () => {
  const { overlay, w } = await stockWizard();
  await w.button("Next").click();
  await w.button("Next").click();
  await expect.poll(() => w.field("Workspace folder").inputValue()).not.toBe("");
  // Enter in the folder field approves, as the button does.
  await w.field("Workspace folder").press("Enter");
  await w.card.getByText("Risk, scope, and readiness shown for each tool.").waitFor();
  await expect.poll(() => w.ticked()).toEqual(["filesystem", "git", "chrome-devtools"]);
  await w.toolBox("blender").check();
  await w.button("Next").click();
  await w.button("Finish").click();
  // Busy, Finish keeps the focus.
  expect((await focused(overlay)).text).toBe("Starting…");
  await w.error().waitFor({ timeout: 20_000 });
  expect(await w.error().innerText()).toBe(
    "Error: MCP is not ready: Blender needs the `python` command, which is not installed (untick Blender on the tools step, or set it up and Finish again)",
  );
  expect(await w.error().getAttribute("role")).toBe("alert");
  await expect.poll(async () => (await focused(overlay)).text).toBe("Change tools");
  await overlay.screenshot("stock-wizard-finish-stopped-1280x720");
  for (let i = 0; i < 8; i++) {
    await overlay.page.keyboard.press("Tab");
    expect((await focused(overlay)).inCard, `after Tab ${i + 1}`).toBe(true);
  }
  await w.button("Change tools").focus();
  await overlay.page.keyboard.press("Enter");
  await w.card.getByText("Risk, scope, and readiness shown for each tool.").waitFor();
  expect((await focused(overlay)).inCard).toBe(true);
  expect(overlay.callsOf("update_settings").map((c) => (c.args.next as Settings).onboarded)).toEqual([false]);
});

test("a failed sign-in says why beside its button, and takes the focus there", async () => {
  const store = storedSettings(FRESH);
  const overlay = await openOverlay({
    viewport: { width: 1280, height: 720 },
    handlers: late({
      ...wizardHandlers(store),
      login_harlix_account: () => {
        throw "Harlix login failed: 401 Unauthorized";
      },
    }),
  });
  const w = wizard(overlay);
  await w.card.waitFor();
  await w.button("Next").click();
  // Before any attempt the requirement is a hint, not an error.
  await w.card.locator(".setup-note[role=status]", { hasText: "Drel needs an AI connection." }).waitFor();
  expect(await w.error().count()).toBe(0);
  await w.field("Harlix email").fill("dev@example.com");
  await w.field("Harlix password").fill("wrong");
  await w.button("Sign in and connect Drel").click();
  const failure = w.card.locator(".sign-in-error");
  await failure.waitFor({ timeout: 10_000 });
  expect(await failure.innerText()).toBe("Sign-in failed: wrong email or password (401 Unauthorized).");
  await expect.poll(() => overlay.page.evaluate(() => document.activeElement?.classList.contains("sign-in-error"))).toBe(true);
  // Beside the button: right under it.
  const [button, box] = await Promise.all([w.button("Sign in and connect Drel").boundingBox(), failure.boundingBox()]);
  expect(box!.y - (button!.y + button!.height)).toBeLessThan(40);
  await overlay.screenshot("stock-wizard-sign-in-failed-1280x720");
});
