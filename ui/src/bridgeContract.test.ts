/// <reference types="node" />
// The page against the native side's tables, as types/bridge.ts holds them (printed from the
// command table and the settings record; the native test bridge_types_current fails while that
// file is stale, the type check when a settings key is on one side only): the page's defaults
// are what a fresh install answers, and the page invokes only commands of the table.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { API_BASE, DEFAULTS } from "./state/settings";
import { nativeCommands, nativeDefaultSettings, type NativeCommand } from "./types/bridge";

const SRC = dirname(fileURLToPath(import.meta.url));

// Rows of the native table that no code of the page calls: the desktop program and the tests
// call the window's, the rest answer questions the page does not ask.
const NATIVE_ONLY: NativeCommand[] = [
  "list_ai_connection_profiles",
  "list_ai_provider_presets",
  "preview_hermes_config",
  "read_text_file", // the whole text, for callers beyond the file panel, which reads a preview
  "show_overlay",
  "toggle_overlay",
  "validate_hermes_binary_path",
  "validate_local_ai_endpoint",
];

// The command names a source text invokes: the name an `invoke` call is given, and a name held
// in a `command:` field for a later call.
function invokedCommands(text: string): string[] {
  const direct = [...text.matchAll(/\binvoke(?:<[^(]*>)?\(\s*"([^"]+)"/g)].map(([, name]) => name);
  const held = [...text.matchAll(/\bcommand:\s*"([^"]+)"/g)].map(([, name]) => name);
  return [...direct, ...held];
}

function pageSources(): string[] {
  return readdirSync(SRC, { recursive: true, encoding: "utf8" })
    .filter((name) => /\.[jt]sx?$/.test(name) && !/\.test\.[jt]sx?$/.test(name))
    .map((name) => readFileSync(join(SRC, name), "utf8"));
}

// The native defaults with the build's API base in place of its marker.
function withApiBase(value: unknown): unknown {
  if (typeof value === "string") return value.replaceAll("{apiBase}", API_BASE);
  if (Array.isArray(value)) return value.map(withApiBase);
  if (value !== null && typeof value === "object") return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, withApiBase(v)]));
  return value;
}

describe("the bridge's contract", () => {
  it("the page's default settings are what a fresh install's get_settings answers", () => {
    expect(DEFAULTS).toStrictEqual(withApiBase(nativeDefaultSettings));
  });

  it("every command the page invokes is in the native table, and every row is invoked or native-only", () => {
    const invoked = new Set(pageSources().flatMap(invokedCommands));
    const table = new Set<string>(nativeCommands);
    expect([...invoked].filter((name) => !table.has(name)).sort()).toEqual([]);
    expect(nativeCommands.filter((name) => !invoked.has(name) && !NATIVE_ONLY.includes(name))).toEqual([]);
    expect(NATIVE_ONLY.filter((name) => invoked.has(name))).toEqual([]);
  });

  it.each<[string, string[]]>([
    ['await invoke<Settings>("get_settings");', ["get_settings"]],
    ['invoke(\n  "set_secret", { name, value })', ["set_secret"]],
    ['install: { command: "install_or_update_hermes", onError }', ["install_or_update_hermes"]],
    ['const label = "get_settings";\nprovoke("x");', []],
  ])("reads the commands of %j", (text, names) => {
    expect(invokedCommands(text)).toEqual(names);
  });
});
