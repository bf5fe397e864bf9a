import { describe, expect, test, vi } from "vitest";
import type { AiConnectionStatus } from "../src/state/mission";
import type { Settings } from "../src/state/settings";
import { openOverlay, type Handler, type Handlers, type Overlay } from "./harness";
import { heldAnswer } from "./missionFixtures";
import {
  CATALOG,
  DEFAULT_TOOLS,
  DOCUMENTS,
  FRESH,
  MANAGED_BASE,
  WORK,
  loginAnswer,
  notSignedIn,
  ready,
  secretStore,
  signedIn,
  storedSettings,
  walkToDone,
  wizard,
  wizardHandlers,
} from "./setupFixtures";

// Each test walks through several steps: on a busy machine that takes a while.
vi.setConfig({ testTimeout: 90_000 });

const viewport = { width: 1280, height: 900 };

async function openWizard(handlers: Handlers = {}, store = storedSettings(FRESH)) {
  const overlay = await openOverlay({ viewport, handlers: { ...wizardHandlers(store), ...handlers } });
  await overlay.page.locator(".setup-card").waitFor();
  return overlay;
}

// The calls made since `from`, as [command, arguments].
function callsSince(overlay: Overlay, from: number) {
  return overlay.calls.slice(from).map((c) => [c.cmd, c.args]);
}

test("where the desktop did not bind Super + H, the welcome step names the ways that work", async () => {
  const overlay = await openWizard();
  const w = wizard(overlay);
  await overlay.waitForListener("ui://shortcut-state");
  await overlay.emit("ui://shortcut-state", { works: false, trayIcon: false });
  await w.card.locator(".setup-step", { hasText: "Super + H does not work on this desktop" }).waitFor();
  expect(await w.card.locator(".setup-step p").first().innerText()).toBe(
    "Super + H does not work on this desktop: to show the overlay after you hide it, start Harlix Meshlo again.",
  );
  expect(await overlay.page.locator(".status-right .hotkey-hint").innerText()).toBe("Start Harlix Meshlo again to show overlay");
  await overlay.screenshot("wizard-1-welcome-no-shortcut");
});

test("a fresh install walks to Finish: sign-in, workspace, tools, secrets, then the agent starts", async () => {
  const store = storedSettings(FRESH);
  let connected = false;
  const overlay = await openWizard(
    {
      login_harlix_account: (args) => {
        store.handlers.update_settings({ next: { ...store.current(), aiConnectionBaseUrl: MANAGED_BASE } });
        connected = true;
        return { ...loginAnswer, email: args.email };
      },
      get_ai_connection_status: () => (connected ? signedIn : notSignedIn),
    },
    store,
  );
  const w = wizard(overlay);
  expect(await w.card.locator(".setup-title").innerText()).toBe("Harlix Meshlo");
  expect(await w.card.locator(".setup-step").innerText()).toContain("Press Super + H any time to toggle the overlay.");
  await overlay.screenshot("wizard-1-welcome");
  await expect.poll(() => overlay.callsOf("get_ai_connection_status").length).toBe(1);
  const opening = overlay.calls.map((c) => c.cmd).sort();
  expect(opening).toEqual(
    ["get_agent_status", "get_ai_connection_status", "get_default_workspace_root", "get_fs_root", "get_settings", "list_mcp_servers"].sort(),
  );

  let mark = overlay.calls.length;
  await w.button("Next").click();
  await w.field("Harlix email").fill("  dev@example.com ");
  await w.field("Harlix password").fill(" secret pass ");
  await w.card.getByText(notSignedIn.userFacingMessage!).waitFor();
  expect(await w.card.getByText("Acknowledge Harlix Agent Credits").count()).toBe(1);
  await overlay.screenshot("wizard-2-connection-managed");
  await w.button("Sign in and connect Drel").click();
  await w.card.getByText("Signed in as dev@example.com. Drel Default is connected.").waitFor();
  expect(await w.field("Harlix password").inputValue()).toBe("");
  expect(await w.card.getByText("Acknowledge Harlix Agent Credits").count()).toBe(0);
  expect(await w.card.locator(".setup-note[role=status]").last().innerText()).toBe(signedIn.userFacingMessage);
  await overlay.screenshot("wizard-2-connection-signed-in");

  await w.button("Next").click();
  await expect.poll(() => w.field("Workspace folder").inputValue()).toBe(DOCUMENTS);
  await overlay.screenshot("wizard-3-workspace");
  await w.field("Workspace folder").fill(`  ${WORK} `);
  await w.button("Approve & Next").click();
  await w.card.getByText("Risk, scope, and readiness shown for each tool.").waitFor();
  expect(await w.ticked()).toEqual(DEFAULT_TOOLS);
  for (const id of ["figma", "slack", "blender"]) await w.toolBox(id).click();
  await overlay.screenshot("wizard-4-tools");

  await w.button("Next").click();
  await w.field("GITHUB_TOKEN").fill("  ghp_secret  ");
  await overlay.screenshot("wizard-5-secrets");
  await w.button("Next").click();
  await overlay.screenshot("wizard-6-done");
  expect(callsSince(overlay, mark)).toEqual([
    ["login_harlix_account", { email: "dev@example.com", password: " secret pass " }],
    ["get_settings", {}],
    ["get_ai_connection_status", {}],
    ["set_workspace_root", { path: WORK }],
    ["check_mcp_readiness", {}],
  ]);

  mark = overlay.calls.length;
  const enabled = ["filesystem", "git", "github", "unreal", "chrome-devtools"];
  const setup: Settings = { ...FRESH, aiConnectionBaseUrl: MANAGED_BASE, workspaceRoot: WORK, enabledMcpServers: enabled };
  await w.button("Finish").click();
  await overlay.page.locator(".mission-control").waitFor();
  const finish = callsSince(overlay, mark);
  expect(finish.slice(0, 8)).toEqual([
    ["update_settings", { next: { ...setup, onboarded: false } }],
    ["get_ai_connection_status", {}],
    ["set_secret", { name: "GITHUB_TOKEN", value: "ghp_secret" }],
    ["check_mcp_readiness", {}],
    ["materialize_hermes_config", { enabled }],
    ["get_hermes_runtime_status", {}],
    ["update_settings", { next: { ...setup, onboarded: true } }],
    ["start_agent", {}],
  ]);
  expect(await overlay.page.locator(".setup-root").count()).toBe(0);
  await overlay.screenshot("wizard-finished-overlay");
});

