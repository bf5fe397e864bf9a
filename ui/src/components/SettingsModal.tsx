import { effect, untracked } from "@preact/signals";
import { useEffect, useRef, useState } from "preact/hooks";
import { useSettingsRequests } from "../hooks/useSettingsRequests";
import { enabledServerIds, requiredSecretNames, toggleServer, type McpServerSpec } from "../logic/mcpSelection";
import { asText, trimWhiteSpace } from "../logic/text";
import { checkMcpReadiness, listMcpServers, mcpReadinessById, refreshAiConnectionStatus } from "../state/connection";
import { aiConnectionStatus } from "../state/mission";
import { saveSettingsDialog } from "../state/saveSettingsDialog";
import { deleteSecret, storedSecrets } from "../state/secrets";
import { settings, settingsDialog, type Settings, type SettingsDialogRequest, type SettingsTab } from "../state/settings";
import { checkForUpdate, installUpdate, updateAvailable, updateMessage } from "../state/updates";
import { saveWorkspaceRoot } from "../state/workspace";
import { ProviderTab } from "./settings/ProviderTab";
import { RuntimeSettingsTab } from "./settings/RuntimeSettingsTab";
import { SecretsTab } from "./settings/SecretsTab";
import { ToolsTab } from "./settings/ToolsTab";
import { UpdatesTab } from "./settings/UpdatesTab";
import { useExclusiveTask } from "./useExclusiveTask";
import { useModalFocus } from "./useModalFocus";
import "./forms/forms.css";
import "./SettingsModal.css";

const TABS: [SettingsTab, string][] = [
  ["provider", "AI Connection"],
  ["runtime", "Runtime"],
  ["mcp", "Tools"],
  ["secrets", "Secrets"],
  ["updates", "Updates"],
];

const NO_TEXT: ReadonlyMap<string, string> = new Map();

