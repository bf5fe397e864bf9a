import { invoke } from "../bridge";
import { trimWhiteSpace } from "../logic/text";

// Hands typed secrets to the credential store in the order given, trimmed; blank ones are skipped.
export async function storeTypedSecrets(typed: Iterable<readonly [name: string, value: string]>): Promise<void> {
  for (const [name, value] of typed) {
    const trimmed = trimWhiteSpace(value);
    if (trimmed !== "") await invoke("set_secret", { name, value: trimmed });
  }
}
