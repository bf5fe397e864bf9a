// The setup wizard's working state, from its showing to a started agent: the step, a working
// copy of the settings, what is typed, the errors, the busy flags and the stops of Finish.
// Only its commands store anything.
import { computed, createModel, effect, signal, untracked } from "@preact/signals";
import { secretsOfEnabled, toggleServer, wizardServerIds, type McpServerSpec } from "../logic/mcpSelection";
import { signInFailureText } from "../logic/readableErrors";
import { trimWhiteSpace } from "../logic/text";
import { checkMcpReadiness, listMcpServers, loginHarlixAccount, mcpReadinessById, refreshAiConnectionStatus } from "./connection";
import { finishSetup, RuntimeCannotStart, ToolsNotReady } from "./finishSetup";
import { aiConnectionStatus } from "./mission";
import { exclusiveTask, runShowingFailure, type ShowFailure } from "./screenTasks";
import { refreshSettings, settings, settingsLoaded, type Settings } from "./settings";
import { fetchDefaultWorkspaceRoot, fetchWorkspaceRoot, saveWorkspaceRoot } from "./workspace";

export type SetupStep = "welcome" | "connection" | "workspace" | "mcp" | "secrets" | "done";

export const SetupWizardModel = createModel((onComplete: () => void) => {
  const step = signal<SetupStep>("welcome");
  // The error of the last Finish: it goes once the user changes something or leaves the step.
  const error = signal<string | null>(null);
  // A catalogue that could not be read stays reported.
  const catalogError = signal<string | null>(null);
  const runtimeStop = signal(false);
  const toolsStop = signal(false);
  const workspaceInput = signal("");
  const workspaceDefault = signal("");
  const workspaceError = signal<string | null>(null);
  // The wizard shows before the stored settings arrive: until the user edits the working copy,
  // it is the stored settings, so Finish keeps what was stored.
  const edits = signal<Settings | null>(null);
  const draft = computed(() => edits.value ?? settings.value);
  const catalog = signal<McpServerSpec[]>([]);
  const secrets = signal<ReadonlyMap<string, string>>(new Map());
  const connectionKey = signal("");
  const email = signal("");
  const password = signal("");
  const signInMessage = signal<string | null>(null);
  const signInError = signal<string | null>(null);
  const readinessLoading = signal(false);
  // A failure whose fix (or, without one, whose error) has not taken the focus yet.
  const failureToFocus = signal(false);

  const enabled = computed(() => wizardServerIds(catalog.value, draft.value.enabledMcpServers, mcpReadinessById.value));

  const focusingFix =
    (show: ShowFailure): ShowFailure =>
    (text, failure) => {
      show(text, failure);
      failureToFocus.value = true;
    };
  const signingIn = exclusiveTask(
    focusingFix((text) => {
      signInError.value = signInFailureText(text);
    }),
  );
  const approving = exclusiveTask(
    focusingFix((text) => {
      workspaceError.value = text;
    }),
  );
  const finishing = exclusiveTask(
    focusingFix((text, failure) => {
      error.value = text;
      runtimeStop.value = failure instanceof RuntimeCannotStart;
      toolsStop.value = failure instanceof ToolsNotReady;
    }),
  );

  const changed = () => {
    error.value = null;
    runtimeStop.value = false;
    toolsStop.value = false;
    workspaceError.value = null;
  };
  // A typed field: it also takes back a failed sign-in's text.
  const typed = (field: typeof email) => (value: string) => {
    changed();
    signInError.value = null;
    field.value = value;
  };
  const editDraft = (update: (current: Settings) => Settings) => {
    changed();
    edits.value = update(draft.peek());
  };
  // Entering the tools step checks readiness; the step shows it as checking from its first frame.
  const goTo = (next: SetupStep) => {
    if (next === "mcp" && step.peek() !== "mcp") {
      readinessLoading.value = true;
      void checkMcpReadiness().finally(() => (readinessLoading.value = false));
    }
    changed();
    step.value = next;
  };

  const finish = () =>
    finishing.run(async () => {
      changed();
      await finishSetup({
        draft: draft.peek(),
        stored: settings.peek(),
        connectionKey: connectionKey.peek(),
        secrets: secrets.peek(),
        enabled: enabled.peek(),
        catalog: catalog.peek(),
        onComplete,
      });
    });

  // The wizard also shows for a moment at each start, before the stored settings say the
  // setup is done; the status it would ask for then is not its to show.
  const connectionChoice = computed(() => {
    const { aiConnectionMode, aiConnectionProvider, aiConnectionModelAlias, aiConnectionBaseUrl } = draft.value;
    return JSON.stringify([aiConnectionMode, aiConnectionProvider, aiConnectionModelAlias, aiConnectionBaseUrl]);
  });
  const setupDue = computed(() => settingsLoaded.value && !settings.value.onboarded);
  effect(() => {
    connectionChoice.value;
    if (setupDue.value) untracked(() => void refreshAiConnectionStatus());
  });

  // Once the tools step's check has answered, the ticks it shows are the choice: a later check
  // (the settings dialog's, opened over the wizard) answers only for the tools then stored.
  const toolsKnown = computed(() => step.value === "mcp" && !readinessLoading.value && catalog.value.length > 0);
  effect(() => {
    if (!toolsKnown.value) return;
    untracked(() => {
      const copy = draft.value;
      if (copy.enabledMcpServers.length === 0) edits.value = { ...copy, enabledMcpServers: enabled.value };
    });
  });

  // A runtime path stored in the settings dialog, opened over the wizard, lets Finish go on.
  const runtimePath = computed(() => settings.value.hermesPath);
  effect(() => {
    runtimePath.value;
    if (untracked(() => runtimeStop.value)) untracked(() => void finish());
  });

  return {
    step,
    // What the top of the card reports.
    shownError: computed(() => error.value ?? catalogError.value),
    runtimeStop,
    toolsStop,
    draft,
    catalog,
    enabled,
    secretNames: computed(() => secretsOfEnabled(catalog.value, enabled.value)),
    // The status tells of the stored connection's key; only the same secret name keeps it.
    keyStored: computed(() => {
      const status = aiConnectionStatus.value;
      return (
        status?.hasRequiredSecret === true &&
        status.secretName === trimWhiteSpace(draft.value.aiConnectionSecretName) &&
        status.mode !== "local_custom"
      );
    }),
    connectionKey,
    secrets,
    email,
    password,
    signInMessage,
    signInError,
    signingIn: signingIn.busy,
    workspaceInput,
    workspaceDefault,
    workspaceError,
    approving: approving.busy,
    readinessLoading,
    finishing: finishing.busy,
    failureToFocus,

    goTo,
    editDraft,
    setConnectionKey: typed(connectionKey),
    setEmail: typed(email),
    setPassword: typed(password),
    setWorkspaceInput: typed(workspaceInput),
    setSecret(name: string, value: string) {
      changed();
      secrets.value = new Map(secrets.value).set(name, value);
    },
    toggleTool(id: string) {
      editDraft((d) => ({
        ...d,
        enabledMcpServers: toggleServer(wizardServerIds(catalog.value, d.enabledMcpServers, mcpReadinessById.value), id),
      }));
    },
    // What the showing needs: the catalogue, and the folder to offer.
    start() {
      void runShowingFailure(
        async () => {
          catalog.value = await listMcpServers();
        },
        (text) => (catalogError.value = text),
      );
      Promise.all([fetchWorkspaceRoot(), fetchDefaultWorkspaceRoot()]).then(
        ([root, fallback]) => {
          workspaceDefault.value = fallback;
          if (workspaceInput.peek() !== "") return;
          const known = draft.peek().workspaceRoot ?? root;
          workspaceInput.value = known === "" ? fallback : known;
        },
        () => undefined,
      );
    },
    failureFocused() {
      failureToFocus.value = false;
    },

    signIn: () =>
      signingIn.run(async () => {
        error.value = null;
        signInMessage.value = null;
        signInError.value = null;
        const address = await loginHarlixAccount(email.peek(), password.peek());
        password.value = "";
        signInMessage.value = `Signed in as ${address}. Drel Default is connected.`;
        await Promise.all([refreshSettings(), refreshAiConnectionStatus()]);
        // The sign-in stored the managed connection: the working copy is the stored settings again.
        edits.value = null;
      }),

    approveWorkspace: () =>
      approving.run(async () => {
        workspaceError.value = null;
        const path = workspaceInput.peek();
        const workspaceRoot = (await saveWorkspaceRoot(path)) ?? trimWhiteSpace(path);
        editDraft((d) => ({ ...d, workspaceRoot }));
        goTo("mcp");
      }),

    finish,
  };
});