type Wizard = ReturnType<typeof wizard>;

function lastSaved(overlay: Overlay): Settings {
  const saves = overlay.callsOf("update_settings");
  return saves[saves.length - 1].args.next as Settings;
}

describe("each connection mode stores its own fields", () => {
  const keyLabel = (name: string) => `${name} (stored securely on this machine)`;
  // name, what the user does on the connection step, stored connection fields, the key stored first
  test.each<[string, (w: Wizard, overlay: Overlay) => Promise<void>, Partial<Settings>, [string, string] | null]>([
    [
      "byok with the first provider",
      async (w) => {
        await w.card.getByRole("button", { name: /^Connect my own provider/ }).click();
        await expect.poll(() => w.field("Model provider").inputValue()).toBe("openrouter");
        await w.field(keyLabel("OPENROUTER_API_KEY")).fill("sk-or-1");
      },
      {
        aiConnectionMode: "byok",
        aiConnectionProvider: "openrouter",
        provider: "openrouter",
        aiConnectionLabel: "Connect my own provider",
        aiConnectionModelAlias: "openai/gpt-4o-mini",
        model: "openai/gpt-4o-mini",
        aiConnectionBaseUrl: "https://openrouter.ai/api/v1",
        baseUrl: "https://openrouter.ai/api/v1",
        aiConnectionSecretName: "OPENROUTER_API_KEY",
      },
      ["OPENROUTER_API_KEY", "sk-or-1"],
    ],
    [
      "byok with another provider and a key typed with spaces",
      async (w, overlay) => {
        await w.card.getByRole("button", { name: /^Connect my own provider/ }).click();
        await w.field("Model provider").selectOption({ label: "Anthropic" });
        await expect.poll(() => w.field("Model or alias").inputValue()).toBe("claude-3-5-sonnet-latest");
        expect(await w.field("Base URL").inputValue()).toBe("https://api.anthropic.com");
        expect(await w.field("Secret name").inputValue()).toBe("ANTHROPIC_API_KEY");
        await w.field(keyLabel("ANTHROPIC_API_KEY")).fill("  sk-ant-1  ");
        await overlay.screenshot("wizard-2-connection-byok");
      },
      {
        aiConnectionMode: "byok",
        aiConnectionProvider: "anthropic",
        provider: "anthropic",
        aiConnectionLabel: "Anthropic",
        aiConnectionModelAlias: "claude-3-5-sonnet-latest",
        model: "claude-3-5-sonnet-latest",
        aiConnectionBaseUrl: "https://api.anthropic.com",
        baseUrl: "https://api.anthropic.com",
        aiConnectionSecretName: "ANTHROPIC_API_KEY",
      },
      ["ANTHROPIC_API_KEY", "sk-ant-1"],
    ],
    [
      "local endpoint without a secret name stores no key",
      async (w, overlay) => {
        await w.card.getByRole("button", { name: /^Use local or custom AI/ }).click();
        await expect.poll(() => w.field("Compatibility mode").inputValue()).toBe("local");
        await w.field("Compatibility mode").selectOption({ label: "vLLM" });
        await w.field("Model or alias").fill("qwen2.5-coder");
        await w.field("Base URL").fill("http://127.0.0.1:8000/v1");
        await w.field(keyLabel("Optional key")).fill("typed but nameless");
        await overlay.screenshot("wizard-2-connection-local");
      },
      {
        aiConnectionMode: "local_custom",
        aiConnectionProvider: "vllm",
        provider: "vllm",
        aiConnectionLabel: "Use local or custom AI",
        aiConnectionModelAlias: "qwen2.5-coder",
        model: "qwen2.5-coder",
        aiConnectionBaseUrl: "http://127.0.0.1:8000/v1",
        baseUrl: "http://127.0.0.1:8000/v1",
        aiConnectionSecretName: "",
      },
      null,
    ],
    [
      "managed chosen again after another mode, not signed in but acknowledged",
      async (w) => {
        await w.card.getByRole("button", { name: /^Use local or custom AI/ }).click();
        await w.field("Model or alias").fill("edited");
        await w.card.getByRole("button", { name: /^Use Harlix Agent Credits/ }).click();
        await w.card.getByText("Acknowledge Harlix Agent Credits are not connected yet.", { exact: false }).click();
      },
      {
        aiConnectionMode: "harlix_managed",
        aiConnectionProvider: "harlix-managed",
        provider: "harlix",
        aiConnectionLabel: "Drel Default",
        aiConnectionModelAlias: "harlix/drel-default",
        model: "harlix/drel-default",
        aiConnectionBaseUrl: MANAGED_BASE,
        baseUrl: MANAGED_BASE,
        aiConnectionSecretName: "HARLIX_AGENT_TOKEN",
        aiConnectionAcknowledgedUnavailable: true,
      },
      null,
    ],
  ])("%s", async (_name, act, fields, key) => {
    const managed = fields.aiConnectionMode === "harlix_managed";
    const overlay = await openWizard({ get_ai_connection_status: () => (managed ? notSignedIn : signedIn) });
    const w = wizard(overlay);
    await w.button("Next").click();
    await act(w, overlay);
    await walkToDone(w);
    const mark = overlay.calls.length;
    await w.button("Finish").click();
    await overlay.page.locator(".mission-control").waitFor();
    const secrets = overlay.calls.slice(mark).filter((c) => c.cmd === "set_secret");
    expect(secrets.map((c) => c.args)).toEqual(key ? [{ name: key[0], value: key[1] }] : []);
    expect(overlay.calls[mark].cmd).toBe(key ? "set_secret" : "update_settings");
    expect(lastSaved(overlay)).toMatchObject({ ...fields, onboarded: true, enabledMcpServers: DEFAULT_TOOLS });
  });
});

