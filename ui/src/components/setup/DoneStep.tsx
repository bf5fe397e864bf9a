interface DoneStepProps {
  saving: boolean;
  // Offered while Finish is stopped at a runtime that cannot start.
  chooseRuntime?: () => void;
  back(): void;
  finish(): void;
}

export function DoneStep({ saving, chooseRuntime, back, finish }: DoneStepProps) {
  return (
    <div class="setup-step">
      <p>Finish writes Drel tool config, saves non-secret setup, and starts the real Harlix Agent runtime.</p>
      <p class="setup-small">
        If the AI connection, workspace, runtime, or tools are missing, Meshlo will stop here and show the exact requirement instead of reporting
        success.
      </p>
      {chooseRuntime && (
        <div class="setup-actions start">
          <button type="button" onClick={chooseRuntime}>
            Choose runtime
          </button>
        </div>
      )}
      <div class="setup-actions">
        <button type="button" onClick={back}>
          Back
        </button>
        <button type="button" class="primary" disabled={saving} onClick={finish}>
          {saving ? "Starting…" : "Finish"}
        </button>
      </div>
    </div>
  );
}
