import { describe, expect, test } from "vitest";
import type { HermesRuntimeStatus } from "../src/state/runtime";
import { openOverlay, type Handlers, type Overlay } from "./harness";
import type { NativeCommand } from "../src/types/bridge";
import {
  WORKSPACE,
  freshAnswers,
  heldAnswer,
  managedRuntime,
  missingRuntime,
  notSignedIn,
  pollHandlers,
  readyAnswers,
  readyTools,
  recordSettingsRequests,
  tiles,
  unreachable,
  type PollAnswers,
} from "./missionFixtures";

// Wide enough that mission control, the chat panel and the project sync panel stand apart.
const viewport = { width: 1920, height: 1080 };

function open(answers: PollAnswers, handlers: Handlers = {}) {
  return openOverlay({ viewport, handlers: { ...pollHandlers(answers), ...handlers } });
}

async function heading(overlay: Overlay) {
  const mc = overlay.page.locator(".mission-control");
  return {
    title: await mc.locator(".mission-title").innerText(),
    summary: await mc.locator(".mission-summary").innerText(),
    next: await mc.locator(".mission-next").innerText(),
  };
}

function button(overlay: Overlay, name: string) {
  return overlay.page.locator(".mission-control").getByRole("button", { name, exact: true });
}

async function titled(overlay: Overlay, title: string) {
  await overlay.page.locator(".mission-title", { hasText: title }).waitFor();
}

test("a fresh install: the not-loaded tiles before the first poll, then the first next action", async () => {
  const root = heldAnswer<string>();
  const overlay = await open(freshAnswers, { get_fs_root: root.handler });
  await overlay.page.locator(".mission-control").waitFor();
  expect(await tiles(overlay)).toEqual([
    ["Drel", "stopped", "Real runtime status"],
    ["Agent runtime", "checking", "Runtime status has not loaded yet"],
    ["Workspace", "missing", "No approved folder"],
    ["AI connection", "checking", "AI connection status has not loaded yet"],
    ["Harlix API", "checking", "API connection status has not loaded yet"],
    ["Tools", "unknown", "0 ready, 0 blocked"],
  ]);
  expect(await overlay.page.locator(".runtime-banner").count()).toBe(0);
  expect(await button(overlay, "Choose runtime").count()).toBe(0);
  expect(await button(overlay, "Checking...").isDisabled()).toBe(true);
  await overlay.screenshot("mission-control-before-first-poll");

  root.release("");
  await button(overlay, "Recheck").waitFor();
  expect(await heading(overlay)).toEqual({
    title: "Workspace missing",
    summary: "Drel will not receive filesystem access until you approve a workspace folder.",
    next: "Set workspace",
  });
  expect(overlay.callsOf("has_secret").map((c) => c.args)).toEqual([{ name: "HARLIX_AGENT_TOKEN" }]);
  expect(await tiles(overlay)).toEqual([
    ["Drel", "stopped", "Real runtime status"],
    ["Agent runtime", "not installed", freshAnswers.runtime.lastError],
    ["Workspace", "missing", "No approved folder"],
    ["AI connection", "needs setup", `${notSignedIn.userFacingMessage} (harlix/drel-default)`],
    ["Harlix API", "reachable", "Harlix API is reachable."],
    ["Tools", "blocked", "1 ready, 2 blocked"],
  ]);
  const banner = overlay.page.locator(".runtime-banner.cannot-start");
  expect(await banner.locator("strong").innerText()).toBe(
    "Harlix Agent runtime is not installed. Managed install is blocked until upstream publishes a Linux runtime " +
      "asset; choose an existing runtime binary.",
  );
  expect(await button(overlay, "Choose runtime").getAttribute("title")).toContain("Choose an existing Hermes binary");
  expect(await button(overlay, "Update runtime").count()).toBe(0);
  expect(await button(overlay, "Roll back runtime").count()).toBe(0);

  const requests = await recordSettingsRequests(overlay);
  // Each request opens the settings dialog over mission control; it is closed again.
  await overlay.page.locator(".mission-next").click();
  await overlay.page.locator(".settings-card").getByRole("button", { name: "Close", exact: true }).click();
  await button(overlay, "Choose runtime").click();
  await overlay.page.locator(".settings-card").getByRole("button", { name: "Close", exact: true }).click();
  expect(await requests()).toEqual([{ tab: "provider" }, { tab: "runtime" }]);
  await overlay.screenshot("mission-control-fresh-install");
});