describe("the connection status describes the stored mode", () => {
  const localStored: Settings = {
    ...FRESH,
    aiConnectionMode: "local_custom",
    aiConnectionProvider: "local",
    aiConnectionModelAlias: "qwen2.5-coder",
    aiConnectionBaseUrl: "http://127.0.0.1:8000/v1",
  };
  const localReady: AiConnectionStatus = {
    mode: "local_custom",
    provider: "local",
    label: "Use local or custom AI",
    model: "qwen2.5-coder",
    baseUrl: "http://127.0.0.1:8000/v1",
    hasRequiredSecret: true,
    oauthConnected: false,
    ready: true,
    userFacingMessage: "Drel will use your local or custom OpenAI-compatible endpoint.",
    acknowledgedUnavailable: false,
  };
  const card = { managed: /^Use Harlix Agent Credits/, byok: /^Connect my own provider/, local: /^Use local or custom AI/ };
  // name, stored settings, their status, then the cards picked in turn with the status box shown after each
  test.each<[string, Settings, AiConnectionStatus, [keyof typeof card | null, string | null][]]>([
    [
      "managed stored, not signed in",
      FRESH,
      notSignedIn,
      [
        [null, `note:${notSignedIn.userFacingMessage}`],
        ["local", null],
        ["byok", null],
        ["managed", `note:${notSignedIn.userFacingMessage}`],
      ],
    ],
    [
      "a local endpoint stored and ready",
      localStored,
      localReady,
      [
        [null, `note:${localReady.userFacingMessage}`],
        ["managed", null],
        ["local", `note:${localReady.userFacingMessage}`],
      ],
    ],
  ])("%s", async (_name, stored, status, picks) => {
    const overlay = await openWizard({ get_ai_connection_status: () => status }, storedSettings(stored));
    const w = wizard(overlay);
    await w.button("Next").click();
    const statusBox = () =>
      w.card
        // A hint until an attempt failed: never the red of an error.
        .locator(".setup-step .setup-note[role=status], .setup-step .chat-message")
        .evaluateAll((boxes) =>
          boxes.map((box) => `${box.classList.contains("setup-note") ? "note" : "box"}:${(box as HTMLElement).innerText}`),
        );
    for (const [pick, shown] of picks) {
      if (pick) await w.card.getByRole("button", { name: card[pick] }).click();
      await expect.poll(statusBox).toEqual(shown ? [shown] : []);
      if (pick === "local" && status === notSignedIn) await overlay.screenshot("wizard-2-connection-local-over-managed");
    }
  });
});

