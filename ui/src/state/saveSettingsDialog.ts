// The settings dialog's Save: the typed secrets to the credential store, a changed runtime
// path through its validation, then the settings and the agent's tool configuration.
// The first failure stops it; what came before stays done.
import { invoke } from "../bridge";
import { trimWhiteSpace } from "../logic/text";
import { storeTypedSecrets } from "./secrets";
import { saveSettings, settings, type Settings } from "./settings";

export interface DialogSave {
  draft: Settings;
  connectionSecret: string;
  // Tool secrets in the order their names were first typed into.
  secretDraft: ReadonlyMap<string, string>;
  enabled: string[];
  // Called once each kind of typed secret has been handed over.
  keyStored(): void;
  secretsStored(): void;
}

export async function saveSettingsDialog({ draft, connectionSecret, secretDraft, enabled, keyStored, secretsStored }: DialogSave) {
  const secretName = trimWhiteSpace(draft.aiConnectionSecretName);
  const key = trimWhiteSpace(connectionSecret);
  if (secretName !== "" && key !== "") {
    await invoke("set_secret", { name: secretName, value: key });
    keyStored();
  }
  await storeTypedSecrets(secretDraft);
  secretsStored();

  const path = trimWhiteSpace(draft.hermesPath);
  if (path !== "" && draft.hermesPath !== settings.value.hermesPath) await invoke("set_hermes_binary_path", { path });

  // `onboarded` is the page's current one: the wizard may have finished while this was open.
  await saveSettings({ ...draft, enabledMcpServers: enabled, onboarded: settings.value.onboarded });
  await invoke("materialize_hermes_config", { enabled });
}
