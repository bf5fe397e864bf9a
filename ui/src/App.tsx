import { OverlayContainer } from "./components/OverlayContainer";
import { SettingsModal } from "./components/SettingsModal";
import { SetupWizard } from "./components/SetupWizard";
import { StatusBar } from "./components/StatusBar";
import { useHermes } from "./hooks/useHermes";
import { useHotkeys } from "./hooks/useHotkeys";
import { useSettings } from "./hooks/useSettings";
import { useShortcutState } from "./hooks/useShortcutState";
import { startAgent } from "./state/agent";
import { settings } from "./state/settings";

export function App() {
  useSettings();
  useHermes();
  useHotkeys();
  useShortcutState();
  return (
    <div class="app-overlay">
      {settings.value.onboarded ? <OverlayContainer /> : <SetupWizard onComplete={startAgent} />}
      <StatusBar />
      <SettingsModal />
    </div>
  );
}
