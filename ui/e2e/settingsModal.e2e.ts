import { describe, expect, test, vi } from "vitest";
import type { Settings } from "../src/state/settings";
import { openOverlay, type Handler, type Handlers, type Overlay } from "./harness";
import { heldAnswer, missingRuntime, pollHandlers, readyAnswers } from "./missionFixtures";
import {
  CATALOG,
  DEFAULT_TOOLS,
  FRESH,
  MANAGED_BASE,
  WORK,
  notSignedIn,
  ready,
  signedIn,
  storedSettings,
  wizard,
  wizardHandlers,
} from "./setupFixtures";

// Each test walks through several screens: on a busy machine that takes a while.
vi.setConfig({ testTimeout: 90_000 });

const viewport = { width: 1600, height: 1000 };
const POLLED = Object.keys(pollHandlers(readyAnswers));
const ONBOARDED: Settings = { ...FRESH, onboarded: true, workspaceRoot: WORK };

// The credential store as the secret commands see it.
function keyring(initial: string[] = []) {
  const stored = new Set(initial);
  return {
    stored,
    handlers: {
      has_secret: (args) => stored.has(args.name as string),
      set_secret: (args) => void stored.add(args.name as string),
      delete_secret: (args) => void stored.delete(args.name as string),
    } satisfies Handlers,
  };
}

async function openApp(handlers: Handlers = {}, initial: Settings = ONBOARDED) {
  const store = storedSettings(initial);
  const overlay = await openOverlay({
    viewport,
    handlers: {
      ...pollHandlers({ ...readyAnswers, agent: { state: "stopped" } }),
      ...store.handlers,
      ...keyring(["GITHUB_TOKEN"]).handlers,
      list_mcp_servers: () => CATALOG,
      set_hermes_binary_path: (args) => ({ ...store.current(), hermesPath: args.path }),
      materialize_hermes_config: () => "/home/dev/.local/share/com.harlix.meshlo.v2/hermes/config.yaml",
      ...handlers,
    },
  });
  await overlay.page.locator(initial.onboarded ? ".mission-control" : ".setup-card").waitFor();
  return { overlay, store };
}

function dialog(overlay: Overlay) {
  const card = overlay.page.locator(".settings-card");
  return {
    card,
    button: (name: string) => card.getByRole("button", { name, exact: true }),
    tab: (name: string) => card.locator(".settings-tabs").getByRole("tab", { name, exact: true }),
    activeTab: () => card.locator(".settings-tabs button.active").allInnerTexts(),
    field: (label: string) => card.getByLabel(label, { exact: true }),
    error: () => card.locator(":scope > .chat-message.error"),
    mark: (name: string) => card.locator(`.secret-block[data-secret="${name}"] .secret-mark`),
  };
}

function requestSettings(overlay: Overlay, detail?: unknown) {
  return overlay.page.evaluate((d) => {
    window.dispatchEvent(new CustomEvent("meshlo:open-settings", d === undefined ? {} : { detail: d }));
  }, detail);
}

async function fromTray(overlay: Overlay, event: "ui://open-settings" | "ui://open-updates") {
  await overlay.waitForListener(event);
  await overlay.emit(event, null);
}

function lastSaved(overlay: Overlay): Settings {
  const saves = overlay.callsOf("update_settings");
  return saves[saves.length - 1].args.next as Settings;
}

