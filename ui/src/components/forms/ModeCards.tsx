import type { ComponentChildren } from "preact";
import { CONNECTION_MODES, MODE_COPY, type ModeCopy } from "../../logic/connectionModes";
import type { AiConnectionMode } from "../../state/settings";

interface ModeCardsProps {
  // The working copy's mode; its card is marked.
  active: string;
  // What a card shows under its title.
  body(copy: ModeCopy): ComponentChildren;
  onChoose(mode: AiConnectionMode): void;
}

export function ModeCards({ active, body, onChoose }: ModeCardsProps) {
  return (
    <div class="mode-cards">
      {CONNECTION_MODES.map((mode) => (
        <button
          key={mode}
          type="button"
          class={mode === active ? "mode-card active" : "mode-card"}
          aria-pressed={mode === active}
          onClick={() => onChoose(mode)}
        >
          <strong>{MODE_COPY[mode].title}</strong>
          {body(MODE_COPY[mode])}
        </button>
      ))}
    </div>
  );
}
