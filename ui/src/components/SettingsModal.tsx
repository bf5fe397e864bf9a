import { useEffect, useRef, useState } from "preact/hooks";
import { invoke, listen, type Unlisten } from "../bridge";
import { OPEN_SETTINGS_EVENT, type SettingsTab } from "../hooks/useSettings";
import { enabledServerIds, readinessById, requiredSecretNames, toggleServer, type McpServerSpec } from "../logic/mcpSelection";
import { asText, trimWhiteSpace } from "../logic/text";
import type { AiConnectionStatus, McpReadiness } from "../state/agent";
import { settings, type Settings } from "../state/settings";
import { ProviderTab } from "./settings/ProviderTab";
import { RuntimeSettingsTab } from "./settings/RuntimeSettingsTab";
import { saveSettingsDialog } from "./settings/saveSettingsDialog";
import { SecretsTab } from "./settings/SecretsTab";
import { ToolsTab } from "./settings/ToolsTab";
import { UpdatesTab } from "./settings/UpdatesTab";
import { useExclusiveTask } from "./useExclusiveTask";
import "./forms/forms.css";
import "./SettingsModal.css";

const TABS: [SettingsTab, string][] = [
  ["provider", "AI Connection"],
  ["runtime", "Runtime"],
  ["mcp", "Tools"],
  ["secrets", "Secrets"],
  ["updates", "Updates"],
];

