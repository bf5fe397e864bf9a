// Test support for the unit tests of the screens' models, used by no product code: a mock
// native bridge whose answers come late, as native answers do, and the models' disposal.

import type { McpServerSpec } from "../logic/mcpSelection";
import { aiConnectionStatus, mcpReadinessStatus } from "./mission";
import { settings, type Settings } from "./settings";

type Handler = (args: Record<string, unknown>) => unknown;

export interface LateBridge {
  // The arguments of each call of a command, in order.
  callsOf(cmd: string): Record<string, unknown>[];
  // Answers the calls of a command made from now on; a throw (or a rejected promise) rejects the call with its text.
  handle(cmd: string, handler: Handler): void;
  // Resolves once every call made so far, and every call their answers led to, has answered.
  settle(): Promise<void>;
  remove(): void;
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export function installLateBridge(handlers: Record<string, Handler>): LateBridge {
  const answers = new Map(Object.entries(handlers));
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  let unanswered = 0;
  globalThis.__MESHLO__ = {
    async invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const answer = answers.get(cmd);
      unanswered += 1;
      try {
        await nextTask();
        if (!answer) throw `no test handler for ${cmd}`;
        return await answer(args);
      } finally {
        unanswered -= 1;
      }
    },
    listen: async () => 1,
    unlisten: async () => null,
  };
  return {
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd).map((call) => call.args),
    handle: (cmd, handler) => void answers.set(cmd, handler),
    async settle() {
      do await nextTask();
      while (unanswered > 0);
    },
    remove: () => void delete globalThis.__MESHLO__,
  };
}

// An answer that comes when the test says so.
export function heldAnswer(): { handler: Handler; release(value?: unknown): void } {
  let release: (value: unknown) => void = () => undefined;
  const answer = new Promise((resolve) => (release = resolve));
  return { handler: () => answer, release: (value = null) => release(value) };
}

// Ends a model's effects (`createModel` keys its disposer by Symbol.dispose, which the
// project's target library does not declare).
export function disposeModel(model: object): void {
  (model as Record<symbol, () => void>)[(Symbol as unknown as { dispose: symbol }).dispose]();
}

// Two tools of the catalogue: one that needs nothing, one that needs a secret.
export const TWO_TOOL_CATALOG: McpServerSpec[] = [
  { id: "git", label: "Git", category: "Developer", transport: { type: "stdio" }, risk: "low", scope: "local", defaultEnabled: true },
  {
    id: "github",
    label: "GitHub",
    category: "Developer",
    transport: { type: "http" },
    risk: "medium",
    scope: "external",
    defaultEnabled: true,
    requiredSecrets: ["GITHUB_TOKEN"],
  },
];

// The page's state as a fresh start holds it, with `stored` as the settings loaded.
export function resetPageState(stored: Settings): void {
  settings.value = stored;
  aiConnectionStatus.value = null;
  mcpReadinessStatus.value = [];
}
