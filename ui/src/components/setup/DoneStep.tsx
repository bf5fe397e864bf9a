export function DoneStep({ saving, back, finish }: { saving: boolean; back(): void; finish(): void }) {
  return (
    <div class="setup-step">
      <p>Finish writes Drel tool config, saves non-secret setup, and starts the real Harlix Agent runtime.</p>
      <p class="setup-small">
        If the AI connection, workspace, runtime, or tools are missing, Meshlo will stop here and show the exact
        requirement instead of reporting success.
      </p>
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
