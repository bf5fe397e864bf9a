import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invoke, listen, type MeshloTransport } from "./bridge";

// A transport like the injected one: listeners by id, events delivered by `emit`.
class MockTransport implements MeshloTransport {
  calls: Array<{ cmd: string; args: unknown }> = [];
  answer: (cmd: string) => Promise<unknown> = async () => null;
  refuseListen: string | null = null;
  unlistened: Array<{ event: string; id: number }> = [];
  private nextId = 1;
  private listeners = new Map<number, { event: string; handler: (payload: unknown) => void }>();

  invoke(cmd: string, args?: Record<string, unknown>) {
    this.calls.push({ cmd, args });
    return this.answer(cmd);
  }
  async listen(event: string, handler: (payload: unknown) => void) {
    if (this.refuseListen) throw this.refuseListen;
    const id = this.nextId++;
    this.listeners.set(id, { event, handler });
    return id;
  }
  async unlisten(event: string, id: number) {
    this.unlistened.push({ event, id });
    await null;
    this.listeners.delete(id);
    return null;
  }
  emit(event: string, payload: unknown) {
    for (const l of [...this.listeners.values()]) if (l.event === event) l.handler(payload);
  }
  // What an in-flight event looks like: delivered to a handler the native side still holds.
  deliverTo(id: number, payload: unknown) {
    this.listeners.get(id)?.handler(payload);
  }
}

let mock: MockTransport;

beforeEach(() => {
  mock = new MockTransport();
  vi.stubGlobal("__MESHLO__", mock);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

async function rejection(p: Promise<unknown>): Promise<unknown> {
  return p.then(
    () => {
      throw new Error("expected a rejection");
    },
    (reason) => reason,
  );
}

describe("invoke", () => {
  it("sends the command with its arguments and resolves with the answer", async () => {
    mock.answer = async (cmd) => ({ echoed: cmd });
    await expect(invoke("get_settings", { a: 1 })).resolves.toEqual({ echoed: "get_settings" });
    expect(mock.calls).toEqual([{ cmd: "get_settings", args: { a: 1 } }]);
  });

  it("sends an empty argument object when none is given", async () => {
    await invoke("hide_overlay");
    expect(mock.calls).toEqual([{ cmd: "hide_overlay", args: {} }]);
  });

  it.each([
    ["a plain string", () => Promise.reject("hermes is not running"), "hermes is not running"],
    ["an Error object", () => Promise.reject(new Error("boom")), "boom"],
    [
      "a synchronous throw",
      () => {
        throw new TypeError("postMessage failed");
      },
      "postMessage failed",
    ],
    ["a non-text value", () => Promise.reject(42), "42"],
  ])("rejects with the plain text for %s", async (_name, answer, text) => {
    mock.answer = answer as () => Promise<unknown>;
    const reason = await rejection(invoke("start_agent"));
    expect(reason).toBe(text);
  });

  it("rejects with a plain text when no transport is installed", async () => {
    vi.stubGlobal("__MESHLO__", undefined);
    const reason = await rejection(invoke("get_settings"));
    expect(typeof reason).toBe("string");
    expect(reason).toContain("not available");
  });
});

describe("listen", () => {
  it("delivers the payloads of its event only", async () => {
    const seen: unknown[] = [];
    await listen("hermes://status", (p) => seen.push(p));
    mock.emit("hermes://status", { state: "running" });
    mock.emit("hermes://raw", "line");
    expect(seen).toEqual([{ state: "running" }]);
  });

  it("unlisten stops delivery at once and unsubscribes once on the native side", async () => {
    const a: unknown[] = [];
    const b: unknown[] = [];
    const stopA = await listen("ui://open-settings", (p) => a.push(p));
    await listen("ui://open-settings", (p) => b.push(p));

    const pending = stopA();
    mock.deliverTo(1, "late");
    await pending;
    await stopA();
    mock.emit("ui://open-settings", "after");

    expect(a).toEqual([]);
    expect(b).toEqual(["after"]);
    expect(mock.unlistened).toEqual([{ event: "ui://open-settings", id: 1 }]);
  });

  it("rejects with the plain text when the native side refuses the subscription", async () => {
    mock.refuseListen = "Command plugin:event|listen is not allowed from a remote page.";
    const reason = await rejection(listen("hermes://status", () => {}));
    expect(reason).toBe("Command plugin:event|listen is not allowed from a remote page.");
  });
});
