import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { agentStatus, cancelCurrentTask, sendMessage, startAgent, stopAgent } from "../state/agent";
import type { AgentStatus } from "../types/agent";
import { appendAssistantDelta, chatDraft, chatLog, isSending } from "../state/chat";
import { appendTerminalOutput, approvedWorkspaceRoot, recentTerminalOutput } from "../state/workspace";
import { hermesEventEffects } from "./useHermes";

const effect = Object.fromEntries(hermesEventEffects);
const emit = (event: string, payload: unknown) => effect[`hermes://${event}`](payload);
const contents = () => chatLog.value.map((entry) => [entry.role, entry.content]);

let invoked: { cmd: string; args: unknown }[];
let answer: (cmd: string) => Promise<unknown>;

beforeEach(() => {
  chatLog.value = [];
  chatDraft.value = "";
  isSending.value = false;
  recentTerminalOutput.value = "";
  approvedWorkspaceRoot.value = "";
  agentStatus.value = { state: "running" };
  invoked = [];
  answer = async () => null;
  globalThis.__MESHLO__ = {
    invoke: (cmd, args) => {
      invoked.push({ cmd, args });
      return answer(cmd);
    },
    listen: async () => 1,
    unlisten: async () => null,
  };
  vi.useFakeTimers({ now: 1_000 });
  // Each frame comes at once: the log holds every partial response as soon as it arrives.
  globalThis.requestAnimationFrame = (draw) => (draw(0), 0);
  // A tool start resets the answer being extended, whatever an earlier test left.
  emit("tool-end", {});
});
afterEach(() => {
  vi.useRealTimers();
  delete globalThis.__MESHLO__;
});

describe("agent events", () => {
  it("registers the six listeners in their order", () => {
    expect(hermesEventEffects.map(([event]) => event)).toEqual([
      "hermes://status",
      "hermes://response-partial",
      "hermes://tool-start",
      "hermes://tool-output",
      "hermes://tool-end",
      "hermes://error",
    ]);
  });

  it("extends one answer until a tool call starts or ends", () => {
    emit("response-partial", { content: "Hel" });
    emit("response-partial", { content: "lo" });
    vi.setSystemTime(2_000);
    emit("tool-start", { name: "read_file", arguments: { path: "a.txt", n: [1, 2] } });
    emit("response-partial", { content: "Done" });
    emit("tool-end", {});
    vi.setSystemTime(3_000);
    emit("response-partial", { content: "!" });
    expect(chatLog.value.map((e) => [e.id, e.role, e.content])).toEqual([
      ["asst-1000", "assistant", "Hello"],
      ["tool-2000", "tool", '→ read_file({"path":"a.txt","n":[1,2]})'],
      ["asst-2000", "assistant", "Done"],
      ["asst-3000", "assistant", "!"],
    ]);
    expect(chatLog.value[1].toolName).toBe("read_file");
  });

  it.each([[{}], [{ content: 5 }], [{ content: "" }], [null], ["text"]])("a partial response %j adds nothing", (payload) => {
    emit("response-partial", payload);
    expect(chatLog.value).toEqual([]);
  });

  it("a partial response after tool output opens a second entry with the same id", () => {
    emit("response-partial", { content: "a" });
    emit("tool-output", { name: "shell", content: "ok" });
    emit("response-partial", { content: "b" });
    expect(chatLog.value.map((e) => [e.id, e.content])).toEqual([
      ["asst-1000", "a"],
      ["tool-out-1000", "ok"],
      ["asst-1000", "b"],
    ]);
  });

  it.each([
    ["tool-start", {}, "tool", "→ tool()"],
    ["tool-start", { name: null, arguments: null }, "tool", "→ tool()"],
    ["tool-start", { name: "x", arguments: "raw" }, "tool", '→ x("raw")'],
    ["tool-output", { content: 42 }, "tool", "42"],
    ["tool-output", { content: { a: 1 } }, "tool", "[object Object]"],
    ["tool-output", {}, "tool", ""],
    ["error", { message: "boom", source: "stderr", type: "error" }, "error", "boom"],
    ["error", { content: "bad", message: "boom" }, "error", "bad"],
    ["error", { content: null, message: null }, "error", "Drel runtime error"],
    ["error", {}, "error", "Drel runtime error"],
  ])("%s %j shows as %s %j", (event, payload, role, content) => {
    emit(event, payload);
    expect(contents()).toEqual([[role, content]]);
  });

  it("takes a status event as received", () => {
    emit("status", { state: "missing_key", message: "no key" });
    expect(agentStatus.value).toEqual({ state: "missing_key", message: "no key" });
  });
});