describe("sign-in", () => {
  test("runs once at a time and cannot start with a blank e-mail or password", async () => {
    const login = heldAnswer<typeof loginAnswer>();
    const overlay = await openWizard({ login_harlix_account: login.handler });
    const w = wizard(overlay);
    await w.button("Next").click();
    const signIn = w.button("Sign in and connect Drel");
    for (const [email, password] of [
      ["", "pw"],
      ["   ", "pw"],
      ["dev@example.com", "  "],
    ]) {
      await w.field("Harlix email").fill(email);
      await w.field("Harlix password").fill(password);
      await expect.poll(() => signIn.isDisabled()).toBe(true);
    }
    await w.field("Harlix password").fill("pw");
    await signIn.click();
    const busy = w.button("Connecting...");
    expect(await busy.isDisabled()).toBe(true);
    // The step buttons stay usable while it runs.
    expect(await w.button("Next").isDisabled()).toBe(false);
    login.release(loginAnswer);
    await w.card.getByText(`Signed in as ${loginAnswer.email}. Drel Default is connected.`).waitFor();
    expect(login.calls()).toBe(1);
  });

  test("replaces unstored edits of the working copy by the stored settings", async () => {
    const store = storedSettings(FRESH);
    let connected = false;
    const overlay = await openWizard(
      {
        login_harlix_account: () => {
          store.handlers.update_settings({ next: { ...store.current(), aiConnectionBaseUrl: "https://relay.example/v1" } });
          connected = true;
          return loginAnswer;
        },
        get_ai_connection_status: () => (connected ? signedIn : notSignedIn),
      },
      store,
    );
    const w = wizard(overlay);
    await w.button("Next").click();
    await w.card.getByRole("button", { name: /^Connect my own provider/ }).click();
    await w.card.getByRole("button", { name: /^Use Harlix Agent Credits/ }).click();
    await w.card.getByText("Acknowledge Harlix Agent Credits are not connected yet.", { exact: false }).click();
    await w.field("Harlix email").fill("dev@example.com");
    await w.field("Harlix password").fill("pw");
    await w.button("Sign in and connect Drel").click();
    await w.card.getByText(`Signed in as ${loginAnswer.email}. Drel Default is connected.`).waitFor();
    await walkToDone(w);
    await w.button("Finish").click();
    await overlay.page.locator(".mission-control").waitFor();
    expect(lastSaved(overlay)).toMatchObject({ aiConnectionBaseUrl: "https://relay.example/v1", aiConnectionAcknowledgedUnavailable: false });
  });

  // the failure as the native side answers it, where it happens
  test.each<[string, Handlers, string]>([
    [
      "no connection",
      {
        login_harlix_account: () => {
          throw "meshlo login request failed";
        },
      },
      "Sign-in failed: Harlix did not answer. Check your network connection and try again.",
    ],
    [
      "refused",
      {
        login_harlix_account: () => {
          throw "Harlix login failed: 401 Unauthorized";
        },
      },
      "Sign-in failed: wrong email or password (401 Unauthorized).",
    ],
    [
      "refused with a body",
      {
        login_harlix_account: () => {
          throw 'Harlix login failed: {"message":"Invalid email or password"}';
        },
      },
      'Sign-in failed: wrong email or password ({"message":"Invalid email or password"}).',
    ],
    [
      "an unreadable answer",
      {
        login_harlix_account: () => {
          throw "parse meshlo login response";
        },
      },
      "Sign-in failed: Harlix's answer could not be read. Try again later.",
    ],
    [
      "the keyring refusing",
      {
        login_harlix_account: () => {
          throw "store Harlix session token";
        },
      },
      "Sign-in failed: store Harlix session token",
    ],
    [
      "the settings reload failing",
      {
        get_settings: () => {
          throw "settings mutex";
        },
      },
      "Sign-in failed: settings mutex",
    ],
  ])("%s shows its text", async (name, handlers, text) => {
    const afterLogin = name === "the settings reload failing";
    const overlay = await openWizard(handlers);
    const w = wizard(overlay);
    await w.button("Next").click();
    await w.field("Harlix email").fill("dev@example.com");
    await w.field("Harlix password").fill("pw");
    await w.button("Sign in and connect Drel").click();
    // Beside the button, with its cause.
    const signInError = w.card.locator(".sign-in-error");
    await signInError.getByText(text, { exact: true }).waitFor();
    expect(await w.button("Sign in and connect Drel").isDisabled()).toBe(afterLogin);
    expect(await w.field("Harlix email").inputValue()).toBe("dev@example.com");
    expect(await w.field("Harlix password").inputValue()).toBe(afterLogin ? "" : "pw");
    if (name === "refused") await overlay.screenshot("wizard-2-connection-sign-in-failed");
    // Typing again, or leaving the step, clears it.
    await w.field("Harlix password").fill("pw2");
    expect(await signInError.count()).toBe(0);
  });
});

