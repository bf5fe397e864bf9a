import { describe, expect, it } from "vitest";
import { DEFAULTS, MANAGED_RELAY_URL, type Settings } from "../state/settings";
import { applyAiMode, applyConnectionMode, applyProviderPreset, BYOK_PROVIDERS, PROVIDER_PRESETS } from "./connectionModes";

// A working copy with every connection field edited and the acknowledgement ticked.
const edited: Settings = {
  ...DEFAULTS,
  aiConnectionMode: "byok",
  aiConnectionProvider: "zai",
  provider: "zai",
  aiConnectionLabel: "edited",
  aiConnectionModelAlias: "edited-model",
  model: "edited-model",
  aiConnectionBaseUrl: "https://edited.example/v1",
  baseUrl: "https://edited.example/v1",
  aiConnectionSecretName: "EDITED_KEY",
  aiConnectionAcknowledgedUnavailable: true,
  hermesPath: "/opt/hermes",
  hotkey: "Ctrl+Alt+M",
};

const connection = (s: Settings) => ({
  mode: s.aiConnectionMode,
  connectionProvider: s.aiConnectionProvider,
  provider: s.provider,
  label: s.aiConnectionLabel,
  alias: s.aiConnectionModelAlias,
  model: s.model,
  connectionBaseUrl: s.aiConnectionBaseUrl,
  baseUrl: s.baseUrl,
  secret: s.aiConnectionSecretName,
  acknowledged: s.aiConnectionAcknowledgedUnavailable,
});

const managed = {
  mode: "harlix_managed",
  connectionProvider: "harlix-managed",
  provider: "harlix",
  label: "Drel Default",
  alias: "harlix/drel-default",
  model: "harlix/drel-default",
  connectionBaseUrl: MANAGED_RELAY_URL,
  baseUrl: MANAGED_RELAY_URL,
  secret: "HARLIX_AGENT_TOKEN",
};
const openrouter = {
  mode: "byok",
  connectionProvider: "openrouter",
  provider: "openrouter",
  alias: "openai/gpt-4o-mini",
  model: "openai/gpt-4o-mini",
  connectionBaseUrl: "https://openrouter.ai/api/v1",
  baseUrl: "https://openrouter.ai/api/v1",
  secret: "OPENROUTER_API_KEY",
};
const local = {
  mode: "local_custom",
  connectionProvider: "local",
  provider: "local",
  alias: "llama3.1",
  model: "llama3.1",
  connectionBaseUrl: "http://localhost:11434/v1",
  baseUrl: "http://localhost:11434/v1",
  secret: "",
};

describe("mode cards", () => {
  it("the managed relay is the native one", () => {
    expect(MANAGED_RELAY_URL).toBe("https://api.harlix.example/api/v1/meshlo/hermes/openai/v1");
  });

  // the wizard clears the acknowledgement and labels with the card title; the dialog keeps it
  it.each([
    ["harlix_managed", { ...managed, acknowledged: false }, { ...managed, acknowledged: true }],
    [
      "byok",
      { ...openrouter, label: "Connect my own provider", acknowledged: false },
      { ...openrouter, label: "OpenRouter", acknowledged: true },
    ],
    [
      "local_custom",
      { ...local, label: "Use local or custom AI", acknowledged: false },
      { ...local, label: "Local or custom AI", acknowledged: true },
    ],
  ] as const)("%s", (mode, wizard, dialog) => {
    expect(connection(applyConnectionMode(edited, mode))).toEqual(wizard);
    expect(connection(applyAiMode(edited, mode))).toEqual(dialog);
    for (const chosen of [applyConnectionMode(edited, mode), applyAiMode(edited, mode)]) {
      expect(chosen.hermesPath).toBe("/opt/hermes");
      expect(chosen.hotkey).toBe("Ctrl+Alt+M");
    }
  });
});

describe("applyProviderPreset", () => {
  it("writes all five fields of the row and the byok mode, whatever the mode was", () => {
    const chosen = applyProviderPreset({ ...edited, aiConnectionMode: "local_custom" }, "gemini");
    expect(connection(chosen)).toEqual({
      mode: "byok",
      connectionProvider: "gemini",
      provider: "gemini",
      label: "Gemini",
      alias: "gemini-1.5-pro",
      model: "gemini-1.5-pro",
      connectionBaseUrl: "https://generativelanguage.googleapis.com/v1beta/openai",
      baseUrl: "https://generativelanguage.googleapis.com/v1beta/openai",
      secret: "GEMINI_API_KEY",
      acknowledged: true,
    });
  });

  it.each(["", "OpenAI", "ollama"])("an unknown id %j takes the first row", (id) => {
    expect(connection(applyProviderPreset(edited, id))).toMatchObject({ ...openrouter, label: "OpenRouter" });
  });

  it("the wizard's list holds the same rows", () => {
    expect(BYOK_PROVIDERS.map((row) => row.value)).toEqual(PROVIDER_PRESETS.map((preset) => preset.id));
    expect(BYOK_PROVIDERS.map((row) => row.label)).toEqual([
      "OpenRouter",
      "OpenAI / OpenAI-compatible",
      "Anthropic",
      "Gemini",
      "Z.AI / GLM",
      "Nous",
      "Custom OpenAI-compatible",
    ]);
  });
});
