// The application's own update: whether the latest check found one, and the line the
// settings dialog shows about the check or the install.
import { batch, signal } from "@preact/signals";
import { invoke } from "../bridge";
import { asText } from "../logic/text";

interface UpdateInfo {
  available: boolean;
  version?: string | null;
}

export const updateAvailable = signal(false);
export const updateMessage = signal<string | null>(null);

export async function checkForUpdate(): Promise<void> {
  updateMessage.value = "Checking...";
  try {
    const info = await invoke<UpdateInfo>("updater_check");
    batch(() => {
      updateAvailable.value = info.available;
      updateMessage.value = info.available ? `Update available: ${info.version ?? "(no version reported)"}` : "No updates available.";
    });
  } catch (failure) {
    batch(() => {
      updateAvailable.value = false;
      updateMessage.value = `Update check failed: ${asText(failure)}`;
    });
  }
}

// Installs only an update the latest check found.
export async function installUpdate(): Promise<void> {
  if (!updateAvailable.value) {
    updateMessage.value = "Check for an available signed update before installing.";
    return;
  }
  updateMessage.value = "Installing...";
  try {
    await invoke("updater_install");
    updateMessage.value = "Update installed. Restart Meshlo to apply.";
  } catch (failure) {
    updateMessage.value = `Install failed: ${asText(failure)}`;
  }
}
