import { invoke } from "../bridge";
import { trimWhiteSpace } from "../logic/text";

// Hands typed secrets to the credential store in the order given, trimmed; blank ones are skipped.
export async function storeTypedSecrets(typed: Iterable<readonly [name: string, value: string]>): Promise<void> {
  for (const [name, value] of typed) {
    const trimmed = trimWhiteSpace(value);
    if (trimmed !== "") await invoke("set_secret", { name, value: trimmed });
  }
}

// Whether a secret is stored under each of the names.
export async function storedSecrets(names: readonly string[]): Promise<ReadonlyMap<string, boolean>> {
  const answers = await Promise.all(names.map((name) => invoke<boolean>("has_secret", { name })));
  return new Map(names.map((name, index) => [name, answers[index]]));
}

export async function deleteSecret(name: string): Promise<void> {
  await invoke("delete_secret", { name });
}
