// The approved workspace folder as the settings store it and as the native side finds it.

// The stored folder when the native side no longer accepts it (it was deleted or moved),
// else null. `nativeRoot` is the latest `get_fs_root` answer; empty means none.
export function vanishedWorkspaceFolder(stored: string | null, nativeRoot: string): string | null {
  const path = stored?.trim() ?? "";
  return path !== "" && nativeRoot === "" ? path : null;
}

export function vanishedWorkspaceText(path: string): string {
  return `The approved workspace folder no longer exists: ${path}. Set another workspace folder.`;
}
