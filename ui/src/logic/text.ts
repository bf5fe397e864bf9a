// Trims the characters with the Unicode White_Space property (String.prototype.trim
// differs: it keeps U+0085 and removes U+FEFF).
export function trimWhiteSpace(text: string): string {
  return text.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, "");
}

// A JSON value as text: texts unchanged, absent or null as empty, anything else in the
// script engine's default conversion.
export function asText(value: unknown): string {
  if (value === undefined || value === null) return "";
  return typeof value === "string" ? value : String(value);
}
