// The agent runtime's status and the operations on it: install (also the update), update
// check and rollback. Each answer replaces the held status; a failure shows through its `lastError`.
import { signal } from "@preact/signals";
import { invoke } from "../bridge";
import { failedRuntimeStatus } from "../logic/runtimeActions";
import { asText } from "../logic/text";
import type { HermesRuntimeStatus } from "../types/runtime";

export type { HermesRuntimeStatus };

export const hermesRuntimeStatus = signal<HermesRuntimeStatus | null>(null);

export type RuntimeOperation = "install" | "check" | "rollback";

function withError(error: string, whenNoneHeld: HermesRuntimeStatus | null): HermesRuntimeStatus | null {
  const held = hermesRuntimeStatus.value;
  return held ? { ...held, lastError: error } : whenNoneHeld;
}

const OPERATIONS: Record<RuntimeOperation, { command: string; onError(error: string): HermesRuntimeStatus | null }> = {
  install: { command: "install_or_update_hermes", onError: (error) => failedRuntimeStatus("install_failed", error) },
  check: { command: "check_hermes_updates", onError: (error) => withError(error, failedRuntimeStatus("check_failed", error)) },
  rollback: { command: "rollback_hermes_runtime", onError: (error) => withError(error, null) },
};

export async function runRuntimeOperation(operation: RuntimeOperation): Promise<void> {
  const { command, onError } = OPERATIONS[operation];
  try {
    hermesRuntimeStatus.value = await invoke<HermesRuntimeStatus>(command);
  } catch (error) {
    hermesRuntimeStatus.value = onError(asText(error));
  }
}
