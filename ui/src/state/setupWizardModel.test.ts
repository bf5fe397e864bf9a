import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import type { McpReadiness } from "../types/connection";
import { mcpReadinessStatus } from "./mission";
import { disposeModel, installLateBridge, resetPageState, TWO_TOOL_CATALOG, type LateBridge } from "./modelTesting";
import { DEFAULTS, settings, settingsLoaded, type Settings } from "./settings";
import { SetupWizardModel } from "./setupWizardModel";

const READY_GIT: McpReadiness = { id: "git", status: "ready", reasons: [] };
const GITHUB_WITHOUT_TOKEN: McpReadiness = { id: "github", status: "missing_secret", reasons: ["missing secret: GITHUB_TOKEN"] };
const CANONICAL = "/home/dev/Projects";

let bridge: LateBridge;
let wizard: InstanceType<typeof SetupWizardModel>;
let onComplete: Mock<() => void>;
// What the settings file holds.
let file: Settings;

beforeEach(() => {
  file = DEFAULTS;
  resetPageState(DEFAULTS);
  settingsLoaded.value = true;
  bridge = installLateBridge({
    list_mcp_servers: () => TWO_TOOL_CATALOG,
    get_fs_root: () => "",
    get_default_workspace_root: () => "/home/dev/Meshlo",
    get_settings: () => file,
    get_ai_connection_status: () => ({ mode: "harlix_managed", ready: true }),
    // As the native check answers: for the stored choice, else for the defaults.
    check_mcp_readiness: () =>
      [READY_GIT, GITHUB_WITHOUT_TOKEN].filter(({ id }) => file.enabledMcpServers.length === 0 || file.enabledMcpServers.includes(id)),
    set_workspace_root: () => ({ ...file, workspaceRoot: CANONICAL }),
    set_secret: () => null,
    update_settings: (args) => (file = args.next as Settings),
    materialize_hermes_config: () => "/home/dev/.config/hermes.yaml",
    get_hermes_runtime_status: () => ({ canStart: true }),
  });
  onComplete = vi.fn<() => void>();
  wizard = new SetupWizardModel(onComplete);
  wizard.start();
});
afterEach(async () => {
  await bridge.settle();
  disposeModel(wizard);
  bridge.remove();
});

// From the workspace step to the done step, as the user walks it.
async function walkToDone() {
  wizard.goTo("workspace");
  await wizard.approveWorkspace();
  await bridge.settle();
  wizard.goTo("done");
}

describe("the workspace step", () => {
  it("offers the suggested folder; a refused folder keeps the step; an approved one is the canonical folder and the tools step checks readiness", async () => {
    await bridge.settle();
    expect(wizard.workspaceInput.value).toBe("/home/dev/Meshlo");
    wizard.goTo("workspace");
    bridge.handle("set_workspace_root", () => {
      throw "The folder /home/dev/Meshlo does not exist. Create it or choose another.";
    });
    await wizard.approveWorkspace();
    expect([wizard.step.value, wizard.workspaceError.value, wizard.failureToFocus.value]).toEqual([
      "workspace",
      "The folder /home/dev/Meshlo does not exist. Create it or choose another.",
      true,
    ]);
    wizard.failureFocused();
    wizard.setWorkspaceInput("~/Projects");
    expect(wizard.workspaceError.value).toBeNull();

    bridge.handle("set_workspace_root", () => ({ ...file, workspaceRoot: CANONICAL }));
    await wizard.approveWorkspace();
    expect([wizard.step.value, wizard.draft.value.workspaceRoot, wizard.readinessLoading.value]).toEqual(["mcp", CANONICAL, true]);
    await bridge.settle();
    // The ready defaults are ticked, and stay the choice whatever a later check answers.
    expect([wizard.readinessLoading.value, wizard.draft.value.enabledMcpServers]).toEqual([false, ["git"]]);
    mcpReadinessStatus.value = [READY_GIT, { ...GITHUB_WITHOUT_TOKEN, status: "ready", reasons: [] }];
    expect(wizard.enabled.value).toEqual(["git"]);
  });
});