describe("each state shows its title, summary and one next action", () => {
  const slackBlocked = [
    ...readyTools.filter((t) => t.id !== "slack"),
    { id: "slack", status: "missing_secret", reasons: ["missing secret: SLACK_TOKEN", "missing secret: SLACK_TEAM_ID"] },
  ];
  // name, answers, title, summary, next action label, what the next action does
  test.each<[string, Partial<PollAnswers>, string, string, string, { tab: string } | "start" | "draft"]>([
    [
      "not signed in",
      { ai: notSignedIn },
      "Drel needs an AI connection",
      notSignedIn.userFacingMessage!,
      "Choose AI connection",
      { tab: "provider" },
    ],
    [
      "managed connection acknowledged without a token",
      {
        ai: {
          ...notSignedIn,
          acknowledgedUnavailable: true,
          userFacingMessage: "Harlix Agent Credits are selected, but Meshlo still needs Harlix sign-in before Drel can start.",
        },
      },
      "Provider key missing",
      "Drel could not start because no AI connection key is saved.",
      "Add provider key",
      { tab: "provider" },
    ],
    [
      "a tool server blocked",
      { tools: slackBlocked, agent: { state: "stopped" } },
      "Drel tools need setup",
      "slack: missing secret: SLACK_TOKEN",
      "Fix MCP setup",
      { tab: "mcp" },
    ],
    [
      "the agent's tools failed to start",
      { agent: { state: "mcp_error", message: "baseline MCP unavailable: filesystem (Unavailable)" } },
      "Drel tools need setup",
      "One or more enabled MCP servers are not ready.",
      "Fix MCP setup",
      { tab: "mcp" },
    ],
    [
      "runtime missing",
      { agent: { state: "missing_binary", message: "Harlix Agent runtime is not installed." }, runtime: missingRuntime },
      "Harlix Agent runtime missing",
      "Harlix Agent runtime is not installed. Install it or choose an existing runtime.",
      "Set up runtime",
      "start",
    ],
    [
      "a start that found no runtime, a runtime chosen since",
      {
        agent: { state: "missing_binary", message: "Harlix Agent runtime is not installed." },
        runtime: { ...managedRuntime, pathSource: "configured", resolvedPath: "/opt/hermes/bin/hermes" },
      },
      "Drel is stopped",
      "Workspace and setup are ready. Start Drel to work on this machine.",
      "Start Drel",
      "start",
    ],
    [
      "the API unreachable, the agent stopped",
      { api: unreachable, agent: { state: "stopped" } },
      "Drel is stopped",
      "Workspace and setup are ready. Start Drel to work on this machine.",
      "Start Drel",
      "start",
    ],
    ["ready", {}, "Drel is ready", "Drel can use the approved workspace and enabled tools.", "Ask Drel to analyze this project", "draft"],
  ])("%s", async (name, change, title, summary, next, effect) => {
    const overlay = await open({ ...readyAnswers, ...change }, { start_agent: () => ({ state: "starting" }) });
    await titled(overlay, title);
    expect(await heading(overlay)).toEqual({ title, summary, next });
    if (name.startsWith("a start that found no runtime")) expect((await tiles(overlay))[0]).toEqual(["Drel", "stopped", "Real runtime status"]);
    await overlay.screenshot(`mission-control-${name.replaceAll(" ", "-").replaceAll("'", "").replaceAll(",", "")}`);

    const requests = await recordSettingsRequests(overlay);
    await overlay.page.locator(".mission-next").click();
    if (effect === "start") {
      await overlay.waitForCall("start_agent");
    } else if (effect === "draft") {
      await overlay.page.locator(".chat-draft").waitFor();
      expect(await overlay.page.locator(".chat-draft").inputValue()).toBe("Analyze this project and tell me the highest-value next fix.");
      expect(overlay.callsOf("send_chat_message")).toHaveLength(0);
    } else {
      expect(await requests()).toEqual([effect]);
    }
  });

  test("a ready install shows every tile ready and the runtime banner in green", async () => {
    const overlay = await open(readyAnswers);
    await titled(overlay, "Drel is ready");
    expect(await tiles(overlay)).toEqual([
      ["Drel", "ready", "Real runtime status"],
      ["Agent runtime", "managed", "Hermes Agent v0.4.0"],
      ["Workspace", "ready", WORKSPACE],
      ["AI connection", "signed in", "Harlix manages this connection. No provider key required. (harlix/drel-default)"],
      ["Harlix API", "reachable", "Harlix API is reachable."],
      ["Tools", "ready", "8 ready, 0 blocked"],
    ]);
    const banner = overlay.page.locator(".runtime-banner.can-start");
    expect(await banner.innerText()).toBe(`Harlix Agent runtime is managed by Meshlo and ready to start.\n${managedRuntime.resolvedPath}`);
    expect(await overlay.page.locator(".mission-foot").innerText()).toBe("Selected: none\nTerminal context: none");
  });

  test("an unreachable API shows its error in its tile", async () => {
    const overlay = await open({ ...readyAnswers, api: unreachable });
    await titled(overlay, "Drel is ready");
    expect((await tiles(overlay))[4]).toEqual([
      "Harlix API",
      "unreachable",
      "Harlix API is unreachable from this desktop session. Nothing answered at https://api.harlix.example/health. " +
        "Check the address and your network connection, then try again.",
    ]);
  });
});