describe("opening", () => {
  // how it is opened, the tab it shows
  test.each<[string, (overlay: Overlay) => Promise<unknown>, string[]]>([
    ["the page event without a detail", (o) => requestSettings(o), ["AI Connection"]],
    ["the page event with an empty detail", (o) => requestSettings(o, {}), ["AI Connection"]],
    ["the page event for the tools", (o) => requestSettings(o, { tab: "mcp" }), ["Tools"]],
    ["the page event for the runtime", (o) => requestSettings(o, { tab: "runtime" }), ["Runtime"]],
    ["the page event for an unknown tab", (o) => requestSettings(o, { tab: "colours" }), []],
    ["the tray's Settings", (o) => fromTray(o, "ui://open-settings"), ["AI Connection"]],
    ["the tray's Check for updates", (o) => fromTray(o, "ui://open-updates"), ["Updates"]],
  ])("%s", async (name, open, active) => {
    const { overlay } = await openApp();
    expect(await overlay.page.locator(".settings-root").count()).toBe(0);
    await open(overlay);
    const d = dialog(overlay);
    await d.card.waitFor();
    expect(await d.activeTab()).toEqual(active);
    expect(await d.card.locator(".settings-tabs button").allInnerTexts()).toEqual(["AI Connection", "Runtime", "Tools", "Secrets", "Updates"]);
    if (active.length === 0) expect(await d.card.locator(".settings-tab").count()).toBe(0);
    if (name === "the page event without a detail") {
      // The catalogue's secret names and the connection's, each asked once.
      await expect
        .poll(() =>
          overlay
            .callsOf("has_secret")
            .map((c) => c.args.name)
            .slice(-6),
        )
        .toEqual(["GITHUB_TOKEN", "FIGMA_TOKEN", "SLACK_TOKEN", "SLACK_TEAM_ID", "NOTION_TOKEN", "HARLIX_AGENT_TOKEN"]);
    }
  });

  test("opened over the setup wizard; x and Close close it without saving", async () => {
    const { overlay } = await openApp(wizardHandlers(), FRESH);
    await fromTray(overlay, "ui://open-settings");
    const d = dialog(overlay);
    await d.card.waitFor();
    await overlay.screenshot("settings-over-wizard");
    expect(await d.button("x").getAttribute("title")).toBe("Close");
    await d.button("x").click();
    await d.card.waitFor({ state: "detached" });
    await requestSettings(overlay);
    await d.button("Close").click();
    await d.card.waitFor({ state: "detached" });
    expect(overlay.callsOf("update_settings")).toHaveLength(0);
    expect(await overlay.page.locator(".setup-card").count()).toBe(1);
  });

  test("every tab, as it looks", async () => {
    const { overlay } = await openApp({
      check_mcp_readiness: () => [
        ready("filesystem"),
        ready("git"),
        { id: "github", status: "missing_secret", reasons: ["missing secret: GITHUB_TOKEN"] },
      ],
      get_ai_connection_status: () => notSignedIn,
    });
    await requestSettings(overlay);
    const d = dialog(overlay);
    await d.card.getByText(notSignedIn.userFacingMessage!).waitFor();
    // Before any attempt the requirement is a hint, not an error.
    expect(await d.card.locator(".setup-note[role=status]").innerText()).toBe(notSignedIn.userFacingMessage);
    expect(await d.card.locator(".chat-message.error").count()).toBe(0);
    await overlay.screenshot("settings-1-provider");
    for (const [tab, shot] of [
      ["Runtime", "settings-2-runtime"],
      ["Tools", "settings-3-tools"],
      ["Secrets", "settings-4-secrets"],
      ["Updates", "settings-5-updates"],
    ]) {
      await d.tab(tab).click();
      await expect.poll(() => d.activeTab()).toEqual([tab]);
      await overlay.screenshot(shot);
    }
  });

  test("opening again reloads the working copy from the stored settings", async () => {
    const { overlay } = await openApp();
    await requestSettings(overlay);
    const d = dialog(overlay);
    await d.field("Overlay hotkey").fill("Ctrl+Alt+X");
    await requestSettings(overlay, { tab: "provider" });
    await expect.poll(() => d.field("Overlay hotkey").inputValue()).toBe("Super+H");
    await d.field("Overlay hotkey").fill("Ctrl+Alt+Y");
    await d.button("Close").click();
    await fromTray(overlay, "ui://open-settings");
    await expect.poll(() => d.field("Overlay hotkey").inputValue()).toBe("Super+H");
  });
});

