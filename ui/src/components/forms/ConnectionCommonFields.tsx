import type { Settings } from "../../state/settings";
import { Field } from "./Field";

// Edits apply to the working copy as it is then, so quick edits between renders all land.
export type DraftUpdate = (update: (current: Settings) => Settings) => void;

export interface ConnectionFieldsProps {
  draft: Settings;
  setDraft: DraftUpdate;
  connectionKey: string;
  setConnectionKey(key: string): void;
  // A key is stored under the secret name: leaving the field blank keeps it.
  keyStored?: boolean;
}

// Model, address, secret name and the provider key; each keystroke writes the working copy.
export function ConnectionCommonFields({ draft, setDraft, connectionKey, setConnectionKey, keyStored = false }: ConnectionFieldsProps) {
  return (
    <>
      <Field
        label="Model or alias"
        value={draft.aiConnectionModelAlias}
        onValue={(model) => setDraft((d) => ({ ...d, aiConnectionModelAlias: model, model }))}
      />
      <Field
        label="Base URL"
        value={draft.aiConnectionBaseUrl}
        onValue={(baseUrl) => setDraft((d) => ({ ...d, aiConnectionBaseUrl: baseUrl, baseUrl }))}
      />
      <Field
        label="Secret name"
        value={draft.aiConnectionSecretName}
        onValue={(name) => setDraft((d) => ({ ...d, aiConnectionSecretName: name }))}
      />
      <Field
        label={`${draft.aiConnectionSecretName || "Optional key"} (stored securely on this machine)`}
        type="password"
        value={connectionKey}
        placeholder={keyStored ? "Leave blank to keep existing" : "Paste the key here"}
        onValue={setConnectionKey}
      />
    </>
  );
}
