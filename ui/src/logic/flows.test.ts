import { describe, expect, it } from "vitest";
import type { ChatEntry, ChatRole } from "../state/chat";
import { awaitsAnswer } from "./chatLog";
import { byteSize, previewCutText, previewHead, utf8Size } from "./files";
import { vanishedWorkspaceFolder } from "./workspace";

const log = (...roles: ChatRole[]): ChatEntry[] => roles.map((role, i) => ({ id: `${role}-${i}`, role, content: "", createdAt: i }));

describe("a request waiting for its answer", () => {
  it.each<[string, ChatEntry[], boolean]>([
    ["an empty log", log(), false],
    ["a request just sent", log("user"), true],
    ["a request with tool calls but no answer yet", log("user", "tool", "tool"), true],
    ["an answered request", log("user", "assistant"), false],
    ["a request that failed to send", log("user", "error"), false],
    ["a second request after an answered one", log("user", "assistant", "user"), true],
    ["an error after the answer", log("user", "assistant", "tool", "error"), false],
  ])("%s: %s", (_, entries, waits) => {
    expect(awaitsAnswer(entries)).toBe(waits);
  });
});

describe("the file preview's head", () => {
  it.each<[string, string, number, string, { shownBytes: number; totalBytes: number } | undefined]>([
    ["a text that fits", "hello", 8, "hello", undefined],
    ["exactly the limit", "12345678", 8, "12345678", undefined],
    ["one byte over", "123456789", 8, "12345678", { shownBytes: 8, totalBytes: 9 }],
    // "é" takes two bytes: it is not split, so 7 of the 8 bytes are shown.
    ["a character that would be split", "123456é9", 8, "123456é", { shownBytes: 8, totalBytes: 9 }],
    ["a character that does not fit", "1234567é", 8, "1234567", { shownBytes: 7, totalBytes: 9 }],
    ["a surrogate pair", "1234567😀", 8, "1234567", { shownBytes: 7, totalBytes: 11 }],
  ])("%s", (_, text, limit, shown, cut) => {
    expect(previewHead(text, limit)).toEqual(cut ? { text: shown, cut } : { text: shown });
  });

  it("counts the bytes the encoder writes, lone surrogates included", () => {
    const encoded = (text: string) => new TextEncoder().encode(text).length;
    for (const text of ["", "ascii", "é ß ✓", "😀 pairs 😀", "lone \ud800 high", "lone \udc00 low", "\ud83d", "end \ud83d"])
      expect(utf8Size(text)).toBe(encoded(text));
    expect(utf8Size("ab😀c", 2)).toBe(5);
  });

  it("cuts an 8 MiB text to 256 KiB and says so", () => {
    const head = previewHead("x".repeat(8 * 1024 * 1024));
    expect(head.text.length).toBe(256 * 1024);
    expect(previewCutText(head.cut!)).toBe("Showing the first 256 KiB of 8 MiB.");
  });

  it.each([
    [0, "0 bytes"],
    [1023, "1023 bytes"],
    [1024, "1 KiB"],
    [1536, "1.5 KiB"],
    [262143, "256 KiB"],
    [7.3 * 1024 * 1024, "7.3 MiB"],
  ])("%d bytes read as %s", (bytes, text) => {
    expect(byteSize(bytes)).toBe(text);
  });
});

describe("a workspace folder that has vanished", () => {
  it.each<[string | null, string, string | null]>([
    ["/home/ada/gone", "", "/home/ada/gone"],
    ["  /home/ada/gone ", "", "/home/ada/gone"],
    ["/home/ada/ws", "/home/ada/ws", null],
    [null, "", null],
    ["", "", null],
  ])("stored %j, native root %j: %j", (stored, nativeRoot, vanished) => {
    expect(vanishedWorkspaceFolder(stored, nativeRoot)).toBe(vanished);
  });
});