describe("the AI connection tab", () => {
  test("mode cards write their defaults; a provider row replaces all five fields; the acknowledgement stays", async () => {
    const { overlay } = await openApp();
    await requestSettings(overlay);
    const d = dialog(overlay);
    const fields = async () => Promise.all(["Model or alias", "Base URL", "Secret name"].map((label) => d.field(label).inputValue()));
    await d.card.getByText("Harlix Agent Credits are not available on this machine yet.", { exact: false }).click();
    await d.card.getByRole("button", { name: /^Connect my own provider/ }).click();
    await expect.poll(() => d.field("Model provider").inputValue()).toBe("openrouter");
    expect(await fields()).toEqual(["openai/gpt-4o-mini", "https://openrouter.ai/api/v1", "OPENROUTER_API_KEY"]);
    await d.field("Model provider").selectOption({ label: "Z.AI / GLM" });
    await expect.poll(fields).toEqual(["glm-4.5", "https://api.z.ai/api/paas/v4", "ZAI_API_KEY"]);
    expect(await d.card.getByText("ZAI_API_KEY (stored securely on this machine)").count()).toBe(1);
    await overlay.screenshot("settings-1-provider-byok");
    await d.card.getByRole("button", { name: /^Use local or custom AI/ }).click();
    await expect.poll(fields).toEqual(["llama3.1", "http://localhost:11434/v1", ""]);
    expect(await d.card.getByText("Optional key (stored securely on this machine)").count()).toBe(1);
    await d.card.getByRole("button", { name: /^Use Harlix Agent Credits/ }).click();
    await expect.poll(fields).toEqual(["harlix/drel-default", MANAGED_BASE, "HARLIX_AGENT_TOKEN"]);
    expect(await d.card.locator(".check-box input").isChecked()).toBe(true);
    await d.field("Overlay hotkey").fill("Ctrl+Alt+M");
    await d.button("Save").click();
    await overlay.waitForCall("materialize_hermes_config");
    expect(lastSaved(overlay)).toMatchObject({
      aiConnectionMode: "harlix_managed",
      aiConnectionProvider: "harlix-managed",
      provider: "harlix",
      aiConnectionLabel: "Drel Default",
      aiConnectionBaseUrl: MANAGED_BASE,
      baseUrl: MANAGED_BASE,
      aiConnectionAcknowledgedUnavailable: true,
      hotkey: "Ctrl+Alt+M",
    });
    expect(overlay.callsOf("set_secret")).toHaveLength(0);
  });

  test("a stored provider that is no row shows none chosen", async () => {
    const { overlay } = await openApp({}, { ...ONBOARDED, aiConnectionMode: "byok", aiConnectionProvider: "ollama" });
    await requestSettings(overlay);
    const d = dialog(overlay);
    await d.field("Model provider").waitFor();
    expect(await d.field("Model provider").evaluate((select) => (select as HTMLSelectElement).selectedIndex)).toBe(-1);
  });
});

