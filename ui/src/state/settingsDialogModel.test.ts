import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { disposeModel, heldAnswer, installLateBridge, resetPageState, TWO_TOOL_CATALOG, type LateBridge } from "./modelTesting";
import { DEFAULTS, requestSettingsDialog, settings, settingsDialog, type Settings } from "./settings";
import { SettingsDialogModel } from "./settingsDialogModel";

const STORED: Settings = { ...DEFAULTS, onboarded: true, workspaceRoot: "/home/dev/work" };

let bridge: LateBridge;
let dialog: InstanceType<typeof SettingsDialogModel>;
// What the settings file holds.
let file: Settings;

beforeEach(() => {
  file = STORED;
  resetPageState(STORED);
  settingsDialog.value = null;
  bridge = installLateBridge({
    list_mcp_servers: () => TWO_TOOL_CATALOG,
    has_secret: () => false,
    check_mcp_readiness: () => [],
    get_ai_connection_status: () => ({ ready: true }),
    set_secret: () => null,
    update_settings: (args) => (file = args.next as Settings),
    materialize_hermes_config: () => "/home/dev/.config/hermes.yaml",
  });
  dialog = new SettingsDialogModel();
});
afterEach(async () => {
  await bridge.settle();
  disposeModel(dialog);
  bridge.remove();
});

async function openOn(tab: string, keepWorkspaceField = false) {
  requestSettingsDialog(tab, { keepWorkspaceField });
  await bridge.settle();
}

describe("Save", () => {
  it("that fails keeps the working copy and shows the error on its tab only; what was handed over before stays done", async () => {
    await openOn("provider");
    dialog.editDraft((d) => ({ ...d, aiConnectionModelAlias: "my-model" }));
    dialog.setConnectionSecret("sk-typed");
    dialog.typeSecret("GITHUB_TOKEN", "gh-typed");
    bridge.handle("update_settings", () => {
      throw "Could not write the settings file: read-only file system. Free the folder and save again.";
    });
    await dialog.save();

    expect(dialog.shownError.value).toBe("Could not write the settings file: read-only file system. Free the folder and save again.");
    expect(dialog.saved.value).toBe(false);
    expect(dialog.open.value).toBe(true);
    expect(dialog.draft.value.aiConnectionModelAlias).toBe("my-model");
    expect(settings.value).toEqual(STORED);
    // Both secrets reached the store before the failure: the fields no longer hold them.
    expect(bridge.callsOf("set_secret")).toEqual([
      { name: "HARLIX_AGENT_TOKEN", value: "sk-typed" },
      { name: "GITHUB_TOKEN", value: "gh-typed" },
    ]);
    expect([dialog.connectionSecret.value, dialog.secretDraft.value.size]).toEqual(["", 0]);

    dialog.selectTab("runtime");
    expect(dialog.shownError.value).toBeNull();
    dialog.selectTab("provider");
    expect(dialog.shownError.value).not.toBeNull();

    bridge.handle("update_settings", (args) => (file = args.next as Settings));
    await dialog.save();
    expect(dialog.shownError.value).toBeNull();
    expect(dialog.saved.value).toBe(true);
    expect(file).toMatchObject({ aiConnectionModelAlias: "my-model", enabledMcpServers: ["git", "github"] });
  });

  it("runs once at a time, and is busy while it runs", async () => {
    await openOn("provider");
    const answer = heldAnswer();
    bridge.handle("update_settings", answer.handler);
    const first = dialog.save();
    const second = dialog.save();
    expect(dialog.saving.value).toBe(true);
    await second;
    answer.release(STORED);
    await first;
    expect(dialog.saving.value).toBe(false);
    expect(bridge.callsOf("update_settings")).toHaveLength(1);
  });
});

describe("opening", () => {
  it("starts each time from the stored settings; closing forgets what was typed; the updates request keeps the folder field", async () => {
    await openOn("secrets");
    dialog.editDraft((d) => ({ ...d, theme: "light" }));
    dialog.typeSecret("GITHUB_TOKEN", "gh-typed");
    dialog.setConnectionSecret("sk-typed");
    dialog.setWorkspaceInput("/home/dev/other");
    dialog.close();
    expect(dialog.open.value).toBe(false);

    await openOn("runtime");
    expect([dialog.tab.value, dialog.draft.value, dialog.workspaceInput.value]).toEqual(["runtime", STORED, "/home/dev/work"]);
    expect([dialog.secretDraft.value.size, dialog.connectionSecret.value]).toEqual([0, ""]);

    dialog.setWorkspaceInput("/home/dev/other");
    await openOn("updates", true);
    expect([dialog.tab.value, dialog.workspaceInput.value]).toEqual(["updates", "/home/dev/other"]);
  });

  it("asks for the secret marks again when the secret name changes, not on other edits", async () => {
    await openOn("provider");
    expect(bridge.callsOf("has_secret").map((args) => args.name)).toEqual(["GITHUB_TOKEN", "HARLIX_AGENT_TOKEN"]);
    dialog.editDraft((d) => ({ ...d, aiConnectionModelAlias: "another" }));
    await bridge.settle();
    expect(bridge.callsOf("has_secret")).toHaveLength(2);
    bridge.handle("has_secret", (args) => args.name === "MY_KEY");
    dialog.editDraft((d) => ({ ...d, aiConnectionSecretName: "MY_KEY" }));
    await bridge.settle();
    expect(
      bridge
        .callsOf("has_secret")
        .slice(2)
        .map((args) => args.name),
    ).toEqual(["GITHUB_TOKEN", "MY_KEY"]);
    expect(dialog.keyStored.value).toBe(true);
  });

  it("checks readiness until the last of several checks has answered", async () => {
    await openOn("mcp");
    const first = heldAnswer();
    const second = heldAnswer();
    bridge.handle("check_mcp_readiness", first.handler);
    const checks = [dialog.recheck()];
    bridge.handle("check_mcp_readiness", second.handler);
    checks.push(dialog.recheck());
    first.release([]);
    await checks[0];
    expect(dialog.readinessLoading.value).toBe(true);
    second.release([{ id: "git", status: "ready", reasons: [] }]);
    await checks[1];
    expect(dialog.readinessLoading.value).toBe(false);
  });
});

describe("over the setup wizard", () => {
  // what happens while the dialog is open, whether it closes, the `onboarded` each save stored
  it.each<[string, ("save" | "finish")[], boolean, boolean[]]>([
    ["a save, then the setup finishes", ["save", "finish"], true, [false]],
    ["the setup finishes, then a save", ["finish", "save"], true, [true]],
    ["the setup finishes without a save here", ["finish"], false, []],
  ])("%s", async (_name, events, closes, storedOnboarded) => {
    settings.value = { ...STORED, onboarded: false };
    await openOn("runtime");
    dialog.setConnectionSecret("sk-typed");
    for (const event of events) {
      if (event === "save") await dialog.save();
      else settings.value = { ...settings.value, onboarded: true };
    }
    expect(dialog.open.value).toBe(!closes);
    expect(bridge.callsOf("update_settings").map((args) => (args.next as Settings).onboarded)).toEqual(storedOnboarded);
    if (!closes) expect(dialog.connectionSecret.value).toBe("sk-typed");
  });
});
