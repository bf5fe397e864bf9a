// The settings dialog's working state. Each request opens it afresh: a working copy of the
// stored settings, the catalogue and the secret marks fetched for that opening, what is typed,
// the errors and the busy flags. Save stores the working copy.
import { action, batch, computed, createModel, effect, signal, untracked } from "@preact/signals";
import { enabledServerIds, requiredSecretNames, toggleServer, type McpServerSpec } from "../logic/mcpSelection";
import { trimWhiteSpace } from "../logic/text";
import { checkMcpReadiness, listMcpServers, refreshAiConnectionStatus } from "./connection";
import { saveSettingsDialog } from "./saveSettingsDialog";
import { exclusiveTask, runShowingFailure } from "./screenTasks";
import { deleteSecret, storedSecrets } from "./secrets";
import { settings, settingsDialog, type Settings, type SettingsDialogRequest } from "./settings";
import { checkForUpdate, installUpdate } from "./updates";
import { saveWorkspaceRoot } from "./workspace";

const NO_TEXT: ReadonlyMap<string, string> = new Map();

export const SettingsDialogModel = createModel(() => {
  const open = signal(false);
  // Counts openings, so each one fetches afresh, also of a dialog already open.
  const openings = signal(0);
  const tab = signal("provider");
  const draft = signal<Settings>(settings.peek());
  const catalog = signal<McpServerSpec[]>([]);
  const secretDraft = signal(NO_TEXT);
  const secretStatus = signal<ReadonlyMap<string, boolean>>(new Map());
  const connectionSecret = signal("");
  // An error belongs to the tab shown when it arrived, and shows only there.
  const error = signal<{ tab: string; text: string } | null>(null);
  const saved = signal(false);
  const workspaceInput = signal("");
  const workspaceMsg = signal<string | null>(null);
  // Readiness checks under way: typing a secret name starts one per keystroke.
  const readinessChecks = signal(0);
  // A save of this opening lets the wizard behind finish the setup: the dialog then closes.
  const openedOverSetup = signal(false);
  const savedSinceOpening = signal(false);

  const showError = (text: string) => {
    error.value = { tab: tab.peek(), text };
  };
  const saving = exclusiveTask(showError);
  const workspaceSaving = exclusiveTask((text) => {
    workspaceMsg.value = `Failed: ${text}`;
  });
  const updating = exclusiveTask(showError);

  const enabled = computed(() => enabledServerIds(catalog.value, draft.value.enabledMcpServers));
  const connectionSecretName = computed(() => draft.value.aiConnectionSecretName);

  const show = action(({ tab: next, keepWorkspaceField }: SettingsDialogRequest) => {
    const current = settings.value;
    draft.value = current;
    error.value = null;
    saved.value = false;
    openedOverSetup.value = !current.onboarded;
    savedSinceOpening.value = false;
    if (!keepWorkspaceField) workspaceInput.value = current.workspaceRoot ?? "";
    tab.value = next;
    open.value = true;
    openings.value += 1;
  });

  const close = action(() => {
    open.value = false;
    saved.value = false;
    // Typed secrets are not kept once the dialog is closed without saving.
    secretDraft.value = NO_TEXT;
    connectionSecret.value = "";
  });

  const recheck = async () => {
    readinessChecks.value += 1;
    try {
      await checkMcpReadiness();
    } finally {
      readinessChecks.value -= 1;
    }
  };

  const fetchForOpening = (secretName: string) => {
    void runShowingFailure(async () => {
      const list = await listMcpServers();
      catalog.value = list;
      const names = [...new Set([...requiredSecretNames(list), secretName])].filter((name) => trimWhiteSpace(name) !== "");
      storedSecrets(names).then(
        (marks) => {
          secretStatus.value = marks;
        },
        () => undefined,
      );
    }, showError);
    void recheck();
    void refreshAiConnectionStatus();
  };

  // Each request starts from the stored settings, on the tab asked for.
  effect(() => {
    const request = settingsDialog.value;
    if (request) untracked(() => show(request));
  });

  // On opening and on each change of the secret name: what is stored, afresh.
  effect(() => {
    if (!open.value) return;
    openings.value;
    const secretName = connectionSecretName.value;
    untracked(() => fetchForOpening(secretName));
  });

  // Mission control, which replaces the wizard, then takes the focus. A setup finished before
  // any save here leaves the dialog, and what is typed in it, open.
  effect(() => {
    if (open.value && openedOverSetup.value && savedSinceOpening.value && settings.value.onboarded) untracked(close);
  });

  const editDraft = (update: (current: Settings) => Settings) => {
    saved.value = false;
    draft.value = update(draft.peek());
  };

  return {
    open,
    tab,
    draft,
    catalog,
    enabled,
    secretNames: computed(() => requiredSecretNames(catalog.value)),
    secretStatus,
    secretDraft,
    connectionSecret,
    keyStored: computed(() => secretStatus.value.get(draft.value.aiConnectionSecretName) === true),
    shownError: computed(() => (error.value !== null && error.value.tab === tab.value ? error.value.text : null)),
    saved,
    workspaceInput,
    workspaceMsg,
    readinessLoading: computed(() => readinessChecks.value > 0),
    saving: saving.busy,
    workspaceSaving: workspaceSaving.busy,
    updating: updating.busy,

    close,
    // A tab chosen by a click; the "Saved" note goes with it.
    selectTab(next: string) {
      tab.value = next;
      saved.value = false;
    },
    // A tab reached by the arrow keys of the tab bar.
    moveToTab(next: string) {
      tab.value = next;
    },
    editDraft,
    setConnectionSecret(key: string) {
      connectionSecret.value = key;
    },
    typeSecret(name: string, value: string) {
      secretDraft.value = new Map(secretDraft.value).set(name, value);
    },
    setWorkspaceInput(path: string) {
      workspaceInput.value = path;
    },
    toggleTool(id: string) {
      editDraft((d) => ({ ...d, enabledMcpServers: toggleServer(enabledServerIds(catalog.value, d.enabledMcpServers), id) }));
    },
    recheck,

    save: () =>
      saving.run(async () => {
        error.value = null;
        saved.value = false;
        await saveSettingsDialog({
          draft: draft.peek(),
          connectionSecret: connectionSecret.peek(),
          secretDraft: secretDraft.peek(),
          enabled: enabled.peek(),
          keyStored: () => (connectionSecret.value = ""),
          secretsStored: () => (secretDraft.value = NO_TEXT),
        });
        await refreshAiConnectionStatus();
        batch(() => {
          savedSinceOpening.value = true;
          saved.value = true;
        });
      }),

    updateWorkspace: () =>
      workspaceSaving.run(async () => {
        workspaceMsg.value = null;
        const workspaceRoot = await saveWorkspaceRoot(workspaceInput.peek());
        draft.value = { ...draft.peek(), workspaceRoot };
        workspaceMsg.value = "Workspace folder updated.";
      }),

    clearSecret: (name: string) =>
      runShowingFailure(async () => {
        await deleteSecret(name);
        secretStatus.value = new Map(secretStatus.peek()).set(name, false);
      }, showError),

    checkForUpdate: () => updating.run(checkForUpdate),
    installUpdate: () => updating.run(installUpdate),
  };
});