describe("Save", () => {
  test("secrets go to set_secret only, then the runtime path, the settings and the tool configuration", async () => {
    const { overlay } = await openApp({ get_ai_connection_status: () => signedIn });
    await requestSettings(overlay);
    const d = dialog(overlay);
    await d.card.getByRole("button", { name: /^Connect my own provider/ }).click();
    await d.field("Model provider").selectOption({ label: "Nous" });
    await d.field("NOUS_API_KEY (stored securely on this machine)").fill("  sk-nous-1  ");
    await d.tab("Runtime").click();
    await d.field("Agent runtime path (blank = auto-detect)").fill("/opt/hermes/bin/hermes");
    await d.tab("Secrets").click();
    await d.field("SLACK_TEAM_ID").fill("T0001");
    await d.field("GITHUB_TOKEN").fill(" ghp_1 ");
    await d.field("NOTION_TOKEN").fill("   ");
    await d.tab("Tools").click();
    await d.card.locator('.tool-row[data-tool="notion"] input').click();
    await expect.poll(() => d.card.locator('.tool-row[data-tool="notion"] input').isChecked()).toBe(true);
    const mark = overlay.calls.length;
    await d.button("Save").click();
    await overlay.waitForCall("materialize_hermes_config");
    // Mission control's poll may run meanwhile: its commands are left out, and the status
    // refresh that ends Save is looked for after the tool configuration.
    const enabled = [...DEFAULT_TOOLS, "notion"];
    const saveCommands = ["set_secret", "set_hermes_binary_path", "update_settings", "materialize_hermes_config"];
    const sequence = overlay.calls.slice(mark).filter((c) => saveCommands.includes(c.cmd));
    expect(sequence.map((c) => [c.cmd, c.cmd === "update_settings" ? "(settings)" : c.args])).toEqual([
      ["set_secret", { name: "NOUS_API_KEY", value: "sk-nous-1" }],
      ["set_secret", { name: "SLACK_TEAM_ID", value: "T0001" }],
      ["set_secret", { name: "GITHUB_TOKEN", value: "ghp_1" }],
      ["set_hermes_binary_path", { path: "/opt/hermes/bin/hermes" }],
      ["update_settings", "(settings)"],
      ["materialize_hermes_config", { enabled }],
    ]);
    const configAt = overlay.calls.findIndex((c) => c.cmd === "materialize_hermes_config");
    await expect.poll(() => overlay.calls.slice(configAt).some((c) => c.cmd === "get_ai_connection_status")).toBe(true);
    const saved = lastSaved(overlay);
    expect(saved).toMatchObject({
      aiConnectionMode: "byok",
      aiConnectionProvider: "nous",
      aiConnectionLabel: "Nous",
      aiConnectionModelAlias: "Hermes-3-Llama-3.1-405B",
      aiConnectionBaseUrl: "https://inference-api.nousresearch.com/v1",
      aiConnectionSecretName: "NOUS_API_KEY",
      hermesPath: "/opt/hermes/bin/hermes",
      enabledMcpServers: enabled,
      onboarded: true,
      workspaceRoot: WORK,
    });
    const settingsText = JSON.stringify(overlay.callsOf("update_settings"));
    for (const secret of ["sk-nous", "T0001", "ghp_1"]) expect(settingsText).not.toContain(secret);
    // Typed values are gone; the marks are not read again until the next opening.
    await d.tab("Secrets").click();
    expect(await d.field("GITHUB_TOKEN").inputValue()).toBe("");
    expect(await d.mark("SLACK_TEAM_ID").innerText()).toBe("missing");
    await d.tab("AI Connection").click();
    expect(await d.field("NOUS_API_KEY (stored securely on this machine)").inputValue()).toBe("");
    expect(await d.card.isVisible()).toBe(true);
  });

  test("runs once at a time; a blank key and an unchanged runtime path are left alone", async () => {
    const saving = heldAnswer<Settings>();
    const { overlay } = await openApp({ update_settings: saving.handler }, { ...ONBOARDED, hermesPath: "/opt/hermes" });
    await requestSettings(overlay);
    const d = dialog(overlay);
    await d.field("HARLIX_AGENT_TOKEN (stored securely on this machine)").fill("   ");
    await d.button("Save").click();
    await expect.poll(() => d.button("Saving...").isDisabled()).toBe(true);
    await overlay.screenshot("settings-saving");
    saving.release(ONBOARDED);
    await d.button("Save").waitFor();
    expect(saving.calls()).toBe(1);
    expect(overlay.callsOf("set_secret")).toHaveLength(0);
    expect(overlay.callsOf("set_hermes_binary_path")).toHaveLength(0);
  });

  test("an emptied runtime path is stored for auto-detection without validation", async () => {
    const { overlay } = await openApp({}, { ...ONBOARDED, hermesPath: "/opt/hermes" });
    await requestSettings(overlay, { tab: "runtime" });
    const d = dialog(overlay);
    await d.field("Agent runtime path (blank = auto-detect)").fill("");
    await d.button("Save").click();
    await overlay.waitForCall("materialize_hermes_config");
    expect(lastSaved(overlay).hermesPath).toBe("");
    expect(overlay.callsOf("set_hermes_binary_path")).toHaveLength(0);
  });

  // the step that fails, its text, what has been stored by then
  test.each<[string, Handlers, string[]]>([
    [
      "path does not exist: /nope/hermes",
      {
        set_hermes_binary_path: () => {
          throw "path does not exist: /nope/hermes";
        },
      },
      ["set_secret", "set_secret", "set_hermes_binary_path"],
    ],
    [
      "binary does not advertise Hermes Agent ACP runtime support",
      {
        set_hermes_binary_path: () => {
          throw "binary does not advertise Hermes Agent ACP runtime support";
        },
      },
      ["set_secret", "set_secret", "set_hermes_binary_path"],
    ],
    [
      "write settings.json",
      {
        update_settings: () => {
          throw "write settings.json";
        },
      },
      ["set_secret", "set_secret", "set_hermes_binary_path", "update_settings"],
    ],
    [
      "write hermes config: Permission denied (os error 13)",
      {
        materialize_hermes_config: () => {
          throw "write hermes config: Permission denied (os error 13)";
        },
      },
      ["set_secret", "set_secret", "set_hermes_binary_path", "update_settings", "materialize_hermes_config"],
    ],
  ])("stops at %j", async (text, handlers, made) => {
    const { overlay, store } = await openApp(handlers);
    await requestSettings(overlay, { tab: "runtime" });
    const d = dialog(overlay);
    await d.field("Agent runtime path (blank = auto-detect)").fill(" /nope/hermes ");
    await d.tab("AI Connection").click();
    await d.field("HARLIX_AGENT_TOKEN (stored securely on this machine)").fill("agent-token");
    await d.tab("Secrets").click();
    await d.field("FIGMA_TOKEN").fill("figd-1");
    const mark = overlay.calls.length;
    await d.button("Save").click();
    await d.error().getByText(text, { exact: true }).waitFor();
    // Mission control's poll may run meanwhile; its commands are left out.
    const saved = overlay.calls.slice(mark).filter((c) => !POLLED.includes(c.cmd));
    expect(saved.map((c) => c.cmd)).toEqual(made);
    expect(saved.slice(0, 3).map((c) => c.args)).toEqual([
      { name: "HARLIX_AGENT_TOKEN", value: "agent-token" },
      { name: "FIGMA_TOKEN", value: "figd-1" },
      { path: "/nope/hermes" },
    ]);
    if (made.length === 3) expect(store.current()).toEqual(ONBOARDED);
    expect(await d.field("FIGMA_TOKEN").inputValue()).toBe("");
    if (text.startsWith("path does not exist")) await overlay.screenshot("settings-save-refused-runtime");
  });
});