describe("the poll", () => {
  test("Recheck polls at once; a poll with one rejected command changes nothing", async () => {
    const overlay = await open(freshAnswers);
    await titled(overlay, "Workspace missing");
    const warnings: string[] = [];
    overlay.page.on("console", (message) => {
      if (message.type() === "warning") warnings.push(message.text());
    });

    const root = heldAnswer<string>();
    overlay.handle("get_fs_root", root.handler);
    overlay.handle("get_ai_connection_status", () => readyAnswers.ai);
    overlay.handle("check_mcp_readiness", () => readyTools);
    // Counted from here: the setup wizard, shown until the stored settings arrive, asks for
    // the connection status too.
    const polled: NativeCommand[] = [
      "has_secret",
      "check_mcp_readiness",
      "get_hermes_runtime_status",
      "get_ai_connection_status",
      "check_harlix_api_connection",
    ];
    const before = polled.map((cmd) => overlay.callsOf(cmd).length);
    await button(overlay, "Recheck").click();
    expect(await button(overlay, "Checking...").isDisabled()).toBe(true);
    expect(polled.map((cmd) => overlay.callsOf(cmd).length)).toEqual(before.map((count) => count + 1));
    root.release(WORKSPACE);
    await titled(overlay, "Drel is stopped");
    expect((await tiles(overlay))[2]).toEqual(["Workspace", "ready", WORKSPACE]);

    overlay.handle("get_fs_root", () => "/elsewhere");
    overlay.handle("get_ai_connection_status", () => notSignedIn);
    overlay.handle("check_harlix_api_connection", () => {
      throw "health check crashed";
    });
    const runtime = heldAnswer<HermesRuntimeStatus>();
    overlay.handle("get_hermes_runtime_status", runtime.handler);
    await button(overlay, "Recheck").click();
    await expect.poll(() => overlay.callsOf("check_harlix_api_connection").length).toBe(3);
    // The poll ends only when every command has answered, also after one failed.
    await new Promise((settle) => setTimeout(settle, 300));
    expect(await button(overlay, "Checking...").isDisabled()).toBe(true);
    expect(warnings.filter((w) => w.startsWith("mission control refresh failed"))).toEqual([]);
    runtime.release(managedRuntime);
    await button(overlay, "Recheck").waitFor();
    await expect.poll(() => warnings.some((w) => w.startsWith("mission control refresh failed"))).toBe(true);
    expect(await heading(overlay)).toMatchObject({ title: "Drel is stopped" });
    expect((await tiles(overlay))[2]).toEqual(["Workspace", "ready", WORKSPACE]);
  });

  test("polls every ten seconds, and skips a tick while the previous poll still runs", async () => {
    const overlay = await open(readyAnswers);
    await titled(overlay, "Drel is ready");
    await overlay.page.clock.install();
    await overlay.page.reload();
    await titled(overlay, "Drel is ready");
    const polls = () => overlay.callsOf("get_fs_root").length;
    const before = polls();

    await overlay.page.clock.runFor(10_000);
    await expect.poll(polls).toBe(before + 1);

    const api = heldAnswer<unknown>();
    overlay.handle("check_harlix_api_connection", api.handler);
    await overlay.page.clock.runFor(10_000);
    await expect.poll(api.calls).toBe(1);
    // A timed poll after the first shows nothing while it runs, so one that finds nothing
    // new draws nothing: the button still offers a recheck.
    expect(await button(overlay, "Recheck").isDisabled()).toBe(false);
    await overlay.page.clock.runFor(20_000);
    await new Promise((settle) => setTimeout(settle, 500));
    expect(polls()).toBe(before + 2);

    api.release(unreachable);
    await overlay.page.clock.runFor(10_000);
    await expect.poll(polls).toBe(before + 3);
  });
});