interface UpdateInfo {
  available: boolean;
  version?: string | null;
}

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
  const [error, setError] = useState<string | null>(null);
  const [updateMsg, setUpdateMsg] = useState<string | null>(null);
  const [updateAvailable, setUpdateAvailable] = useState(false);
  const [workspaceInput, setWorkspaceInput] = useState("");
  const [workspaceMsg, setWorkspaceMsg] = useState<string | null>(null);
  const [readiness, setReadiness] = useState<ReadonlyMap<string, McpReadiness>>(new Map());
  const [readinessLoading, setReadinessLoading] = useState(false);
  const [aiStatus, setAiStatus] = useState<AiConnectionStatus | null>(null);
  const [saving, runSave] = useExclusiveTask();
  const [workspaceSaving, runWorkspaceUpdate] = useExclusiveTask();
  const [updating, runUpdater] = useExclusiveTask();
  // Readiness checks under way: typing a secret name starts one per keystroke.
  const readinessChecks = useRef(0);

  const openOn = (next: string, withWorkspace: boolean) => {
    const current = settings.value;
    setDraft(current);
    if (withWorkspace) setWorkspaceInput(current.workspaceRoot ?? "");
    setTab(next);
    setOpen(true);
    setOpenings((count) => count + 1);
  };
  const openOnRef = useRef(openOn);
  openOnRef.current = openOn;

  useEffect(() => {
    const onPageRequest = (event: Event) => {
      const detail = (event as CustomEvent<{ tab?: string } | null>).detail;
      openOnRef.current(detail?.tab ?? "provider", true);
    };
    window.addEventListener(OPEN_SETTINGS_EVENT, onPageRequest);
    let removed = false;
    const kept: Unlisten[] = [];
    (async () => {
      try {
        kept.push(await listen("ui://open-settings", () => openOnRef.current("provider", true)));
        kept.push(await listen("ui://open-updates", () => openOnRef.current("updates", false)));
      } catch (failure) {
        console.warn("settings modal subscribe failed", failure);
      }
      if (removed) kept.forEach((unlisten) => void unlisten().catch(() => undefined));
    })();
    return () => {
      removed = true;
      window.removeEventListener(OPEN_SETTINGS_EVENT, onPageRequest);
      kept.forEach((unlisten) => void unlisten().catch(() => undefined));
    };
  }, []);

  const recheck = async () => {
    readinessChecks.current += 1;
    setReadinessLoading(true);
    try {
      setReadiness(readinessById(await invoke<McpReadiness[]>("check_mcp_readiness")));
    } catch (failure) {
      console.warn("check_mcp_readiness failed:", failure);
    } finally {
      readinessChecks.current -= 1;
      setReadinessLoading(readinessChecks.current > 0);
    }
  };

  const refreshAiStatus = () =>
    invoke<AiConnectionStatus>("get_ai_connection_status").then(setAiStatus, () => setAiStatus(null));

  // On opening and on each change of the secret name: what is stored, afresh.
  useEffect(() => {
    if (!open) return;
    const connectionSecretName = draft.aiConnectionSecretName;
    invoke<McpServerSpec[]>("list_mcp_servers").then(
      (list) => {
        setCatalog(list);
        const names = [...new Set([...requiredSecretNames(list), connectionSecretName])].filter(
          (name) => trimWhiteSpace(name) !== "",
        );
        Promise.all(names.map((name) => invoke<boolean>("has_secret", { name }))).then(
          (answers) => setSecretStatus(new Map(names.map((name, index) => [name, answers[index]]))),
          () => undefined,
        );
      },
      (failure) => setError(asText(failure)),
    );
    void recheck();
    void refreshAiStatus();
  }, [open, openings, draft.aiConnectionSecretName]);

  const close = () => {
    setOpen(false);
    // Typed secrets are not kept once the dialog is closed without saving.
    setSecretDraft(NO_TEXT);
    setConnectionSecret("");
  };

  const enabled = enabledServerIds(catalog, draft.enabledMcpServers);
  const uniqueSecrets = requiredSecretNames(catalog);

  const save = () =>
    runSave(async () => {
      setError(null);
      try {
        await saveSettingsDialog({
          draft,
          connectionSecret,
          secretDraft,
          enabled,
          keyStored: () => setConnectionSecret(""),
          secretsStored: () => setSecretDraft(NO_TEXT),
        });
        await refreshAiStatus();
      } catch (failure) {
        setError(asText(failure));
      }
    });

  const saveWorkspaceRoot = () =>
    runWorkspaceUpdate(async () => {
      setWorkspaceMsg(null);
      try {
        const saved = await invoke<Settings>("set_workspace_root", { path: trimWhiteSpace(workspaceInput) });
        const workspaceRoot = saved.workspaceRoot ?? null;
        setDraft((current) => ({ ...current, workspaceRoot }));
        settings.value = { ...settings.value, workspaceRoot };
        setWorkspaceMsg("Workspace folder updated.");
      } catch (failure) {
        setWorkspaceMsg(`Failed: ${asText(failure)}`);
      }
    });

  const deleteSecret = async (name: string) => {
    try {
      await invoke("delete_secret", { name });
      setSecretStatus((marks) => new Map(marks).set(name, false));
    } catch (failure) {
      setError(asText(failure));
    }
  };

  const checkUpdates = () =>
    runUpdater(async () => {
      setUpdateMsg("Checking...");
      try {
        const info = await invoke<UpdateInfo>("updater_check");
        setUpdateAvailable(info.available);
        setUpdateMsg(info.available ? `Update available: ${info.version ?? "(no version reported)"}` : "No updates available.");
      } catch (failure) {
        setUpdateAvailable(false);
        setUpdateMsg(`Update check failed: ${asText(failure)}`);
      }
    });

  const installUpdate = () =>
    runUpdater(async () => {
      if (!updateAvailable) {
        setUpdateMsg("Check for an available signed update before installing.");
        return;
      }
      setUpdateMsg("Installing...");
      try {
        await invoke("updater_install");
        setUpdateMsg("Update installed. Restart Meshlo to apply.");
      } catch (failure) {
        setUpdateMsg(`Install failed: ${asText(failure)}`);
      }
    });

  if (!open) return null;

  const connectionProps = { draft, setDraft, connectionKey: connectionSecret, setConnectionKey: setConnectionSecret };
  return (
    <div class="settings-root">
      <div class="settings-card" role="dialog" aria-label="Settings">
        <header class="settings-header">
          <h2>Settings</h2>
          <button type="button" class="settings-x" title="Close" onClick={close}>
            x
          </button>
        </header>
        <nav class="settings-tabs">
          {TABS.map(([id, label]) => (
            <button key={id} type="button" class={id === tab ? "active" : undefined} onClick={() => setTab(id)}>
              {label}
            </button>
          ))}
        </nav>
        {error !== null && <div class="chat-message error">{error}</div>}
        <div class="settings-body">
          {tab === "provider" && <ProviderTab {...connectionProps} status={aiStatus} />}
          {tab === "runtime" && (
            <RuntimeSettingsTab
              draft={draft}
              setDraft={setDraft}
              workspaceInput={workspaceInput}
              setWorkspaceInput={setWorkspaceInput}
              workspaceMsg={workspaceMsg}
              workspaceSaving={workspaceSaving}
              onUpdateWorkspace={() => void saveWorkspaceRoot()}
            />
          )}
          {tab === "mcp" && (
            <ToolsTab
              catalog={catalog}
              enabled={enabled}
              readiness={readiness}
              loading={readinessLoading}
              recheck={() => void recheck()}
              toggle={(id) => setDraft((d) => ({ ...d, enabledMcpServers: toggleServer(enabledServerIds(catalog, d.enabledMcpServers), id) }))}
            />
          )}
          {tab === "secrets" && (
            <SecretsTab
              names={uniqueSecrets}
              stored={secretStatus}
              typed={secretDraft}
              setTyped={(name, value) => setSecretDraft((typed) => new Map(typed).set(name, value))}
              clear={(name) => void deleteSecret(name)}
            />
          )}
          {tab === "updates" && (
            <UpdatesTab
              message={updateMsg}
              available={updateAvailable}
              busy={updating}
              check={() => void checkUpdates()}
              install={() => void installUpdate()}
            />
          )}
        </div>
        <footer class="settings-footer">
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