describe("kept and forgotten between openings", () => {
  test("typed secrets are forgotten when the dialog closes without saving", async () => {
    const { overlay } = await openApp();
    await requestSettings(overlay);
    const d = dialog(overlay);
    await d.field("HARLIX_AGENT_TOKEN (stored securely on this machine)").fill("typed key");
    await d.tab("Secrets").click();
    await d.field("SLACK_TOKEN").fill("xoxb-typed");
    await d.button("Close").click();
    await d.card.waitFor({ state: "detached" });
    await requestSettings(overlay, { tab: "secrets" });
    expect(await d.field("SLACK_TOKEN").inputValue()).toBe("");
    await d.tab("AI Connection").click();
    expect(await d.field("HARLIX_AGENT_TOKEN (stored securely on this machine)").inputValue()).toBe("");
    await d.button("Save").click();
    await overlay.waitForCall("materialize_hermes_config");
    expect(overlay.callsOf("set_secret")).toHaveLength(0);
  });

  test("Save keeps the setup finished when the wizard finished while the dialog was open", async () => {
    const config = heldAnswer<string>();
    const { overlay } = await openApp(
      { ...wizardHandlers(), get_ai_connection_status: () => signedIn, materialize_hermes_config: config.handler },
      FRESH,
    );
    const w = wizard(overlay);
    await w.button("Next").click();
    await w.button("Next").click();
    await expect.poll(() => w.field("Workspace folder").inputValue()).not.toBe("");
    await w.button("Approve & Next").click();
    await w.toolBox("github").click();
    await w.toolBox("figma").click();
    await w.toolBox("slack").click();
    await w.button("Next").click();
    await w.button("Finish").click();
    await overlay.waitForCall("materialize_hermes_config");
    await fromTray(overlay, "ui://open-settings");
    const d = dialog(overlay);
    await d.card.waitFor();
    config.release("config.yaml");
    await overlay.page.locator(".mission-control").waitFor();
    await d.field("Overlay hotkey").fill("Ctrl+Alt+M");
    await d.button("Save").click();
    await expect.poll(() => overlay.callsOf("materialize_hermes_config").length).toBe(2);
    expect(lastSaved(overlay)).toMatchObject({ onboarded: true, hotkey: "Ctrl+Alt+M" });
    expect(await overlay.page.locator(".setup-root").count()).toBe(0);
  });
});