// A handler that gives each answer once, in turn, then the last one for good.
function answersInTurn(...answers: unknown[]): Handler {
  let next = 0;
  return () => answers[Math.min(next++, answers.length - 1)];
}

describe("Finish stops at the first requirement that is not met", () => {
  const slackBlocked = [
    ready("filesystem"),
    { id: "slack", status: "missing_secret", reasons: ["missing secret: SLACK_TOKEN", "missing secret: SLACK_TEAM_ID"] },
    ready("git"),
    { id: "unreal", status: "unavailable", reasons: [] },
  ];
  // name, answers, the error box, the commands Finish made
  test.each<[string, Handlers, string, string[]]>([
    [
      "the AI connection not ready",
      {},
      `Error: ${notSignedIn.userFacingMessage}`,
      ["set_secret", "update_settings", "get_ai_connection_status"],
    ],
    [
      "the AI connection not ready, without a message",
      { get_ai_connection_status: () => ({ ...notSignedIn, userFacingMessage: "" }) },
      "Error: Drel needs an AI connection.",
      ["set_secret", "update_settings", "get_ai_connection_status"],
    ],
    [
      "tools not ready",
      // Ready when the tools step checks, so Slack starts ticked; by Finish it is not.
      { get_ai_connection_status: () => signedIn, check_mcp_readiness: answersInTurn(DEFAULT_TOOLS.map(ready), slackBlocked) },
      "Error: MCP is not ready: Slack needs a Slack token and a Slack team ID (fill in the secrets step, or untick Slack on the tools step) | " +
        "Unreal Engine is unavailable (untick Unreal Engine on the tools step, or set it up and Finish again)",
      ["set_secret", "update_settings", "get_ai_connection_status", "set_secret", "check_mcp_readiness"],
    ],
    [
      "the tool configuration not written",
      {
        get_ai_connection_status: () => signedIn,
        materialize_hermes_config: () => {
          throw "write hermes config: Permission denied (os error 13)";
        },
      },
      "write hermes config: Permission denied (os error 13)",
      ["set_secret", "update_settings", "get_ai_connection_status", "set_secret", "check_mcp_readiness", "materialize_hermes_config"],
    ],
  ])("%s", async (name, handlers, text, made) => {
    const overlay = await openWizard(handlers);
    const w = wizard(overlay);
    await w.button("Next").click();
    await w.card.getByRole("button", { name: /^Connect my own provider/ }).click();
    await w.field("OPENROUTER_API_KEY (stored securely on this machine)").fill("sk-or-1");
    await walkToDone(w);
    await w.button("Back").click();
    await w.field("SLACK_TOKEN").fill("xoxb-1");
    await w.button("Next").click();
    const mark = overlay.calls.length;
    await w.button("Finish").click();
    await w.error().waitFor();
    expect(await w.error().innerText()).toBe(text);
    expect(overlay.calls.slice(mark).map((c) => c.cmd)).toEqual(made);
    expect(lastSaved(overlay).onboarded).toBe(false);
    expect(await w.button("Finish").isDisabled()).toBe(false);
    if (name === "tools not ready") await overlay.screenshot("wizard-6-done-tools-not-ready");

    // Fixed, Finish runs every step again from the start.
    overlay.handle("get_ai_connection_status", () => signedIn);
    overlay.handle("check_mcp_readiness", () => DEFAULT_TOOLS.map(ready));
    overlay.handle("materialize_hermes_config", () => "config.yaml");
    const again = overlay.calls.length;
    await w.button("Finish").click();
    await overlay.page.locator(".mission-control").waitFor();
    expect(overlay.calls.slice(again, again + 9).map((c) => c.cmd)).toEqual([
      "set_secret",
      "update_settings",
      "get_ai_connection_status",
      "set_secret",
      "check_mcp_readiness",
      "materialize_hermes_config",
      "get_hermes_runtime_status",
      "update_settings",
      "start_agent",
    ]);
  });
});

