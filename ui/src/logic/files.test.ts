import { describe, expect, it } from "vitest";
import { isAtRoot, parentPath, sortRows, type FileRow } from "./files";
import { isWebAddress } from "./links";

const row = (name: string, isDir: boolean): FileRow => ({ name, path: `/w/${name}`, isDir, size: 0 });

describe("file panel paths", () => {
  it("lists folders first, each group in the locale's order", () => {
    const rows = [row("b.txt", false), row("Zeta", true), row("A.txt", false), row("alpha", true), row("a.txt", false)];
    expect(sortRows(rows).map((r) => r.name)).toEqual(["alpha", "Zeta", "a.txt", "A.txt", "b.txt"]);
  });

  it.each([
    ["/home/ada/ws/src", "/home/ada/ws"],
    ["/home", "/home"],
    ["C:\\ws\\src", "C:\\ws"],
    ["\\\\?\\C:\\ws", "\\\\?\\C:"],
    ["name", "name"],
  ])("the parent of %j is %j", (path, parent) => {
    expect(parentPath(path)).toBe(parent);
  });

  it.each([
    ["/w/ws", "/w/ws/", true],
    ["/w/ws/", "/w/ws", true],
    ["c:\\ws", "C:\\ws\\", true],
    ["/w/ws/src", "/w/ws", false],
    ["", "", false],
  ])("cwd %j at root %j: %s", (cwd, root, at) => {
    expect(isAtRoot(cwd, root)).toBe(at);
  });
});

describe("terminal links", () => {
  it.each([
    ["https://example.com/a?b", true],
    ["http://127.0.0.1:8080/", true],
    ["HTTPS://EXAMPLE.COM", true],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["data:text/html,hi", false],
    ["not a url", false],
  ])("%j opens: %s", (uri, opens) => {
    expect(isWebAddress(uri)).toBe(opens);
  });
});
