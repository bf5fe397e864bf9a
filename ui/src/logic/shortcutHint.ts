// What the page promises about bringing the overlay back: the shortcut where the desktop
// bound it, else the tray icon or a second start of the program.
export interface ShortcutState {
  works: boolean;
  trayIcon: boolean;
}

// Until the native side knows, the shortcut is assumed to work.
const works = (state: ShortcutState | null) => state === null || state.works;

// The status bar's short hint.
export function statusBarHint(state: ShortcutState | null, hotkey: string): string {
  if (works(state)) return `${hotkey} toggles overlay`;
  return state?.trayIcon ? "Tray icon or a new start toggles overlay" : "Start Harlix Meshlo again to show overlay";
}

// The welcome step's sentence after the shortcut.
export function welcomeHint(state: ShortcutState | null): { hotkey: boolean; text: string } {
  if (works(state)) return { hotkey: true, text: "any time to toggle the overlay." };
  const way = state?.trayIcon ? "use the Harlix Meshlo icon in the tray, or start Harlix Meshlo again" : "start Harlix Meshlo again";
  return { hotkey: false, text: `Super + H does not work on this desktop: to show the overlay after you hide it, ${way}.` };
}