describe("Finish", () => {
  it("stopped at a ticked tool names it and offers the tools step; a change takes the stop back", async () => {
    await walkToDone();
    wizard.toggleTool("github");
    await wizard.finish();
    expect(wizard.shownError.value).toContain("GitHub needs a GitHub token");
    expect([wizard.toolsStop.value, wizard.runtimeStop.value, wizard.failureToFocus.value, wizard.finishing.value]).toEqual([
      true,
      false,
      true,
      false,
    ]);
    expect(onComplete).not.toHaveBeenCalled();
    expect(file.onboarded).toBe(false);

    wizard.setSecret("GITHUB_TOKEN", "gh-typed");
    expect([wizard.shownError.value, wizard.toolsStop.value]).toEqual([null, false]);
  });

  it("stopped for want of a runtime goes on by itself once a runtime path is stored", async () => {
    bridge.handle("get_hermes_runtime_status", () => ({ canStart: false, lastError: "No agent runtime was found. Choose its program." }));
    await walkToDone();
    await wizard.finish();
    expect([wizard.shownError.value, wizard.runtimeStop.value, wizard.toolsStop.value]).toEqual([
      "Error: No agent runtime was found. Choose its program.",
      true,
      false,
    ]);

    // The settings dialog, opened over the wizard, stores the path.
    bridge.handle("get_hermes_runtime_status", () => ({ canStart: true }));
    settings.value = { ...settings.value, hermesPath: "/opt/hermes/bin/hermes" };
    await bridge.settle();
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(file).toMatchObject({ onboarded: true, hermesPath: "/opt/hermes/bin/hermes", workspaceRoot: CANONICAL });
    expect(wizard.shownError.value).toBeNull();
  });
});

describe("the connection status", () => {
  it("is asked for once the stored settings say the setup is due, and on each change of the connection chosen", async () => {
    await bridge.settle();
    const asked = () => bridge.callsOf("get_ai_connection_status").length;
    expect(asked()).toBe(1);
    wizard.editDraft((d) => ({ ...d, aiConnectionSecretName: "MY_KEY" }));
    wizard.editDraft((d) => ({ ...d, aiConnectionModelAlias: "my-model" }));
    expect(asked()).toBe(2);

    // At each start the wizard shows until the stored settings arrive; a finished setup hides it.
    settingsLoaded.value = false;
    const shownAtStart = new SetupWizardModel(onComplete);
    settings.value = { ...DEFAULTS, onboarded: true };
    settingsLoaded.value = true;
    await bridge.settle();
    disposeModel(shownAtStart);
    expect(asked()).toBe(2);
  });
});

describe("the working copy", () => {
  it("is the stored settings until the first edit, and again after a sign-in", async () => {
    const late: Settings = { ...DEFAULTS, hotkey: "Ctrl+Alt+M" };
    settings.value = late;
    expect(wizard.draft.value).toEqual(late);

    wizard.editDraft((d) => ({ ...d, aiConnectionMode: "byok" }));
    settings.value = { ...late, theme: "light" };
    expect([wizard.draft.value.aiConnectionMode, wizard.draft.value.theme]).toEqual(["byok", "dark"]);

    const signedIn: Settings = { ...late, aiConnectionMode: "harlix_managed", aiConnectionBaseUrl: "https://relay.example/v1" };
    bridge.handle("login_harlix_account", () => ((file = signedIn), { email: "dev@example.com" }));
    wizard.setEmail("dev@example.com");
    wizard.setPassword("pw");
    await wizard.signIn();
    expect(wizard.draft.value).toEqual(signedIn);
    expect([wizard.password.value, wizard.signInMessage.value]).toEqual(["", "Signed in as dev@example.com. Drel Default is connected."]);
  });

  it("keeps the typed password after a refused sign-in, says why in plain words and marks the failure for the focus", async () => {
    bridge.handle("login_harlix_account", () => {
      throw "Harlix login failed: 401 Unauthorized";
    });
    wizard.setEmail("dev@example.com");
    wizard.setPassword("wrong");
    await wizard.signIn();
    expect([wizard.signInError.value, wizard.password.value, wizard.failureToFocus.value, wizard.signingIn.value]).toEqual([
      "Sign-in failed: wrong email or password (401 Unauthorized).",
      "wrong",
      true,
      false,
    ]);
    wizard.setPassword("right");
    expect(wizard.signInError.value).toBeNull();
  });
});
