import { describe, expect, test } from "vitest";
import { previewPartEnd } from "./previewParts";

describe("previewPartEnd", () => {
  test.each([
    ["a text shorter than a part ends with the text", "ab\ncd", 0, 10, 5],
    ["a part ends after its last line break", "aa\nbb\ncc\ndd", 0, 7, 6],
    ["a later part ends after its own last line break", "aa\nbb\ncc\ndd", 6, 4, 9],
    ["a line longer than a part is cut at the part's size", "aa\nbbbbbbbbbb", 3, 4, 7],
    ["a cut never splits a surrogate pair", "ab😀cd", 0, 3, 2],
  ])("%s", (_, text, start, part, end) => {
    expect(previewPartEnd(text, start, part)).toBe(end);
  });

  test("parts cover the whole text, each one further on", () => {
    const text = "x".repeat(50) + "\n" + "😀".repeat(40) + "\n\n" + "y".repeat(33);
    const ends: number[] = [];
    for (let end = 0; end < text.length;) ends.push((end = previewPartEnd(text, end, 16)));
    expect(ends.at(-1)).toBe(text.length);
    expect(ends.every((end, i) => end > (ends[i - 1] ?? 0))).toBe(true);
    expect(ends.every((end) => !/[\ud800-\udbff]/.test(text[end - 1]))).toBe(true);
  });
});
