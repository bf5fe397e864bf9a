import { OverlayContainer } from "./components/OverlayContainer";
import { SettingsModal } from "./components/SettingsModal";
import { SetupWizard } from "./components/SetupWizard";
import { StatusBar } from "./components/StatusBar";
import { useHermes } from "./hooks/useHermes";
import { useHotkeys } from "./hooks/useHotkeys";
import { useSettings } from "./hooks/useSettings";
import { settings } from "./state/settings";

export function App() {
  useSettings();
  const actions = useHermes();
  useHotkeys();
  return (
    <div class="app-overlay">
      {settings.value.onboarded ? <OverlayContainer actions={actions} /> : <SetupWizard onComplete={actions.startAgent} />}
      <StatusBar />
      <SettingsModal />
    </div>
  );
}