describe("workspace step", () => {
  // stored root, approved root, default folder: what the field starts with
  test.each<[string | null, string, string, string]>([
    [WORK, "/elsewhere", DOCUMENTS, WORK],
    [null, "/approved", DOCUMENTS, "/approved"],
    [null, "", DOCUMENTS, DOCUMENTS],
    [null, "", "", ""],
  ])("stored %s, approved %j, default %j: the field shows %j", async (stored, root, fallback, shown) => {
    const suggestion = heldAnswer<string>();
    const overlay = await openWizard(
      { get_fs_root: () => root, get_default_workspace_root: suggestion.handler },
      storedSettings({ ...FRESH, workspaceRoot: stored, hotkey: "Ctrl+Alt+M" }),
    );
    // Once the stored settings are in (the status bar shows their hotkey), the suggestion comes.
    await expect.poll(() => overlay.page.locator(".status-bar").innerText()).toContain("Ctrl+Alt+M");
    suggestion.release(fallback);
    const w = wizard(overlay);
    await w.button("Next").click();
    await w.button("Next").click();
    await expect.poll(() => w.field("Workspace folder").inputValue()).toBe(shown);
    expect(await w.field("Workspace folder").getAttribute("placeholder")).toBe(fallback || "/home/you/Documents");
    expect(await w.button(`Use default (${fallback})`).count()).toBe(fallback ? 1 : 0);
  });

  test("a failed pre-fill leaves the field empty", async () => {
    const overlay = await openWizard({
      get_default_workspace_root: () => {
        throw "no home";
      },
    });
    const w = wizard(overlay);
    await w.button("Next").click();
    await w.button("Next").click();
    await w.field("Workspace folder").waitFor();
    await expect.poll(() => overlay.callsOf("get_default_workspace_root").length).toBe(1);
    expect(await w.field("Workspace folder").inputValue()).toBe("");
    expect(await w.button("Approve & Next").isDisabled()).toBe(true);
    expect(await w.error().count()).toBe(0);
  });

  test("a refused folder keeps the step; approval is busy while it runs", async () => {
    const approval = heldAnswer<Settings>();
    const overlay = await openWizard({ set_workspace_root: approval.handler });
    const w = wizard(overlay);
    await w.button("Next").click();
    await w.button("Next").click();
    await w.field("Workspace folder").fill("   ");
    await expect.poll(() => w.button("Approve & Next").isDisabled()).toBe(true);
    await w.field("Workspace folder").fill(" /nope ");
    await w.button("Approve & Next").click();
    await expect.poll(() => w.button("Validating…").isDisabled()).toBe(true);
    expect(await w.button("Back").isDisabled()).toBe(true);
    approval.fail("workspace root does not exist: /nope");
    await w.card.getByText("workspace root does not exist: /nope", { exact: true }).waitFor();
    expect(overlay.callsOf("set_workspace_root").map((c) => c.args)).toEqual([{ path: "/nope" }]);
    await expect.poll(() => w.button("Back").isDisabled()).toBe(false);
    await overlay.screenshot("wizard-3-workspace-refused");

    overlay.handle("set_workspace_root", () => ({ ...FRESH, workspaceRoot: DOCUMENTS }));
    await w.button(`Use default (${DOCUMENTS})`).click();
    await w.button("Approve & Next").click();
    await w.card.getByText("Pick the tools Drel can use. You can change this later.").waitFor();
  });
});