// What is cut or lies over something else inside mission control, as readable lines.
function innerLayoutFaults(overlay: Overlay) {
  return overlay.page.locator(".mission-control").evaluate((mc) => {
    const faults: string[] = [];
    const name = (el: Element) => `${el.className || el.tagName} "${(el as HTMLElement).innerText.slice(0, 40)}"`;
    const box = mc.getBoundingClientRect();
    for (const el of mc.querySelectorAll<HTMLElement>("*")) {
      const r = el.getBoundingClientRect();
      if (r.left < box.left - 0.5 || r.right > box.right + 0.5) faults.push(`sticks out: ${name(el)}`);
      // The selected path ends in an ellipsis on purpose: its tooltip holds it whole.
      if (!el.matches(".mission-selected") && (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1)) {
        faults.push(`cut: ${name(el)}`);
      }
      const children = [...el.children].map((child) => [child, child.getBoundingClientRect()] as const);
      for (const [i, [a, ra]] of children.entries()) {
        for (const [b, rb] of children.slice(i + 1)) {
          const apart = ra.right <= rb.left + 0.5 || rb.right <= ra.left + 0.5 || ra.bottom <= rb.top + 0.5 || rb.bottom <= ra.top + 0.5;
          if (!apart) faults.push(`overlap: ${name(a)} / ${name(b)}`);
        }
      }
    }
    return faults;
  });
}

describe("nothing inside mission control overlaps or is cut", () => {
  // Long texts everywhere: a runtime error, an unreachable API with its error, a failed agent.
  const longest: PollAnswers = {
    ...freshAnswers,
    api: unreachable,
    agent: { state: "config_error", message: "failed to write config.yaml: permission denied (os error 13)" },
  };
  test.each<[string, { width: number; height: number }, PollAnswers, string]>([
    ["1280x800, long texts", { width: 1280, height: 800 }, longest, "Workspace missing"],
    ["1280x800, ready", { width: 1280, height: 800 }, readyAnswers, "Drel is ready"],
    ["1920x1080, long texts", { width: 1920, height: 1080 }, longest, "Workspace missing"],
    ["1920x1080, ready", { width: 1920, height: 1080 }, readyAnswers, "Drel is ready"],
  ])("%s", async (name, size, answers, title) => {
    const overlay = await openOverlay({ viewport: size, handlers: pollHandlers(answers) });
    await titled(overlay, title);
    await button(overlay, "Recheck").waitFor();
    expect(await innerLayoutFaults(overlay)).toEqual([]);
    if (size.width === 1280) await overlay.screenshot(`mission-control-${name.replaceAll(", ", "-").replaceAll(" ", "-")}`);
  });
});