// The settings dialog: always rendered, drawn only while open. It edits a working copy taken
// from the stored settings at each opening; Save stores it.
export function SettingsModal() {
  const [open, setOpen] = useState(false);
  // Counts openings, so each one fetches afresh, also of a dialog already open.
  const [openings, setOpenings] = useState(0);
  const [tab, setTab] = useState<string>("provider");
  const [draft, setDraft] = useState<Settings>(() => settings.value);
  const [catalog, setCatalog] = useState<McpServerSpec[]>([]);
  const [secretDraft, setSecretDraft] = useState<ReadonlyMap<string, string>>(NO_TEXT);
  const [secretStatus, setSecretStatus] = useState<ReadonlyMap<string, boolean>>(new Map());
  const [connectionSecret, setConnectionSecret] = useState("");
  // An error belongs to the tab it was raised on, and shows only there.
  const [error, setErrorState] = useState<{ tab: string; text: string } | null>(null);
  const [saved, setSaved] = useState(false);
  const [workspaceInput, setWorkspaceInput] = useState("");
  const [workspaceMsg, setWorkspaceMsg] = useState<string | null>(null);
  const [readinessLoading, setReadinessLoading] = useState(false);
  const [saving, runSave] = useExclusiveTask();
  const [workspaceSaving, runWorkspaceUpdate] = useExclusiveTask();
  const [updating, runUpdater] = useExclusiveTask();
  // Readiness checks under way: typing a secret name starts one per keystroke.
  const readinessChecks = useRef(0);

  useSettingsRequests();

  const tabRef = useRef(tab);
  tabRef.current = tab;
  const setError = (text: string | null) => setErrorState(text === null ? null : { tab: tabRef.current, text });
  const editDraft: typeof setDraft = (update) => {
    setSaved(false);
    setDraft(update);
  };

  const openOn = ({ tab: next, keepWorkspaceField }: SettingsDialogRequest) => {
    const current = settings.value;
    setDraft(current);
    setErrorState(null);
    setSaved(false);
    onboardedAtOpening.current = current.onboarded;
    savedSinceOpening.current = false;
    if (!keepWorkspaceField) setWorkspaceInput(current.workspaceRoot ?? "");
    setTab(next);
    setOpen(true);
    setOpenings((count) => count + 1);
  };
  const onboardedAtOpening = useRef(settings.value.onboarded);
  const savedSinceOpening = useRef(false);
  const openOnRef = useRef(openOn);
  openOnRef.current = openOn;

  // Each request starts from the stored settings, on the tab asked for.
  useEffect(
    () =>
      effect(() => {
        const request = settingsDialog.value;
        if (request) untracked(() => openOnRef.current(request));
      }),
    [],
  );

  const recheck = async () => {
    readinessChecks.current += 1;
    setReadinessLoading(true);
    try {
      await checkMcpReadiness();
    } finally {
      readinessChecks.current -= 1;
      setReadinessLoading(readinessChecks.current > 0);
    }
  };

  // On opening and on each change of the secret name: what is stored, afresh.
  useEffect(() => {
    if (!open) return;
    const connectionSecretName = draft.aiConnectionSecretName;
    listMcpServers().then(
      (list) => {
        setCatalog(list);
        const names = [...new Set([...requiredSecretNames(list), connectionSecretName])].filter((name) => trimWhiteSpace(name) !== "");
        storedSecrets(names).then(setSecretStatus, () => undefined);
      },
      (failure) => setError(asText(failure)),
    );
    void recheck();
    void refreshAiConnectionStatus();
  }, [open, openings, draft.aiConnectionSecretName]);

  const close = () => {
    setOpen(false);
    setSaved(false);
    // Typed secrets are not kept once the dialog is closed without saving.
    setSecretDraft(NO_TEXT);
    setConnectionSecret("");
  };
  const root = useRef<HTMLDivElement>(null);
  const tabBar = useRef<HTMLDivElement>(null);
  useModalFocus(open, root, () => tabBar.current?.querySelector<HTMLElement>("[aria-selected=true]") ?? null, close);

  // Arrow keys move between the tabs, as in any tab bar; Tab leaves it for the tab's body.
  const moveTab = (event: KeyboardEvent) => {
    const steps: Record<string, (index: number) => number> = {
      ArrowRight: (index) => (index + 1) % TABS.length,
      ArrowLeft: (index) => (index + TABS.length - 1) % TABS.length,
      Home: () => 0,
      End: () => TABS.length - 1,
    };
    const step = steps[event.key];
    if (!step) return;
    event.preventDefault();
    const next =
      TABS[
        step(
          Math.max(
            0,
            TABS.findIndex(([id]) => id === tab),
          ),
        )
      ][0];
    setTab(next);
    tabBar.current?.querySelector<HTMLElement>(`#settings-tab-${next}`)?.focus();
  };

  const enabled = enabledServerIds(catalog, draft.enabledMcpServers);
  const uniqueSecrets = requiredSecretNames(catalog);

  // A save that lets the wizard behind finish the setup closes the dialog: mission control,
  // which replaces the wizard, then takes the focus. A setup finished before any save here
  // leaves the dialog, and what is typed in it, open.
  const onboarded = settings.value.onboarded;
  useEffect(() => {
    if (open && onboarded && !onboardedAtOpening.current && savedSinceOpening.current) {
      onboardedAtOpening.current = true;
      close();
    }
  }, [onboarded, saved]);

  const save = () =>
    runSave(async () => {
      setError(null);
      setSaved(false);
      try {
        await saveSettingsDialog({
          draft,
          connectionSecret,
          secretDraft,
          enabled,
          keyStored: () => setConnectionSecret(""),
          secretsStored: () => setSecretDraft(NO_TEXT),
        });
        await refreshAiConnectionStatus();
        savedSinceOpening.current = true;
        setSaved(true);
      } catch (failure) {
        setError(asText(failure));
      }
    });

  const updateWorkspace = () =>
    runWorkspaceUpdate(async () => {
      setWorkspaceMsg(null);
      try {
        const workspaceRoot = await saveWorkspaceRoot(workspaceInput);
        setDraft((current) => ({ ...current, workspaceRoot }));
        setWorkspaceMsg("Workspace folder updated.");
      } catch (failure) {
        setWorkspaceMsg(`Failed: ${asText(failure)}`);
      }
    });

  const clearSecret = async (name: string) => {
    try {
      await deleteSecret(name);
      setSecretStatus((marks) => new Map(marks).set(name, false));
    } catch (failure) {
      setError(asText(failure));
    }
  };

  if (!open) return null;

  const connectionProps = {
    draft,
    setDraft: editDraft,
    connectionKey: connectionSecret,
    setConnectionKey: setConnectionSecret,
    keyStored: secretStatus.get(draft.aiConnectionSecretName) === true,
  };
  return (
    <div class="settings-root" ref={root}>
      <div class="settings-card" role="dialog" aria-modal="true" aria-labelledby="settings-title">
        <header class="settings-header">
          <h2 id="settings-title">Settings</h2>
          <button type="button" class="settings-x" title="Close" onClick={close}>
            x
          </button>
        </header>
        <div class="settings-tabs" role="tablist" aria-label="Settings sections" ref={tabBar} onKeyDown={moveTab}>
          {TABS.map(([id, label]) => (
            <button
              key={id}
              id={`settings-tab-${id}`}
              type="button"
              role="tab"
              aria-selected={id === tab}
              aria-controls="settings-tab-body"
              tabIndex={id === tab ? 0 : -1}
              class={id === tab ? "active" : undefined}
              onClick={() => {
                setTab(id);
                setSaved(false);
              }}
            >
              {label}
            </button>
          ))}
        </div>
        {error !== null && error.tab === tab && (
          <div class="chat-message error" role="alert">
            {error.text}
          </div>
        )}
        <div class="settings-body" id="settings-tab-body" role="tabpanel" aria-labelledby={`settings-tab-${tab}`}>
          {tab === "provider" && <ProviderTab {...connectionProps} status={aiConnectionStatus.value} />}
          {tab === "runtime" && (
            <RuntimeSettingsTab
              draft={draft}
              setDraft={editDraft}
              workspaceInput={workspaceInput}
              setWorkspaceInput={setWorkspaceInput}
              workspaceMsg={workspaceMsg}
              workspaceSaving={workspaceSaving}
              onUpdateWorkspace={() => void updateWorkspace()}
            />
          )}
          {tab === "mcp" && (
            <ToolsTab
              catalog={catalog}
              enabled={enabled}
              readiness={mcpReadinessById.value}
              loading={readinessLoading}
              recheck={() => void recheck()}
              toggle={(id) => editDraft((d) => ({ ...d, enabledMcpServers: toggleServer(enabledServerIds(catalog, d.enabledMcpServers), id) }))}
            />
          )}
          {tab === "secrets" && (
            <SecretsTab
              names={uniqueSecrets}
              stored={secretStatus}
              typed={secretDraft}
              setTyped={(name, value) => setSecretDraft((typed) => new Map(typed).set(name, value))}
              clear={(name) => void clearSecret(name)}
            />
          )}
          {tab === "updates" && (
            <UpdatesTab
              message={updateMessage.value}
              available={updateAvailable.value}
              busy={updating}
              check={() => void runUpdater(checkForUpdate)}
              install={() => void runUpdater(installUpdate)}
            />
          )}
        </div>
        <footer class="settings-footer">
          <span class="settings-saved" role="status" aria-live="polite">
            {saved ? "Saved" : ""}
          </span>
          <button type="button" onClick={close}>
            Close
          </button>
          <button type="button" class="primary" disabled={saving} onClick={() => void save()}>
            {saving ? "Saving..." : "Save"}
          </button>
        </footer>
      </div>
    </div>
  );
}
