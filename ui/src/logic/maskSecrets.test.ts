import { describe, expect, it } from "vitest";
import { maskSecrets } from "./maskSecrets";

describe("masking what the chat shows of a tool call", () => {
  it.each([
    ['{"headers":{"Authorization":"Bearer abc.def-123"}}', '{"headers":{"Authorization":"<REDACTED>"}}'],
    ["curl -H 'Authorization: Bearer tok_1234567890abcdef' x", "curl -H 'Authorization: Bearer <REDACTED>' x"],
    [
      '{"apiKey":"k-1","api_key":"k-2","GITHUB_TOKEN":"ghp_x","password":"p \\" q"}',
      '{"apiKey":"<REDACTED>","api_key":"<REDACTED>","GITHUB_TOKEN":"<REDACTED>","password":"<REDACTED>"}',
    ],
    ["key sk-abcdefghijklmnopqrstuvwxyz here", "key <REDACTED> here"],
    ["jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig_part-1 end", "jwt <REDACTED> end"],
    ["push with ghp_abcdefghijklmnopqrstuvwxyz0123", "push with <REDACTED>"],
  ])("%s", (shown, masked) => {
    expect(maskSecrets(shown)).toBe(masked);
  });

  it.each(['{"path":"src/main.ts","tokens":3}', "the bearer of bad news", "sk-short", '{"tokenizer":"bpe"}'])(
    "leaves ordinary text alone: %s",
    (text) => {
      expect(maskSecrets(text)).toBe(text);
    },
  );
});
