// The front end's own tables of AI connection modes and providers, and what choosing one
// writes into a working copy of the settings. The native provider catalogue differs on
// purpose and is never asked for.
import type { AiConnectionMode, Settings } from "../types/settings";
import { MANAGED_RELAY_URL } from "./endpoints";

export const CONNECTION_MODES: AiConnectionMode[] = ["harlix_managed", "byok", "local_custom"];

export interface ModeCopy {
  title: string;
  // The setup wizard's card text.
  subtitle: string;
  // The settings dialog's card text.
  description: string;
  need: string;
  provider: string;
  model: string;
  baseUrl: string;
  secretName: string;
}

const OPENROUTER_BASE_URL = "https://openrouter.ai/api/v1";

export const MODE_COPY: Record<AiConnectionMode, ModeCopy> = {
  harlix_managed: {
    title: "Use Harlix Agent Credits",
    subtitle: "Harlix manages Drel's AI connection. No provider key required. Best for getting started.",
    description: "Harlix manages Drel's AI connection. No provider key required.",
    need: "Harlix account session or short-lived agent token",
    provider: "harlix",
    model: "harlix/drel-default",
    baseUrl: MANAGED_RELAY_URL,
    secretName: "HARLIX_AGENT_TOKEN",
  },
  byok: {
    title: "Connect my own provider",
    subtitle: "Use your own model provider account. Your usage is billed by your provider.",
    description: "Use your own model provider account. Your usage is billed by your provider.",
    need: "Provider API key or provider OAuth connection",
    provider: "openrouter",
    model: "openai/gpt-4o-mini",
    baseUrl: OPENROUTER_BASE_URL,
    secretName: "OPENROUTER_API_KEY",
  },
  local_custom: {
    title: "Use local or custom AI",
    subtitle: "Connect Drel to Ollama, vLLM, llama.cpp, or another OpenAI-compatible endpoint.",
    description: "Connect Drel to Ollama, vLLM, llama.cpp, or another OpenAI-compatible endpoint.",
    need: "Reachable local endpoint; optional key",
    provider: "local",
    model: "llama3.1",
    baseUrl: "http://localhost:11434/v1",
    secretName: "",
  },
};

export interface ProviderPreset {
  id: string;
  label: string;
  baseUrl: string;
  model: string;
  secret: string;
}

// The "Model provider" list of the wizard and of the settings dialog.
export const PROVIDER_PRESETS: ProviderPreset[] = [
  { id: "openrouter", label: "OpenRouter", baseUrl: OPENROUTER_BASE_URL, model: "openai/gpt-4o-mini", secret: "OPENROUTER_API_KEY" },
  { id: "openai", label: "OpenAI / OpenAI-compatible", baseUrl: "https://api.openai.com/v1", model: "gpt-4o-mini", secret: "OPENAI_API_KEY" },
  { id: "anthropic", label: "Anthropic", baseUrl: "https://api.anthropic.com", model: "claude-3-5-sonnet-latest", secret: "ANTHROPIC_API_KEY" },
  {
    id: "gemini",
    label: "Gemini",
    baseUrl: "https://generativelanguage.googleapis.com/v1beta/openai",
    model: "gemini-1.5-pro",
    secret: "GEMINI_API_KEY",
  },
  { id: "zai", label: "Z.AI / GLM", baseUrl: "https://api.z.ai/api/paas/v4", model: "glm-4.5", secret: "ZAI_API_KEY" },
  { id: "nous", label: "Nous", baseUrl: "https://inference-api.nousresearch.com/v1", model: "Hermes-3-Llama-3.1-405B", secret: "NOUS_API_KEY" },
  {
    id: "custom_openai",
    label: "Custom OpenAI-compatible",
    baseUrl: "https://api.example.com/v1",
    model: "your-model",
    secret: "CUSTOM_AI_API_KEY",
  },
];

// The wizard's name for the same rows, keyed by `value`.
export const BYOK_PROVIDERS = PROVIDER_PRESETS.map(({ id, ...row }) => ({ value: id, ...row }));

// The "Compatibility mode" list of the local form: value and text shown.
export const COMPAT_MODES: [value: string, label: string][] = [
  ["local", "Ollama"],
  ["vllm", "vLLM"],
  ["llama_cpp", "llama.cpp OpenAI-compatible"],
  ["custom_openai", "Custom OpenAI-compatible"],
];

// A value that names no row counts as the first row.
export function presetFor(id: string): ProviderPreset {
  return PROVIDER_PRESETS.find((preset) => preset.id === id) ?? PROVIDER_PRESETS[0];
}

export function applyProviderPreset(draft: Settings, id: string): Settings {
  const preset = presetFor(id);
  return {
    ...draft,
    aiConnectionMode: "byok",
    aiConnectionProvider: preset.id,
    provider: preset.id,
    aiConnectionLabel: preset.label,
    aiConnectionModelAlias: preset.model,
    model: preset.model,
    aiConnectionBaseUrl: preset.baseUrl,
    baseUrl: preset.baseUrl,
    aiConnectionSecretName: preset.secret,
  };
}

// The fields both the wizard and the settings dialog take from a mode's row.
function modeFields(mode: AiConnectionMode): Partial<Settings> {
  const row = MODE_COPY[mode];
  return {
    aiConnectionMode: mode,
    aiConnectionProvider: mode === "harlix_managed" ? "harlix-managed" : row.provider,
    provider: row.provider,
    aiConnectionModelAlias: row.model,
    model: row.model,
    aiConnectionBaseUrl: row.baseUrl,
    baseUrl: row.baseUrl,
    aiConnectionSecretName: row.secretName,
  };
}

// The wizard's mode card: the row's values, the card's title as label, the acknowledgement cleared.
export function applyConnectionMode(draft: Settings, mode: AiConnectionMode): Settings {
  return {
    ...draft,
    ...modeFields(mode),
    aiConnectionLabel: mode === "harlix_managed" ? "Drel Default" : MODE_COPY[mode].title,
    aiConnectionAcknowledgedUnavailable: false,
  };
}

const SETTINGS_MODE_LABEL: Record<Exclude<AiConnectionMode, "byok">, string> = {
  harlix_managed: "Drel Default",
  local_custom: "Local or custom AI",
};

// The settings dialog's mode card; the acknowledgement stays as it is.
export function applyAiMode(draft: Settings, mode: AiConnectionMode): Settings {
  if (mode === "byok") return applyProviderPreset(draft, "openrouter");
  return { ...draft, ...modeFields(mode), aiConnectionLabel: SETTINGS_MODE_LABEL[mode] };
}
