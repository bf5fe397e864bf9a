import { describe, expect, it } from "vitest";
import type { HermesRuntimeStatus } from "../types/runtime";
import { runtimeBannerCopy, runtimeDetail, runtimeLabel, runtimeSetupAction } from "./runtimeActions";

const missing: HermesRuntimeStatus = {
  installed: false,
  missing: true,
  pathSource: "missing",
  updateAvailable: false,
  canStart: false,
  fixAction: "install_or_choose",
  rollbackAvailable: false,
};
const found = (pathSource: string, extra: HermesRuntimeStatus = {}): HermesRuntimeStatus => ({
  installed: true,
  missing: false,
  pathSource,
  resolvedPath: "/usr/bin/hermes",
  currentVersion: "Hermes Agent v0.4.0",
  updateAvailable: false,
  canStart: true,
  fixAction: "start_hermes",
  rollbackAvailable: false,
  ...extra,
});
const withAsset = { ...missing, installAssetName: "hermes-linux-x86_64.zip" };

const CHOOSE_TOOLTIP = "Managed install is unavailable until upstream publishes a Linux runtime asset. Choose an existing Hermes binary.";

describe("runtimeSetupAction", () => {
  it.each<[string, HermesRuntimeStatus | null, boolean, ReturnType<typeof runtimeSetupAction>]>([
    ["no status yet", null, false, null],
    ["a runtime that can start", found("path"), false, null],
    ["an update available", { ...missing, updateAvailable: true, installAssetName: "a.zip" }, false, null],
    [
      "an installable asset",
      withAsset,
      false,
      { kind: "install", label: "Install runtime", disabled: false, title: "Install hermes-linux-x86_64.zip" },
    ],
    [
      "an installable asset while an operation runs",
      withAsset,
      true,
      { kind: "install", label: "Installing...", disabled: true, title: "Install hermes-linux-x86_64.zip" },
    ],
    ["no asset", missing, false, { kind: "choose", label: "Choose runtime", disabled: false, title: CHOOSE_TOOLTIP }],
    [
      "an empty asset name, while busy: choose is never disabled",
      { ...missing, installAssetName: "" },
      true,
      { kind: "choose", label: "Choose runtime", disabled: false, title: CHOOSE_TOOLTIP },
    ],
  ])("%s", (_, status, busy, expected) => {
    expect(runtimeSetupAction(status, busy)).toEqual(expected);
  });
});

describe("runtimeBannerCopy: the first rule that holds decides", () => {
  it.each<[string, HermesRuntimeStatus, string]>([
    ["managed", found("managed"), "Harlix Agent runtime is managed by Meshlo and ready to start."],
    ["path", found("path"), "Harlix Agent runtime is installed on PATH and ready to start."],
    [
      "per-user install",
      found("native_windows"),
      "Harlix Agent runtime is installed with the native Windows Hermes installer and ready to start.",
    ],
    [
      "WSL with a distribution",
      found("wsl", { wslDistro: "Ubuntu-24.04" }),
      "Harlix Agent runtime is installed in WSL (Ubuntu-24.04) and ready to start.",
    ],
    ["WSL without one", found("wsl", { wslDistro: "" }), "Harlix Agent runtime is installed in WSL and ready to start."],
    ["configured", found("configured"), "Harlix Agent runtime is using your configured binary and ready to start."],
    ["sidecar", found("sidecar"), "Harlix Agent runtime is bundled with Meshlo and ready to start."],
    [
      "can start and has an update: the source's text",
      found("managed", { updateAvailable: true }),
      "Harlix Agent runtime is managed by Meshlo and ready to start.",
    ],
    [
      "can start from an unknown source with an update",
      found("elsewhere", { updateAvailable: true }),
      "A newer Harlix Agent runtime release is available.",
    ],
    ["cannot start, update available", { ...withAsset, updateAvailable: true }, "A newer Harlix Agent runtime release is available."],
    ["an installable asset", withAsset, "Harlix Agent runtime is not installed. Meshlo can install the available Linux release asset."],
    [
      "nothing to install",
      found("path", { canStart: false }),
      "Harlix Agent runtime is not installed. Managed install is blocked until upstream publishes a Linux " +
        "runtime asset; choose an existing runtime binary.",
    ],
  ])("%s", (_, status, text) => {
    expect(runtimeBannerCopy(status)).toBe(text);
  });
});

describe("runtime tile", () => {
  it.each<[string, HermesRuntimeStatus | null, string, string]>([
    ["before the first poll", null, "checking", "Runtime status has not loaded yet"],
    ["an update", found("managed", { updateAvailable: true }), "update available", "Hermes Agent v0.4.0"],
    ["cannot start, with an error", { ...missing, lastError: "download failed" }, "not installed", "download failed"],
    ["cannot start, no error", missing, "not installed", "No validated Harlix Agent runtime"],
    ["PATH", found("path"), "PATH", "Hermes Agent v0.4.0"],
    ["per-user install", found("native_windows"), "Windows", "Hermes Agent v0.4.0"],
    ["configured", found("configured"), "configured", "Hermes Agent v0.4.0"],
    ["managed", found("managed"), "managed", "Hermes Agent v0.4.0"],
    ["sidecar", found("sidecar"), "sidecar", "Hermes Agent v0.4.0"],
    ["WSL with a version", found("wsl", { wslDistro: "Debian" }), "WSL", "Hermes Agent v0.4.0 in Debian"],
    ["WSL without a version", found("wsl", { wslDistro: "Debian", currentVersion: undefined }), "WSL", "Hermes in Debian"],
    ["an unknown source", found("elsewhere", { currentVersion: "" }), "elsewhere", "No validated Harlix Agent runtime"],
  ])("%s", (_, status, label, detail) => {
    expect([runtimeLabel(status), runtimeDetail(status)]).toEqual([label, detail]);
  });
});
