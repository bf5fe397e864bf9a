// Opens the built overlay page in Debian's Chromium with a mock of the native bridge.
// See e2e/README.md for how to write a test with it.
import { mkdir } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, inject } from "vitest";
import type { MeshloTransport } from "../src/bridge";
import { DEFAULTS, type Settings } from "../src/state/settings";
import type { NativeCommand } from "../src/types/bridge";

export type Handler = (args: Record<string, unknown>) => unknown;
// Mocks by command, for commands of the native table only (src/types/bridge.ts).
export type Handlers = { [K in NativeCommand]?: Handler };

export interface Invocation {
  cmd: string;
  args: Record<string, unknown>;
}

export interface OverlayOptions {
  // Answers per command; a handler that throws (or returns a rejected promise) rejects the
  // invoke with the thrown text. These replace the defaults below.
  handlers?: Handlers;
  // Merged into the stored settings that get_settings answers (onboarded by default).
  settings?: Partial<Settings>;
  viewport?: { width: number; height: number };
  // A script run in the page before any of its own, after the mock bridge is installed.
  beforeLoad?: () => void;
}

export interface Overlay {
  page: Page;
  calls: Invocation[];
  // Every console message of the page, as "<type>: <text>".
  consoleMessages: string[];
  waitForConsole(text: string, timeoutMs?: number): Promise<string>;
  handle(cmd: NativeCommand, handler: Handler): void;
  callsOf(cmd: NativeCommand): Invocation[];
  waitForCall(cmd: NativeCommand, timeoutMs?: number): Promise<Invocation>;
  emit(event: string, payload: unknown): Promise<void>;
  listenerCount(event: string): Promise<number>;
  waitForListener(event: string, timeoutMs?: number): Promise<void>;
  screenshot(name: string): Promise<string>;
}

const SCREENSHOTS = fileURLToPath(new URL("../test-output/screenshots/", import.meta.url));
const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

let browser: Promise<Browser> | undefined;
const contexts: BrowserContext[] = [];

function launch(): Promise<Browser> {
  // launch() gives every browser a fresh temporary profile.
  browser ??= chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_FLAGS });
  return browser;
}

afterEach(async () => {
  await Promise.all(contexts.splice(0).map((context) => context.close()));
});
afterAll(async () => {
  if (browser) await (await browser).close();
  browser = undefined;
});

function defaultHandlers(settings: Settings): Handlers {
  return {
    get_settings: () => settings,
    update_settings: (args) => args.next,
    get_agent_status: () => ({ state: "stopped" }),
    get_fs_root: () => "",
    hide_overlay: () => null,
  };
}

// Installed before any script of the page: the bridge global, answering through the test.
function installMock() {
  const listeners = new Map<number, { event: string; handler: (payload: unknown) => void }>();
  let nextId = 1;
  const call = (
    globalThis as unknown as { __meshloInvoke(cmd: string, args: unknown): Promise<{ ok: boolean; value?: unknown; error?: string }> }
  ).__meshloInvoke;
  const transport: MeshloTransport = {
    invoke: async (cmd, args) => {
      const answer = await call(cmd, args ?? {});
      if (!answer.ok) throw answer.error;
      return answer.value;
    },
    listen: async (event, handler) => {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    unlisten: async (_event, id) => listeners.delete(id),
  };
  (globalThis as unknown as { __MESHLO__: MeshloTransport }).__MESHLO__ = transport;
  (globalThis as unknown as { __meshloMock: unknown }).__meshloMock = {
    emit(event: string, payload: unknown) {
      for (const listener of [...listeners.values()]) if (listener.event === event) listener.handler(payload);
    },
    count: (event: string) => [...listeners.values()].filter((listener) => listener.event === event).length,
  };
}

async function until<T>(what: string, timeoutMs: number, probe: () => Promise<T | undefined> | T | undefined): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = await probe();
    if (found !== undefined) return found;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

export async function openOverlay(options: OverlayOptions = {}): Promise<Overlay> {
  const settings = { ...DEFAULTS, onboarded: true, ...options.settings };
  const handlers = { ...defaultHandlers(settings), ...options.handlers };
  const calls: Invocation[] = [];
  const context = await (await launch()).newContext({ viewport: options.viewport ?? { width: 1920, height: 1080 } });
  contexts.push(context);
  context.setDefaultTimeout(10000);
  await context.exposeFunction("__meshloInvoke", async (cmd: string, args: Record<string, unknown>) => {
    calls.push({ cmd, args });
    const handler = handlers[cmd as NativeCommand];
    if (!handler) return { ok: false, error: `no test handler for ${cmd}` };
    try {
      return { ok: true, value: (await handler(args)) ?? null };
    } catch (error) {
      return { ok: false, error: typeof error === "string" ? error : String(error) };
    }
  });
  await context.addInitScript(installMock);
  if (options.beforeLoad) await context.addInitScript(options.beforeLoad);
  const page = await context.newPage();
  const consoleMessages: string[] = [];
  page.on("console", (message) => void consoleMessages.push(`${message.type()}: ${message.text()}`));
  page.on("pageerror", (error) => console.error("page error:", error));
  // The overlay is transparent: a desktop-like colour shows through in screenshots.
  const cdp = await context.newCDPSession(page);
  await cdp.send("Emulation.setDefaultBackgroundColorOverride", { color: { r: 58, g: 64, b: 80, a: 1 } });
  await page.goto(inject("overlayUrl"));

  const callsOf = (cmd: NativeCommand) => calls.filter((c) => c.cmd === cmd);
  return {
    page,
    calls,
    consoleMessages,
    waitForConsole: (text, timeoutMs = 5000) =>
      until(`a console message with ${text}`, timeoutMs, () => consoleMessages.find((m) => m.includes(text))),
    handle: (cmd, handler) => void (handlers[cmd] = handler),
    callsOf,
    waitForCall: (cmd, timeoutMs = 5000) => until(`an invoke of ${cmd}`, timeoutMs, () => callsOf(cmd)[0]),
    emit: (event, payload) => page.evaluate(([e, p]) => (globalThis as any).__meshloMock.emit(e, p), [event, payload] as const),
    listenerCount: (event) => page.evaluate((e) => (globalThis as any).__meshloMock.count(e) as number, event),
    waitForListener: async (event, timeoutMs = 5000) => {
      await until(`a listener of ${event}`, timeoutMs, async () =>
        (await page.evaluate((e) => (globalThis as any).__meshloMock.count(e) as number, event)) > 0 ? true : undefined,
      );
    },
    screenshot: async (name) => {
      await mkdir(SCREENSHOTS, { recursive: true });
      const path = `${SCREENSHOTS}${name}.png`;
      await page.screenshot({ path });
      return path;
    },
  };
}