describe("the runtime tab", () => {
  test("Choose runtime in mission control opens it; Save validates the chosen program", async () => {
    const { overlay } = await openApp({ get_hermes_runtime_status: () => missingRuntime });
    await overlay.page.locator(".mission-control").getByRole("button", { name: "Choose runtime", exact: true }).click();
    const d = dialog(overlay);
    await expect.poll(() => d.activeTab()).toEqual(["Runtime"]);
    expect(await d.field("Agent runtime path (blank = auto-detect)").getAttribute("placeholder")).toBe("hermes");
    // Only the discovery stages that can find something on this system are named.
    expect(await d.card.locator("p.settings-small").innerText()).toBe(
      "Meshlo auto-detects a configured binary, bundled sidecar, PATH, or managed runtime. Use this only when you already " +
        "have a trusted Hermes binary.",
    );
    await d.field("Agent runtime path (blank = auto-detect)").fill("/home/dev/bin/hermes");
    await d.button("Save").click();
    await overlay.waitForCall("materialize_hermes_config");
    expect(overlay.callsOf("set_hermes_binary_path").map((c) => c.args)).toEqual([{ path: "/home/dev/bin/hermes" }]);
    expect(lastSaved(overlay).hermesPath).toBe("/home/dev/bin/hermes");
  });

  test("Update workspace stores the folder at once, or says why not", async () => {
    const update = heldAnswer<Settings>();
    const { overlay } = await openApp({ set_workspace_root: update.handler });
    await requestSettings(overlay, { tab: "runtime" });
    const d = dialog(overlay);
    const folder = d.field("Workspace folder");
    await expect.poll(() => folder.inputValue()).toBe(WORK);
    expect(await folder.getAttribute("placeholder")).toBe("default Documents folder");
    await folder.fill("  ");
    await expect.poll(() => d.button("Update workspace").isDisabled()).toBe(true);

    await folder.fill(" /etc/hosts ");
    await d.button("Update workspace").click();
    await expect.poll(() => d.button("Saving...").isDisabled()).toBe(true);
    update.fail("workspace root is not a directory: /etc/hosts");
    await d.card.getByText("Failed: workspace root is not a directory: /etc/hosts", { exact: true }).waitFor();
    expect(overlay.callsOf("set_workspace_root").map((c) => c.args)).toEqual([{ path: "/etc/hosts" }]);
    await overlay.screenshot("settings-2-runtime-workspace-refused");

    overlay.handle("set_workspace_root", () => ({ ...ONBOARDED, workspaceRoot: "/home/dev/other" }));
    await folder.fill("/home/dev/other/");
    await d.button("Update workspace").click();
    await d.card.getByText("Workspace folder updated.", { exact: true }).waitFor();
    // The tray's update item leaves the field and its message alone; Save stores the new folder.
    await folder.fill("/typed/later");
    await fromTray(overlay, "ui://open-updates");
    await d.tab("Runtime").click();
    expect(await folder.inputValue()).toBe("/typed/later");
    expect(await d.card.getByText("Workspace folder updated.").count()).toBe(1);
    await d.button("Save").click();
    await overlay.waitForCall("materialize_hermes_config");
    expect(lastSaved(overlay).workspaceRoot).toBe("/home/dev/other");
  });
});

