// What the chat shows of the agent's tool calls, with keys and tokens masked as the native
// side masks its raw copy of each line: members named like a key, a token or a password,
// bearer tokens, JWTs and "sk-" keys.

const MASK = "<REDACTED>";

const RULES: [RegExp, string][] = [
  // "apiKey": "…", "api_key": "…", "token": "…", "password": "…", "authorization": "…"
  [/("(?:api[_-]?key|[a-z_]*token|secret|password|authorization|x-api-key)"\s*:\s*")((?:[^"\\]|\\.)*)(")/gi, `$1${MASK}$3`],
  // A token of at least eight characters: "the bearer of" is prose.
  [/\b(bearer\s+)[A-Za-z0-9._~+/=-]{8,}/gi, `$1${MASK}`],
  [/\beyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+/g, MASK],
  [/\bsk-[A-Za-z0-9_-]{20,}/g, MASK],
  [/\b(gh[pousr]_)[A-Za-z0-9]{20,}/g, MASK],
];

export function maskSecrets(text: string): string {
  return RULES.reduce((masked, [pattern, replacement]) => masked.replace(pattern, replacement), text);
}
