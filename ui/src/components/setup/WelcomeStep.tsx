import { welcomeHint } from "../../logic/shortcutHint";
import { shortcutState } from "../../state/shortcut";

export function WelcomeStep({ next }: { next(): void }) {
  const hint = welcomeHint(shortcutState.value);
  return (
    <div class="setup-step">
      <p>
        {hint.hotkey ? (
          <>
            Press <span class="hotkey-hint">Super + H</span> {hint.text}
          </>
        ) : (
          hint.text
        )}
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
