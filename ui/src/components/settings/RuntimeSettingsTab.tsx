import { trimWhiteSpace } from "../../logic/text";
import type { Settings } from "../../state/settings";
import type { DraftUpdate } from "../forms/ConnectionCommonFields";
import { Field } from "../forms/Field";

interface RuntimeSettingsTabProps {
  draft: Settings;
  setDraft: DraftUpdate;
  workspaceInput: string;
  setWorkspaceInput(path: string): void;
  workspaceMsg: string | null;
  workspaceSaving: boolean;
  onUpdateWorkspace(): void;
}

// The agent runtime's path (applied on Save) and the workspace folder (stored at once).
export function RuntimeSettingsTab(props: RuntimeSettingsTabProps) {
  const { draft, setDraft, workspaceInput, workspaceSaving } = props;
  return (
    <div class="settings-tab">
      <Field
        label="Agent runtime path (blank = auto-detect)"
        mono
        value={draft.hermesPath}
        placeholder="hermes"
        onValue={(hermesPath) => setDraft((d) => ({ ...d, hermesPath }))}
      />
      <p class="settings-small">
        Meshlo auto-detects a configured binary, bundled sidecar, PATH, or managed runtime. Use this only when you already have a trusted Hermes
        binary.
      </p>
      <hr class="settings-rule" />
      <Field label="Workspace folder" mono value={workspaceInput} placeholder="default Documents folder" onValue={props.setWorkspaceInput} />
      <div class="settings-row">
        <button type="button" disabled={workspaceSaving || trimWhiteSpace(workspaceInput) === ""} onClick={props.onUpdateWorkspace}>
          {workspaceSaving ? "Saving..." : "Update workspace"}
        </button>
        {props.workspaceMsg !== null && <span class="settings-small">{props.workspaceMsg}</span>}
      </div>
      <p class="settings-tiny">Filesystem tools and Drel are scoped to this folder.</p>
    </div>
  );
}