describe("tools and their secrets", () => {
  async function toTools(overlay: Overlay) {
    const w = wizard(overlay);
    await w.button("Next").click();
    await w.button("Next").click();
    await expect.poll(() => w.field("Workspace folder").inputValue()).not.toBe("");
    await w.button("Approve & Next").click();
    await w.card.getByText("Risk, scope, and readiness shown for each tool.").waitFor();
    return w;
  }

  test("rows show risk, scope and the stored readiness; a tool missing its secret starts unticked; unticking every tool ticks the first selection again", async () => {
    const readiness = heldAnswer<unknown>();
    const overlay = await openWizard({ check_mcp_readiness: readiness.handler });
    const w = wizard(overlay);
    await w.button("Next").click();
    await w.button("Next").click();
    await expect.poll(() => w.field("Workspace folder").inputValue()).not.toBe("");
    await w.button("Approve & Next").click();
    await w.card.getByText("Checking readiness…").waitFor();
    readiness.release([
      { id: "filesystem", status: "unavailable", reasons: ["command not found on PATH: npx"] },
      { id: "github", status: "missing_secret", reasons: ["missing secret: GITHUB_TOKEN"] },
      ready("git"),
      { id: "blender", status: "starting", reasons: [] },
    ]);
    await w.card.getByText("Risk, scope, and readiness shown for each tool.").waitFor();
    const row = (id: string) => w.card.locator(`.tool-row[data-tool="${id}"]`);
    // The tools not ready start unticked, each saying what the check found.
    const firstSelection = DEFAULT_TOOLS.filter((id) => !["filesystem", "github", "blender"].includes(id));
    await expect.poll(() => w.ticked()).toEqual(firstSelection);
    expect(await row("github").locator(".readiness-chip").innerText()).toBe("missing secret");
    await w.toolBox("github").click();
    expect((await row("github").innerText()).split("\n")).toEqual([
      "GitHub",
      "· Developer · http",
      "risk: medium",
      "scope: external",
      "missing secret",
      "· needs a GitHub token",
    ]);
    expect(await row("github").locator(".readiness-chip").getAttribute("title")).toBe("needs a GitHub token");
    expect(await row("github").locator(".hotkey-hint").first().getAttribute("title")).toBe("Risk: medium");
    const tones = await w.card
      .locator(".readiness-chip")
      .evaluateAll((chips) => chips.map((chip) => [chip.textContent, chip.className.replace("hotkey-hint readiness-chip ", "")]));
    expect(tones).toEqual([
      ["unavailable", "tone-error"],
      ["ready", "tone-secondary"],
      ["missing secret", "tone-warning"],
      ["starting", "tone-warning"],
    ]);
    expect(await row("notion").locator(".readiness-chip").count()).toBe(0);
    await overlay.screenshot("wizard-4-tools-readiness");

    for (const id of [...firstSelection, "github"]) await w.toolBox(id).click();
    await expect.poll(() => w.ticked()).toEqual(firstSelection);
    await w.toolBox("context7").click();
    await expect.poll(() => w.ticked()).toEqual([...firstSelection, "context7"]);
    expect(overlay.callsOf("check_mcp_readiness")).toHaveLength(1);
  });

  // A new user: no tool secret stored, so GitHub, Figma and Slack report theirs missing.
  async function newUser() {
    const store = storedSettings(FRESH);
    const keyring = secretStore(store);
    const overlay = await openWizard({ ...keyring.handlers, get_ai_connection_status: () => signedIn }, store);
    const w = await toTools(overlay);
    return { overlay, w, keyring };
  }
  const WITH_SECRETS_MISSING = ["github", "figma", "slack"];
  const READY_DEFAULTS = DEFAULT_TOOLS.filter((id) => !WITH_SECRETS_MISSING.includes(id));

  test("a new user's default tools leave out those missing secrets, and the first Finish succeeds", async () => {
    const { overlay, w } = await newUser();
    await expect.poll(() => w.ticked()).toEqual(READY_DEFAULTS);
    await overlay.screenshot("wizard-4-tools-new-user");
    await w.button("Next").click();
    await w.button("Finish").click();
    await overlay.page.locator(".mission-control").waitFor();
    expect(await w.error().count()).toBe(0);
    expect(overlay.callsOf("materialize_hermes_config").map((c) => c.args)).toEqual([{ enabled: READY_DEFAULTS }]);
    expect(lastSaved(overlay)).toMatchObject({ onboarded: true, enabledMcpServers: READY_DEFAULTS });
    expect(overlay.callsOf("set_secret")).toEqual([]);
  });

  test("a new user who ticks GitHub enters its token: it is stored and the tool enabled", async () => {
    const { overlay, w, keyring } = await newUser();
    await expect.poll(() => w.ticked()).toEqual(READY_DEFAULTS);
    await w.toolBox("github").click();
    const enabled = [...READY_DEFAULTS, "github"];
    await expect.poll(() => w.ticked()).toEqual(DEFAULT_TOOLS.filter((id) => enabled.includes(id)));
    await overlay.screenshot("wizard-4-tools-new-user-github");
    await w.button("Next").click();
    expect(await w.card.locator(".setup-secrets .field-label").allInnerTexts()).toEqual(["GITHUB_TOKEN"]);
    await w.field("GITHUB_TOKEN").fill(" ghp_new ");
    await w.button("Next").click();
    await w.button("Finish").click();
    await overlay.page.locator(".mission-control").waitFor();
    expect(await w.error().count()).toBe(0);
    expect(overlay.callsOf("set_secret").map((c) => c.args)).toEqual([{ name: "GITHUB_TOKEN", value: "ghp_new" }]);
    expect([...keyring.names]).toEqual(["GITHUB_TOKEN"]);
    expect(overlay.callsOf("materialize_hermes_config").map((c) => c.args)).toEqual([{ enabled }]);
    expect(lastSaved(overlay)).toMatchObject({ onboarded: true, enabledMcpServers: enabled });
  });

  test("with only tools that need no secret, the secrets step is skipped both ways", async () => {
    const overlay = await openWizard({}, storedSettings({ ...FRESH, enabledMcpServers: ["git", "context7"] }));
    const w = await toTools(overlay);
    expect(await w.ticked()).toEqual(["git", "context7"]);
    await w.button("Next").click();
    await w.button("Finish").waitFor();
    await w.button("Back").click();
    await w.card.getByText("Pick the tools Drel can use. You can change this later.").waitFor();
  });

  test("one field per secret name; erased secrets are not stored, those of unticked tools are", async () => {
    const shared = CATALOG.map((entry) => (entry.id === "figma" ? { ...entry, requiredSecrets: ["GITHUB_TOKEN", "FIGMA_TOKEN"] } : entry));
    const overlay = await openWizard({ list_mcp_servers: () => shared, get_ai_connection_status: () => signedIn });
    const w = await toTools(overlay);
    await w.toolBox("slack").click();
    await w.button("Next").click();
    const labels = await w.card.locator(".setup-secrets .field-label").allInnerTexts();
    expect(labels).toEqual(["GITHUB_TOKEN", "FIGMA_TOKEN"]);
    await w.field("FIGMA_TOKEN").fill("figd-1");
    await w.field("GITHUB_TOKEN").fill("ghp-1");
    await w.field("FIGMA_TOKEN").fill("");
    await w.button("Back").click();
    await w.toolBox("figma").click();
    await w.toolBox("github").click();
    await w.button("Next").click();
    await w.button("Finish").click();
    await overlay.page.locator(".mission-control").waitFor();
    expect(overlay.callsOf("set_secret").map((c) => c.args)).toEqual([{ name: "GITHUB_TOKEN", value: "ghp-1" }]);
    expect(lastSaved(overlay).enabledMcpServers).toEqual(["filesystem", "git", "blender", "unreal", "chrome-devtools"]);
  });

  test("a catalogue that fails to load shows its text; Finish stores the selection as it was", async () => {
    const overlay = await openWizard({
      list_mcp_servers: () => {
        throw "catalogue unavailable";
      },
      get_ai_connection_status: () => signedIn,
    });
    const w = wizard(overlay);
    await w.error().getByText("catalogue unavailable").waitFor();
    await w.button("Next").click();
    await walkToDone(w);
    await w.button("Finish").click();
    await overlay.page.locator(".mission-control").waitFor();
    expect(overlay.callsOf("materialize_hermes_config").map((c) => c.args)).toEqual([{ enabled: [] }]);
    expect(lastSaved(overlay).enabledMcpServers).toEqual([]);
  });
});

