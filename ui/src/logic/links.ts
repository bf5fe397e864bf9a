// Only web addresses leave the page, in a new browsing context that cannot reach back.
export function isWebAddress(uri: string): boolean {
  try {
    const { protocol } = new URL(uri);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

export function openWebLink(uri: string): void {
  if (isWebAddress(uri)) window.open(uri, "_blank", "noopener,noreferrer");
}
