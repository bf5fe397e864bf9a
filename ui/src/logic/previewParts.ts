// The file preview draws its text a part at a time, so a large file costs what its first
// screens cost to draw: laying text out costs in proportion to its length, and this much
// fills the box several times over at the panel's width.
export const PREVIEW_PART_CHARS = 2 * 1024;

// Where the part that starts at `start` ends: after its last line break, else after
// PREVIEW_PART_CHARS, moved back off the middle of a surrogate pair; the text's length at its end.
export function previewPartEnd(text: string, start: number, part = PREVIEW_PART_CHARS): number {
  const limit = start + part;
  if (limit >= text.length) return text.length;
  const lineEnd = text.lastIndexOf("\n", limit - 1) + 1;
  if (lineEnd > start) return lineEnd;
  const code = text.charCodeAt(limit - 1);
  return code >= 0xd800 && code <= 0xdbff ? limit - 1 : limit;
}
