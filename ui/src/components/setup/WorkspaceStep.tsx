import { trimWhiteSpace } from "../../logic/text";
import { Field } from "../forms/Field";

interface WorkspaceStepProps {
  input: string;
  setInput(path: string): void;
  suggested: string;
  error: string | null;
  saving: boolean;
  approve(): void;
  back(): void;
}

export function WorkspaceStep({ input, setInput, suggested, error, saving, approve, back }: WorkspaceStepProps) {
  return (
    <div class="setup-step">
      <p>Pick the folder Drel is allowed to read and edit.</p>
      <p class="setup-small">The agent and the filesystem tool will be scoped to this directory only. You can change it later in Settings.</p>
      <form
        onSubmit={(event) => {
          // Enter in the field approves, as the button does.
          event.preventDefault();
          if (!saving && trimWhiteSpace(input) !== "") approve();
        }}
      >
        <Field label="Workspace folder" mono value={input} placeholder={suggested || "/home/you/Documents"} onValue={setInput} />
      </form>
      {suggested !== "" && (
        <div class="setup-actions start">
          <button type="button" onClick={() => setInput(suggested)}>{`Use default (${suggested})`}</button>
        </div>
      )}
      {error !== null && (
        <div class="chat-message error" role="alert" tabIndex={-1}>
          {error}
        </div>
      )}
      <div class="setup-actions">
        <button type="button" disabled={saving} onClick={back}>
          Back
        </button>
        <button type="button" class="primary" disabled={saving || trimWhiteSpace(input) === ""} onClick={approve}>
          {saving ? "Validating…" : "Approve & Next"}
        </button>
      </div>
    </div>
  );
}
