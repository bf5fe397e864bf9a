// The native side's file preview, for the mock bridge: the whole text when it fits in the
// preview, else its head cut at a character and its last 4,001 characters, with the size.
import { PREVIEW_BYTES, previewHead, utf8Size } from "../src/logic/files";
import type { TextPreview } from "../src/state/files";

export function textPreview(text: string): TextPreview {
  const size = utf8Size(text);
  if (size <= PREVIEW_BYTES) return { size, text };
  return { size, head: previewHead(text).text, tail: Array.from(text.slice(-8002)).slice(-4001).join("") };
}
