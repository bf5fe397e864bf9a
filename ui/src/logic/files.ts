export interface FileRow {
  name: string;
  path: string;
  isDir: boolean;
  size: number;
}

// Folders first, then files; each group by name in the locale's order.
export function sortRows(rows: FileRow[]): FileRow[] {
  return [...rows].sort((a, b) => (a.isDir === b.isDir ? a.name.localeCompare(b.name) : a.isDir ? -1 : 1));
}

// The text before the last separator, unless that separator is the first character.
export function parentPath(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut > 0 ? path.slice(0, cut) : path;
}

function normalised(path: string): string {
  return path.replace(/[/\\]+$/, "").replace(/^[A-Za-z]:/, (drive) => drive.toLowerCase());
}

export function isAtRoot(cwd: string, root: string): boolean {
  return root !== "" && normalised(cwd) === normalised(root);
}
