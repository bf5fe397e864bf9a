import { afterEach, describe, expect, it } from "vitest";
import { openWorkspaceFile, type TextPreview } from "./files";
import { selectedFilePreview, selectedPath } from "./workspace";

function answering(preview: TextPreview) {
  globalThis.__MESHLO__ = {
    invoke: async (cmd) => (cmd === "read_text_preview" ? structuredClone(preview) : null),
    listen: async () => 1,
    unlisten: async () => null,
  };
}
afterEach(() => {
  delete globalThis.__MESHLO__;
});

describe("opening a file", () => {
  it("shows the whole of a file that fits, and the agent hears all of it", async () => {
    answering({ size: 6, text: "hello\n" });
    expect(await openWorkspaceFile("/w/notes.txt")).toEqual({ text: "hello\n" });
    expect([selectedPath.value, selectedFilePreview.value]).toEqual(["/w/notes.txt", "hello\n"]);
  });

  it("shows the head of a large file with how much of how much, and the agent hears its end", async () => {
    const head = "é".repeat(100);
    answering({ size: 9_542_041, head, tail: "the end" });
    expect(await openWorkspaceFile("/w/big.log")).toEqual({ text: head, cut: { shownBytes: 200, totalBytes: 9_542_041 } });
    expect(selectedFilePreview.value).toBe("the end");
  });
});
