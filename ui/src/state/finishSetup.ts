// The wizard's Finish: store the setup, check that it can work, write the agent's tool
// configuration, check that the runtime can start, mark the setup done and start the agent.
// The first failure stops it.
import { invoke } from "../bridge";
import { notReadyText, type McpServerSpec } from "../logic/mcpSelection";
import { runtimeBannerCopy } from "../logic/runtimeActions";
import { trimWhiteSpace } from "../logic/text";
import type { AiConnectionStatus, McpReadiness } from "./mission";
import type { HermesRuntimeStatus } from "../types/runtime";
import { storeTypedSecrets } from "./secrets";
import { saveSettings, type Settings } from "./settings";

// Fields the wizard neither shows nor edits: Finish keeps their stored values.
const STORED_ONLY_FIELDS = ["hermesPath", "panelsChat", "panelsTerminal", "panelsFiles", "hotkey", "opacity", "theme"] as const;

// Finish stopped because no runtime that can start was found; the runtime path fixes it.
export class RuntimeCannotStart extends Error {}
// Finish stopped at a ticked tool that is not ready; the tools step fixes it.
export class ToolsNotReady extends Error {}

export interface FinishInput {
  draft: Settings;
  // The stored settings as the page holds them now.
  stored: Settings;
  connectionKey: string;
  // Tool secrets in the order their names were first typed into.
  secrets: ReadonlyMap<string, string>;
  enabled: string[];
  // The catalogue, so that a stop names each tool by its label.
  catalog: McpServerSpec[];
  onComplete(): void;
}

export async function finishSetup({ draft, stored, connectionKey, secrets, enabled, catalog, onComplete }: FinishInput): Promise<void> {
  const keptFields = Object.fromEntries(STORED_ONLY_FIELDS.map((field) => [field, stored[field]]));
  const record = (onboarded: boolean): Settings => ({ ...draft, ...keptFields, onboarded, enabledMcpServers: enabled });

  const secretName = trimWhiteSpace(draft.aiConnectionSecretName);
  const key = trimWhiteSpace(connectionKey);
  if (secretName !== "" && key !== "") await invoke("set_secret", { name: secretName, value: key });

  await saveSettings(record(false));

  const connection = await invoke<AiConnectionStatus>("get_ai_connection_status");
  if (!connection.ready && !draft.aiConnectionAcknowledgedUnavailable) {
    throw new Error(connection.userFacingMessage || "Drel needs an AI connection.");
  }

  await storeTypedSecrets(secrets);

  const blocked = notReadyText(await invoke<McpReadiness[]>("check_mcp_readiness"), catalog);
  if (blocked !== null) throw new ToolsNotReady(blocked);

  await invoke("materialize_hermes_config", { enabled });

  const runtime = await invoke<HermesRuntimeStatus>("get_hermes_runtime_status");
  if (!runtime.canStart) throw new RuntimeCannotStart(runtime.lastError || runtimeBannerCopy(runtime));

  await saveSettings(record(true));
  onComplete();
}
