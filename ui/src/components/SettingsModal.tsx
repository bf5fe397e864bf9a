import { useModel } from "@preact/signals";
import { useRef } from "preact/hooks";
import { useSettingsRequests } from "../hooks/useSettingsRequests";
import { mcpReadinessById } from "../state/connection";
import { aiConnectionStatus } from "../state/mission";
import type { SettingsTab } from "../state/settings";
import { SettingsDialogModel } from "../state/settingsDialogModel";
import { updateAvailable, updateMessage } from "../state/updates";
import { ProviderTab } from "./settings/ProviderTab";
import { RuntimeSettingsTab } from "./settings/RuntimeSettingsTab";
import { SecretsTab } from "./settings/SecretsTab";
import { ToolsTab } from "./settings/ToolsTab";
import { UpdatesTab } from "./settings/UpdatesTab";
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

// The settings dialog: always rendered, drawn only while open. Its working state and actions
// are `SettingsDialogModel`'s.
export function SettingsModal() {
  const dialog = useModel(SettingsDialogModel);
  useSettingsRequests();

  const open = dialog.open.value;
  const tab = dialog.tab.value;
  const root = useRef<HTMLDivElement>(null);
  const tabBar = useRef<HTMLDivElement>(null);
  useModalFocus(open, root, () => tabBar.current?.querySelector<HTMLElement>("[aria-selected=true]") ?? null, dialog.close);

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
    dialog.moveToTab(next);
    tabBar.current?.querySelector<HTMLElement>(`#settings-tab-${next}`)?.focus();
  };

  if (!open) return null;

  const draft = dialog.draft.value;
  const connectionProps = {
    draft,
    setDraft: dialog.editDraft,
    connectionKey: dialog.connectionSecret.value,
    setConnectionKey: dialog.setConnectionSecret,
    keyStored: dialog.keyStored.value,
  };
  return (
    <div class="settings-root" ref={root}>
      <div class="settings-card" role="dialog" aria-modal="true" aria-labelledby="settings-title">
        <header class="settings-header">
          <h2 id="settings-title">Settings</h2>
          <button type="button" class="settings-x" title="Close" onClick={dialog.close}>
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
              onClick={() => dialog.selectTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
        {dialog.shownError.value !== null && (
          <div class="chat-message error" role="alert">
            {dialog.shownError.value}
          </div>
        )}
        <div class="settings-body" id="settings-tab-body" role="tabpanel" aria-labelledby={`settings-tab-${tab}`}>
          {tab === "provider" && <ProviderTab {...connectionProps} status={aiConnectionStatus.value} />}
          {tab === "runtime" && (
            <RuntimeSettingsTab
              draft={draft}
              setDraft={dialog.editDraft}
              workspaceInput={dialog.workspaceInput.value}
              setWorkspaceInput={dialog.setWorkspaceInput}
              workspaceMsg={dialog.workspaceMsg.value}
              workspaceSaving={dialog.workspaceSaving.value}
              onUpdateWorkspace={() => void dialog.updateWorkspace()}
            />
          )}
          {tab === "mcp" && (
            <ToolsTab
              catalog={dialog.catalog.value}
              enabled={dialog.enabled.value}
              readiness={mcpReadinessById.value}
              loading={dialog.readinessLoading.value}
              recheck={() => void dialog.recheck()}
              toggle={dialog.toggleTool}
            />
          )}
          {tab === "secrets" && (
            <SecretsTab
              names={dialog.secretNames.value}
              stored={dialog.secretStatus.value}
              typed={dialog.secretDraft.value}
              setTyped={dialog.typeSecret}
              clear={(name) => void dialog.clearSecret(name)}
            />
          )}
          {tab === "updates" && (
            <UpdatesTab
              message={updateMessage.value}
              available={updateAvailable.value}
              busy={dialog.updating.value}
              check={() => void dialog.checkForUpdate()}
              install={() => void dialog.installUpdate()}
            />
          )}
        </div>
        <footer class="settings-footer">
          <span class="settings-saved" role="status" aria-live="polite">
            {dialog.saved.value ? "Saved" : ""}
          </span>
          <button type="button" onClick={dialog.close}>
            Close
          </button>
          <button type="button" class="primary" disabled={dialog.saving.value} onClick={() => void dialog.save()}>
            {dialog.saving.value ? "Saving..." : "Save"}
          </button>
        </footer>
      </div>
    </div>
  );
}
