import { OverlayContainer } from "./components/OverlayContainer";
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
      {settings.value.onboarded ? <OverlayContainer actions={actions} /> : null}
      <StatusBar />
    </div>
  );
}
