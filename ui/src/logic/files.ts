export interface FileRow {
  name: string;
  path: string;
  isDir: boolean;
  size: number;
}

// The order of `localeCompare`, with the locale's rules looked up once rather than per comparison.
const byName = new Intl.Collator().compare;

// Folders first, then files; each group by name in the locale's order.
export function sortRows(rows: FileRow[]): FileRow[] {
  return [...rows].sort((a, b) => (a.isDir === b.isDir ? byName(a.name, b.name) : a.isDir ? -1 : 1));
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

// The preview shows at most this many bytes of a file's text (as UTF-8), so a large file
// costs no more to draw than a small one; the chat context keeps using the whole text.
export const PREVIEW_BYTES = 256 * 1024;

export interface PreviewHead {
  text: string;
  // Set when the text was cut: how many bytes are shown, of how many.
  cut?: { shownBytes: number; totalBytes: number };
}

const encoder = new TextEncoder();

// The UTF-8 size of the text from `start` on, as the encoder writes it (a lone surrogate as
// U+FFFD): the encoder counts a preview's head in a fraction of the time a loop over its
// characters takes.
export function utf8Size(text: string, start = 0): number {
  return encoder.encode(start === 0 ? text : text.slice(start)).length;
}

// The start of the text that fits in `limit` bytes, never splitting a character.
export function previewHead(text: string, limit = PREVIEW_BYTES): PreviewHead {
  // The encoder stops when the buffer is full: a large text costs only its head here.
  const { read, written } = encoder.encodeInto(text, new Uint8Array(limit));
  if (read === text.length) return { text };
  const totalBytes = written + utf8Size(text, read);
  return { text: text.slice(0, read), cut: { shownBytes: written, totalBytes } };
}

export function byteSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} bytes`;
  const [value, unit] = bytes < 1024 * 1024 ? [bytes / 1024, "KiB"] : [bytes / (1024 * 1024), "MiB"];
  return `${value.toFixed(1).replace(/\.0$/, "")} ${unit}`;
}

export function previewCutText({ shownBytes, totalBytes }: NonNullable<PreviewHead["cut"]>): string {
  return `Showing the first ${byteSize(shownBytes)} of ${byteSize(totalBytes)}.`;
}