describe("the working copy and the stored settings", () => {
  const kept: Partial<Settings> = {
    hermesPath: "/opt/hermes/bin/hermes",
    panelsChat: { visible: true, side: "right", width: 500 },
    panelsTerminal: { visible: true, side: "bottom", height: 240 },
    panelsFiles: { visible: false, side: "left", width: 280 },
    hotkey: "Ctrl+Alt+M",
    opacity: 0.8,
    theme: "light",
  };

  test("stored settings that arrive late still reach Finish, with the edits made before", async () => {
    const load = heldAnswer<Settings>();
    const store = storedSettings({ ...FRESH, ...kept, aiConnectionMode: "local_custom" });
    const overlay = await openWizard({ get_settings: load.handler, get_ai_connection_status: () => signedIn }, store);
    const w = wizard(overlay);
    await w.button("Next").click();
    await w.card.getByRole("button", { name: /^Connect my own provider/ }).click();
    load.release(store.current());
    await expect.poll(() => overlay.page.locator(".status-bar").innerText()).toContain("Ctrl+Alt+M");
    expect(await w.card.locator(".mode-card.active strong").innerText()).toBe("Connect my own provider");
    await walkToDone(w);
    await w.button("Finish").click();
    await overlay.page.locator(".mission-control").waitFor();
    expect(lastSaved(overlay)).toMatchObject({ ...kept, aiConnectionMode: "byok", onboarded: true });
  });

  test("stored settings that arrive before any edit become the working copy", async () => {
    const load = heldAnswer<Settings>();
    const stored = {
      ...FRESH,
      ...kept,
      ...{ aiConnectionMode: "local_custom", aiConnectionProvider: "llama_cpp" },
      aiConnectionModelAlias: "qwen",
    };
    const overlay = await openWizard({ get_settings: load.handler, get_ai_connection_status: () => signedIn }, storedSettings(stored));
    const w = wizard(overlay);
    await w.button("Next").click();
    expect(await w.card.locator(".mode-card.active strong").innerText()).toBe("Use Harlix Agent Credits");
    load.release(stored);
    await expect.poll(() => w.card.locator(".mode-card.active strong").innerText()).toBe("Use local or custom AI");
    expect(await w.field("Compatibility mode").inputValue()).toBe("llama_cpp");
    expect(await w.field("Model or alias").inputValue()).toBe("qwen");
    await walkToDone(w);
    await w.button("Finish").click();
    await overlay.page.locator(".mission-control").waitFor();
    expect(lastSaved(overlay)).toEqual({ ...stored, onboarded: true, enabledMcpServers: DEFAULT_TOOLS, workspaceRoot: DOCUMENTS });
  });
});