describe("the tools and secrets tabs", () => {
  test("tools show their readiness as received; Recheck reads it again", async () => {
    const recheck = heldAnswer<unknown>();
    const { overlay } = await openApp({
      check_mcp_readiness: () => [
        { id: "slack", status: "missing_secret", reasons: ["missing secret: SLACK_TOKEN", "missing secret: SLACK_TEAM_ID"] },
      ],
    });
    await requestSettings(overlay, { tab: "mcp" });
    const d = dialog(overlay);
    const slack = d.card.locator('.tool-row[data-tool="slack"]');
    await slack.getByText("missing_secret", { exact: true }).waitFor();
    expect((await slack.innerText()).split("\n")).toEqual([
      "Slack",
      "Communication - http",
      "risk: medium",
      "scope: external",
      "missing_secret",
      "- needs a Slack token",
      "- needs a Slack team ID",
    ]);
    overlay.handle("check_mcp_readiness", recheck.handler);
    await d.button("Recheck").click();
    await expect.poll(() => d.button("Checking...").isDisabled()).toBe(true);
    recheck.release([ready("slack")]);
    await slack.getByText("ready", { exact: true }).waitFor();
    // Unticked, the row still says what the check found.
    await slack.locator("input").click();
    await expect.poll(() => slack.locator("input").isChecked()).toBe(false);
    expect(await slack.locator(".readiness-chip").innerText()).toBe("ready");
  });

  test("each secret name once with its mark; clear deletes at once or says why not", async () => {
    const { overlay } = await openApp();
    await requestSettings(overlay, { tab: "secrets" });
    const d = dialog(overlay);
    await expect.poll(() => d.mark("GITHUB_TOKEN").innerText()).toBe("stored");
    expect(await d.card.locator(".secret-name").allInnerTexts()).toEqual([
      "GITHUB_TOKEN",
      "FIGMA_TOKEN",
      "SLACK_TOKEN",
      "SLACK_TEAM_ID",
      "NOTION_TOKEN",
    ]);
    expect(await d.mark("FIGMA_TOKEN").innerText()).toBe("missing");
    expect(await d.card.getByRole("button", { name: "clear" }).count()).toBe(1);
    expect(await d.field("FIGMA_TOKEN").getAttribute("placeholder")).toBe("New value (blank keeps existing)");

    overlay.handle("delete_secret", () => {
      throw "keyring delete failed for GITHUB_TOKEN: Platform secure storage failure: locked collection";
    });
    await d.button("clear").click();
    await d.error().getByText("keyring delete failed for GITHUB_TOKEN", { exact: false }).waitFor();
    expect(await d.mark("GITHUB_TOKEN").innerText()).toBe("stored");
    await overlay.screenshot("settings-4-secrets-clear-failed");

    overlay.handle("delete_secret", () => null);
    await d.button("clear").click();
    await expect.poll(() => d.mark("GITHUB_TOKEN").innerText()).toBe("missing");
    expect(await d.card.getByRole("button", { name: "clear" }).count()).toBe(0);
    expect(overlay.callsOf("delete_secret").map((c) => c.args)).toEqual([{ name: "GITHUB_TOKEN" }, { name: "GITHUB_TOKEN" }]);
  });

  test("a catalogue without secrets says so; a catalogue that fails shows its text", async () => {
    const { overlay } = await openApp({ list_mcp_servers: () => CATALOG.filter((entry) => !entry.requiredSecrets) });
    await requestSettings(overlay, { tab: "secrets" });
    const d = dialog(overlay);
    await d.card.getByText("No tools enabled require secrets.", { exact: true }).waitFor();
    overlay.handle("list_mcp_servers", () => {
      throw "catalogue unavailable";
    });
    await d.button("Close").click();
    await requestSettings(overlay, { tab: "secrets" });
    await d.error().getByText("catalogue unavailable", { exact: true }).waitFor();
  });
});

