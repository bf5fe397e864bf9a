import { describe, expect, it } from "vitest";
import { conflictCountText, defaultDestination, knownStatus, statusLabel } from "./projectSync";

describe("defaultDestination", () => {
  const id = "0f3a9c12-77aa-4e0b";
  it.each([
    ["no approved root", "", "My App", id, ""],
    ["a forward-slash root", "/home/dev/work", "My App 2.0", id, "/home/dev/work/my-app-2-0"],
    ["trailing slashes are not doubled", "/home/dev/work//", "Site", id, "/home/dev/work/site"],
    ["the file-system root", "/", "Site", id, "/site"],
    ["a backslash root", "\\\\?\\C:\\Users\\dev", "My App 2.0", id, "\\\\?\\C:\\Users\\dev\\my-app-2-0"],
    ["a root ending in a backslash", "\\\\?\\C:\\", "Site", id, "\\\\?\\C:\\site"],
    ["runs and ends of other characters", "/w", "  --Hello,   World!!  ", id, "/w/hello-world"],
    ["no letter or digit: the id's first 8 characters", "/w", "日本 ★", id, "/w/0f3a9c12"],
    ["an empty name", "/w", "", id, "/w/0f3a9c12"],
    ["an id shorter than 8", "/w", "!!!", "ab", "/w/ab"],
  ])("%s", (_, root, name, appId, expected) => {
    expect(defaultDestination(root, { id: appId, name, generationTier: null })).toBe(expected);
  });
});

describe("status chips", () => {
  it.each([
    ["pending", "Pending", "pending"],
    ["pulling", "Pulling", "pulling"],
    ["ready", "Ready", "ready"],
    ["conflict", "Conflict", "conflict"],
    ["failed", "Failed", "failed"],
    ["building", "Pending", "pending"],
    ["Ready", "Pending", "pending"],
    ["toString", "Pending", "pending"],
    ["ready failed", "Pending", "pending"],
  ])("%j reads %j with the %j class", (status, label, chipClass) => {
    expect([statusLabel(status), knownStatus(status)]).toEqual([label, chipClass]);
  });
});

describe("conflictCountText", () => {
  it.each([
    [1, "1 conflict"],
    [2, "2 conflicts"],
    [7, "7 conflicts"],
  ])("%i -> %s", (count, text) => {
    expect(conflictCountText(count)).toBe(text);
  });
});
