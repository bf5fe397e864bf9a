export function WelcomeStep({ next }: { next(): void }) {
  return (
    <div class="setup-step">
      <p>
        Press <span class="hotkey-hint">Super + H</span> any time to toggle the overlay.
      </p>
      <p>Next: choose how Drel thinks, approve a workspace folder, and connect scoped tools.</p>
      <div class="setup-actions">
        <span />
        <button type="button" class="primary" onClick={next}>
          Next
        </button>
      </div>
    </div>
  );
}