describe("sendMessage", () => {
  it("sends the context message around the trimmed request and clears the draft", async () => {
    chatDraft.value = " build it ";
    approvedWorkspaceRoot.value = "/w/rocket";
    const sent = sendMessage(" build it \n");
    expect(isSending.value).toBe(true);
    expect(chatDraft.value).toBe("");
    await sent;
    expect(isSending.value).toBe(false);
    expect(contents()).toEqual([["user", "build it"]]);
    expect(invoked).toHaveLength(1);
    const text = (invoked[0].args as { text: string }).text;
    expect(invoked[0].cmd).toBe("send_chat_message");
    expect(text).toContain("- projectName: rocket\n");
    expect(text).toContain("- currentAction: build_project\n");
    expect(text.endsWith("\n\nUser request:\nbuild it")).toBe(true);
  });

  it("does nothing for white space only", async () => {
    chatDraft.value = " \u0085\n";
    await sendMessage(" \u0085\n\u3000");
    expect(chatLog.value).toEqual([]);
    expect(invoked).toEqual([]);
    expect(chatDraft.value).toBe(" \u0085\n");
  });

  it("shows the native refusal as an error entry", async () => {
    answer = async () => {
      throw "hermes is not running";
    };
    await sendMessage("hi");
    expect(contents()).toEqual([
      ["user", "hi"],
      ["error", "hermes is not running"],
    ]);
    expect(isSending.value).toBe(false);
  });
});

describe("agent actions", () => {
  const agentActions = { startAgent, stopAgent };

  it.each([
    ["startAgent", "start_agent", { state: "running" }, { state: "running" }],
    ["stopAgent", "stop_agent", null, { state: "stopped" }],
  ] as const)("%s takes the answer", async (action, cmd, answered, status) => {
    answer = async () => answered;
    await agentActions[action]();
    expect(invoked.map((c) => c.cmd)).toEqual([cmd]);
    expect(agentStatus.value).toEqual(status);
  });

  it.each(["startAgent", "stopAgent"] as const)("%s turns a refusal into the error state", async (action) => {
    answer = async () => {
      throw "no runtime";
    };
    await agentActions[action]();
    expect(agentStatus.value).toEqual({ state: "error", message: "no runtime" });
  });

  it("cancel only warns on a refusal", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    answer = async () => {
      throw "nothing to cancel";
    };
    await cancelCurrentTask();
    expect(warn).toHaveBeenCalledWith("cancel failed", "nothing to cancel");
    expect(agentStatus.value).toEqual({ state: "running" });
    warn.mockRestore();
  });
});

describe("shared state operations", () => {
  it("appendAssistantDelta extends only the last entry of that id", () => {
    appendAssistantDelta("asst-1", "a");
    appendAssistantDelta("asst-1", "b");
    appendAssistantDelta("asst-2", "c");
    appendAssistantDelta("asst-1", "d");
    expect(chatLog.value.map((e) => [e.id, e.content])).toEqual([
      ["asst-1", "ab"],
      ["asst-2", "c"],
      ["asst-1", "d"],
    ]);
  });

  it("appendAssistantDelta assigns a new list and a new entry", () => {
    appendAssistantDelta("asst-1", "a");
    const [before, first] = [chatLog.value, chatLog.value[0]];
    appendAssistantDelta("asst-1", "b");
    expect(chatLog.value).not.toBe(before);
    expect(first.content).toBe("a");
  });

  it.each([
    [5990, 20, 6000, "keeps the last 6,000 characters"],
    [5980, 20, 6000, "keeps exactly 6,000 whole"],
    [10, 20, 30, "keeps short output whole"],
  ])("terminal output %i + %i -> %i (%s)", (before, chunk, kept) => {
    appendTerminalOutput("a".repeat(before - 1) + "S");
    appendTerminalOutput("E" + "b".repeat(chunk - 1));
    expect(recentTerminalOutput.value).toHaveLength(kept);
    expect(recentTerminalOutput.value.endsWith("E" + "b".repeat(chunk - 1))).toBe(true);
    expect(recentTerminalOutput.value.startsWith("S")).toBe(before + chunk - kept === before - 1);
  });
});

describe("a request the agent leaves unanswered", () => {
  it.each<[string, AgentStatus, string]>([
    [
      "the agent exits",
      { state: "stopped", message: "hermes exited (code=Some(3))" },
      "The agent stopped: the program exited with code 3. Start Drel again, or check its runtime in Settings.",
    ],
    ["the agent is stopped here", { state: "stopped" }, "Drel is stopped"],
    ["the agent fails", { state: "error", message: "hermes stdout read failed" }, "hermes stdout read failed"],
    ["the agent restarts", { state: "starting", message: "materializing MCP config" }, "Drel is starting..."],
  ])("%s: an error entry with the status", (_, status, text) => {
    void sendMessage("build it");
    emit("status", status);
    expect(contents()).toEqual([
      ["user", "build it"],
      ["error", text],
    ]);
  });

  it.each<[string, () => void]>([
    ["after an answer", () => emit("response-partial", { content: "done" })],
    ["after a send that failed", () => emit("error", { message: "hermes is not running" })],
    ["with no request", () => (chatLog.value = [])],
  ])("nothing is added %s", (_, before) => {
    void sendMessage("build it");
    before();
    const entries = contents();
    emit("status", { state: "stopped", message: "hermes exited (code=Some(0))" });
    expect(contents()).toEqual(entries);
  });

  it("adds one entry, however many status changes follow", () => {
    void sendMessage("build it");
    emit("status", { state: "stopped" });
    emit("status", { state: "stopped", message: "hermes exited (code=None)" });
    agentStatus.value = { state: "running" };
    emit("status", { state: "error", message: "again" });
    expect(contents()).toEqual([
      ["user", "build it"],
      ["error", "Drel is stopped"],
    ]);
  });
});
