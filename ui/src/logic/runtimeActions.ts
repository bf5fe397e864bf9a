// What mission control says about the agent runtime and which setup button it offers.
import type { HermesRuntimeStatus } from "../types/runtime";

export interface RuntimeSetupAction {
  kind: "install" | "choose";
  label: string;
  disabled: boolean;
  // The button's tooltip.
  title: string;
}

const CHOOSE_RUNTIME_TOOLTIP =
  "Managed install is unavailable until upstream publishes a Linux runtime asset. Choose an existing Hermes binary.";

function present(text: string | undefined): text is string {
  return text !== undefined && text !== "";
}

// `busy`: an install, update, check or rollback is under way.
export function runtimeSetupAction(status: HermesRuntimeStatus | null, busy: boolean): RuntimeSetupAction | null {
  if (!status || status.canStart || status.updateAvailable) return null;
  if (present(status.installAssetName)) {
    return {
      kind: "install",
      label: busy ? "Installing..." : "Install runtime",
      disabled: busy,
      title: `Install ${status.installAssetName}`,
    };
  }
  return { kind: "choose", label: "Choose runtime", disabled: false, title: CHOOSE_RUNTIME_TOOLTIP };
}

const READY_TEXT_BY_SOURCE: Record<string, string> = {
  managed: "Harlix Agent runtime is managed by Meshlo and ready to start.",
  path: "Harlix Agent runtime is installed on PATH and ready to start.",
  native_windows: "Harlix Agent runtime is installed with the native Windows Hermes installer and ready to start.",
  configured: "Harlix Agent runtime is using your configured binary and ready to start.",
  sidecar: "Harlix Agent runtime is bundled with Meshlo and ready to start.",
};

export function runtimeBannerCopy(status: HermesRuntimeStatus): string {
  const source = status.pathSource ?? "";
  if (status.canStart) {
    if (source === "wsl") {
      const distro = present(status.wslDistro) ? ` (${status.wslDistro})` : "";
      return `Harlix Agent runtime is installed in WSL${distro} and ready to start.`;
    }
    if (Object.hasOwn(READY_TEXT_BY_SOURCE, source)) return READY_TEXT_BY_SOURCE[source];
  }
  if (status.updateAvailable) return "A newer Harlix Agent runtime release is available.";
  if (present(status.installAssetName)) {
    return "Harlix Agent runtime is not installed. Meshlo can install the available Linux release asset.";
  }
  return (
    "Harlix Agent runtime is not installed. Managed install is blocked until upstream publishes a Linux " +
    "runtime asset; choose an existing runtime binary."
  );
}

const LABEL_BY_SOURCE: Record<string, string> = {
  path: "PATH",
  native_windows: "Windows",
  configured: "configured",
  wsl: "WSL",
  managed: "managed",
  sidecar: "sidecar",
};

// The value of the "Agent runtime" tile.
export function runtimeLabel(status: HermesRuntimeStatus | null): string {
  if (!status) return "checking";
  if (status.updateAvailable) return "update available";
  if (!status.canStart) return "not installed";
  const source = status.pathSource ?? "";
  return Object.hasOwn(LABEL_BY_SOURCE, source) ? LABEL_BY_SOURCE[source] : source;
}

// The detail line of the "Agent runtime" tile.
export function runtimeDetail(status: HermesRuntimeStatus | null): string {
  if (!status) return "Runtime status has not loaded yet";
  if (status.pathSource === "wsl" && present(status.wslDistro)) {
    return `${status.currentVersion || "Hermes"} in ${status.wslDistro}`;
  }
  if (present(status.currentVersion)) return status.currentVersion;
  return status.lastError || "No validated Harlix Agent runtime";
}

// The made-up status that stands for a runtime operation that failed before any was held.
export function failedRuntimeStatus(fixAction: "install_failed" | "check_failed", error: string): HermesRuntimeStatus {
  return {
    installed: false,
    missing: true,
    pathSource: "missing",
    updateAvailable: false,
    installing: false,
    canStart: false,
    fixAction,
    rollbackAvailable: false,
    lastError: error,
  };
}