describe("the updates tab", () => {
  test("a check and an install each run alone; the tray opens the tab with the last result", async () => {
    const check = heldAnswer<unknown>();
    const { overlay } = await openApp({ updater_check: check.handler });
    await fromTray(overlay, "ui://open-updates");
    const d = dialog(overlay);
    const message = () => d.card.locator(".update-message").innerText();
    const install = d.button("Download & install");
    expect(await install.isDisabled()).toBe(true);
    await d.button("Check now").click();
    await expect.poll(message).toBe("Checking...");
    // Clicks that arrive before the page drew the busy state start nothing more.
    await d.card.evaluate((card) => {
      const buttons = [...card.querySelectorAll("button")];
      for (const label of ["Check now", "Check now", "Download & install"]) buttons.find((b) => b.innerText === label)?.click();
    });
    expect(await d.button("Check now").isDisabled()).toBe(true);
    check.release({ available: true, version: "2.1.0", notes: "Faster start" });
    await expect.poll(message).toBe("Update available: 2.1.0");
    expect(check.calls()).toBe(1);
    expect(overlay.callsOf("updater_install")).toHaveLength(0);
    await overlay.screenshot("settings-5-updates-available");

    const installing = heldAnswer<unknown>();
    overlay.handle("updater_install", installing.handler);
    await install.click();
    await expect.poll(message).toBe("Installing...");
    await d.card.evaluate((card) => [...card.querySelectorAll("button")].find((b) => b.innerText === "Check now")?.click());
    installing.fail("no update available");
    await expect.poll(message).toBe("Install failed: no update available");
    expect(check.calls()).toBe(1);

    await d.button("Close").click();
    await fromTray(overlay, "ui://open-updates");
    expect(await message()).toBe("Install failed: no update available");
    expect(await install.isDisabled()).toBe(false);
  });

  // the check's answer, the message, whether install can be pressed
  test.each<[string, Handler, string, boolean]>([
    ["no version", () => ({ available: true, version: null, notes: null }), "Update available: (no version reported)", true],
    ["nothing newer", () => ({ available: false, version: null, notes: null }), "No updates available.", false],
    [
      "a failed check",
      () => {
        throw "Could not fetch a valid release JSON from the remote";
      },
      "Update check failed: Could not fetch a valid release JSON from the remote",
      false,
    ],
  ])("%s", async (_name, answer, text, installable) => {
    const { overlay } = await openApp({ updater_check: () => ({ available: true, version: "2.1.0" }) });
    await requestSettings(overlay, { tab: "updates" });
    const d = dialog(overlay);
    await d.button("Check now").click();
    await expect.poll(() => d.button("Download & install").isDisabled()).toBe(false);
    overlay.handle("updater_check", answer);
    await d.button("Check now").click();
    await expect.poll(() => d.card.locator(".update-message").innerText()).toBe(text);
    expect(await d.button("Download & install").isDisabled()).toBe(!installable);
  });

  test("an install that answers says to restart", async () => {
    const { overlay } = await openApp({
      updater_check: () => ({ available: true, version: "2.1.0" }),
      updater_install: () => null,
    });
    await requestSettings(overlay, { tab: "updates" });
    const d = dialog(overlay);
    await d.button("Check now").click();
    await d.button("Download & install").click();
    await expect.poll(() => d.card.locator(".update-message").innerText()).toBe("Update installed. Restart Meshlo to apply.");
  });
});
