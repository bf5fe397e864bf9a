interface SecretsTabProps {
  names: string[];
  // true: a value is stored under that name.
  stored: ReadonlyMap<string, boolean>;
  typed: ReadonlyMap<string, string>;
  setTyped(name: string, value: string): void;
  clear(name: string): void;
}

export function SecretsTab({ names, stored, typed, setTyped, clear }: SecretsTabProps) {
  return (
    <div class="settings-tab">
      <p>Credentials live in the OS keyring. Leave a field blank to keep the existing value.</p>
      <div class="settings-secrets">
        {names.length === 0 && <p class="secondary">No tools enabled require secrets.</p>}
        {names.map((name) => {
          const isStored = stored.get(name) === true;
          return (
            <div key={name} class="secret-block" data-secret={name}>
              <div class="settings-row">
                <span class="secret-name">{name}</span>
                <span class={isStored ? "hotkey-hint secret-mark stored" : "hotkey-hint secret-mark"}>{isStored ? "stored" : "missing"}</span>
                {isStored && (
                  <button type="button" class="small" onClick={() => clear(name)}>
                    clear
                  </button>
                )}
              </div>
              <input
                class="field-input"
                type="password"
                aria-label={name}
                autocomplete="new-password"
                value={typed.get(name) ?? ""}
                placeholder="New value (blank keeps existing)"
                onInput={(event) => setTyped(name, event.currentTarget.value)}
              />
            </div>
          );
        })}
      </div>
    </div>
  );
}
