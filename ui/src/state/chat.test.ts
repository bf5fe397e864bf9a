import { effect } from "@preact/signals";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { agentStatus } from "./agent";
import {
  MAX_ERROR_ENTRIES,
  appendAgentError,
  appendChatEntry,
  appendPartialResponse,
  appendToolOutput,
  chatLog,
  currentChatLog,
  droppedErrorCount,
  endAssistantAnswer,
} from "./chat";

let frames: FrameRequestCallback[];
const nextFrame = () => frames.splice(0).forEach((draw) => draw(0));
const contents = () => chatLog.value.map((entry) => [entry.role, entry.content]);

beforeEach(() => {
  frames = [];
  globalThis.requestAnimationFrame = (draw) => frames.push(draw);
  chatLog.value = [];
  droppedErrorCount.value = 0;
  endAssistantAnswer();
});
afterEach(() => {
  nextFrame();
});

describe("a streamed answer", () => {
  it("reaches the log once a frame, however many pieces arrive", () => {
    let writes = 0;
    const stop = effect(() => void (chatLog.value, writes++));
    for (let i = 0; i < 1000; i++) appendPartialResponse({ content: "ab" });
    expect(chatLog.value).toEqual([]);
    nextFrame();
    stop();
    expect(writes).toBe(2);
    expect(contents()).toEqual([["assistant", "ab".repeat(1000)]]);
    expect(frames).toHaveLength(0);
  });

  it("stays in order with the entries that come before its frame", () => {
    appendPartialResponse({ content: "Look" });
    appendPartialResponse({ content: "ing" });
    appendToolOutput({ content: "out" });
    appendPartialResponse({ content: "Done" });
    expect(currentChatLog().map((entry) => [entry.role, entry.content])).toEqual([
      ["assistant", "Looking"],
      ["tool", "out"],
      ["assistant", "Done"],
    ]);
    nextFrame();
    expect(contents()).toHaveLength(3);
  });

  it("counts as the answer when the agent stops before its frame", () => {
    agentStatus.value = { state: "running" };
    appendChatEntry({ id: "user-1", role: "user", content: "hi", createdAt: 1 });
    appendPartialResponse({ content: "hello" });
    agentStatus.value = { state: "stopped" };
    expect(contents()).toEqual([
      ["user", "hi"],
      ["assistant", "hello"],
    ]);
  });
});

describe("error entries", () => {
  it("keep the newest ones and count those dropped, the other entries untouched", () => {
    appendToolOutput({ content: "first" });
    for (let i = 0; i < MAX_ERROR_ENTRIES + 3; i++) {
      appendAgentError({ message: `e${i}` });
      if (i === 1) appendToolOutput({ content: "between" });
    }
    const errors = chatLog.value.filter((entry) => entry.role === "error").map((entry) => entry.content);
    expect(errors).toHaveLength(MAX_ERROR_ENTRIES);
    expect(errors[0]).toBe("e3");
    expect(errors.at(-1)).toBe(`e${MAX_ERROR_ENTRIES + 2}`);
    expect(chatLog.value.filter((entry) => entry.role === "tool").map((entry) => entry.content)).toEqual(["first", "between"]);
    expect(droppedErrorCount.value).toBe(3);
  });
});
