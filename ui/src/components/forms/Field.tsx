import type { ComponentChildren } from "preact";

interface FieldProps {
  label: ComponentChildren;
  value: string;
  onValue(value: string): void;
  type?: "text" | "password" | "email";
  placeholder?: string;
  mono?: boolean;
}

// One labelled text input; `onValue` gets every keystroke.
export function Field({ label, value, onValue, type = "text", placeholder, mono }: FieldProps) {
  return (
    <label class="field">
      <span class="field-label">{label}</span>
      <input
        class={mono ? "field-input mono" : "field-input"}
        // The typings tie each input type to its own attribute set; these three share one.
        type={type as "text"}
        value={value}
        placeholder={placeholder}
        autocomplete={type === "password" ? "new-password" : "off"}
        spellcheck={false}
        onInput={(event) => onValue(event.currentTarget.value)}
      />
    </label>
  );
}

interface ChoiceProps {
  label: string;
  value: string;
  options: [value: string, label: string][];
  onValue(value: string): void;
}

// A labelled list; a value that matches no option shows none chosen.
export function Choice({ label, value, options, onValue }: ChoiceProps) {
  return (
    <label class="field">
      <span class="field-label">{label}</span>
      <select class="field-input" aria-label={label} value={value} onChange={(event) => onValue(event.currentTarget.value)}>
        {options.map(([optionValue, text]) => (
          <option key={optionValue} value={optionValue}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

export function CheckBox({ checked, onChange, children }: { checked: boolean; onChange(checked: boolean): void; children: ComponentChildren }) {
  return (
    <label class="check-box">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.currentTarget.checked)} />
      <span>{children}</span>
    </label>
  );
}
