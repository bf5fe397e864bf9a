interface DoneStepProps {
  saving: boolean;
  // Offered while Finish is stopped at a runtime that cannot start.
  chooseRuntime?: () => void;
  // Offered while Finish is stopped at a tool that is not ready.
  changeTools?: () => void;
  back(): void;
  finish(): void;
}

export function DoneStep({ saving, chooseRuntime, changeTools, back, finish }: DoneStepProps) {
  return (
    <div class="setup-step">
      <p>Finish writes Drel tool config, saves non-secret setup, and starts the real Harlix Agent runtime.</p>
      <p class="setup-small">
        If the AI connection, workspace, runtime, or tools are missing, Meshlo will stop here and show the exact requirement instead of reporting
        success.
      </p>
      {(chooseRuntime || changeTools) && (
        <div class="setup-actions start">
          {chooseRuntime && (
            <button type="button" data-fix onClick={chooseRuntime}>
              Choose runtime
            </button>
          )}
          {changeTools && (
            <button type="button" data-fix onClick={changeTools}>
              Change tools
            </button>
          )}
        </div>
      )}
      <div class="setup-actions">
        <button type="button" onClick={back}>
          Back
        </button>
        {/* Busy, it keeps the focus: a disabled button would drop it to the page. */}
        <button type="button" class="primary" data-autofocus aria-disabled={saving} onClick={() => saving || finish()}>
          {saving ? "Starting…" : "Finish"}
        </button>
      </div>
    </div>
  );
}
