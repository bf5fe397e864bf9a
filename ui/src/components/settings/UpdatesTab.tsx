interface UpdatesTabProps {
  message: string | null;
  available: boolean;
  busy: boolean;
  check(): void;
  install(): void;
}

export function UpdatesTab({ message, available, busy, check, install }: UpdatesTabProps) {
  return (
    <div class="settings-tab">
      <p>Meshlo installs signed updates only when the updater manifest returns an available release.</p>
      <div class="settings-row">
        <button type="button" disabled={busy} onClick={check}>
          Check now
        </button>
        <button type="button" class="primary" disabled={busy || !available} onClick={install}>
          Download &amp; install
        </button>
      </div>
      {message !== null && <p class="secondary update-message">{message}</p>}
    </div>
  );
}
