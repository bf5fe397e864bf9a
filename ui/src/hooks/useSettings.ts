import { useEffect } from "preact/hooks";
import { loadSettings } from "../state/settings";

// Loads the stored settings once, after the first render.
export function useSettings(): void {
  useEffect(() => void loadSettings(), []);
}
