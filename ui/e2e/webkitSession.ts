// The engine the program ships: WebKitGTK's MiniBrowser, driven through Debian's
// WebKitWebDriver over the W3C WebDriver protocol, on an X server of its own. One browser
// serves every page of a test file; close() ends the browser, the driver and the X server.
import { spawn, type ChildProcess } from "node:child_process";
import { writeFile } from "node:fs/promises";
import { createServer, type AddressInfo } from "node:net";

const DRIVER = "/usr/bin/WebKitWebDriver";
const BROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

export interface Viewport {
  width: number;
  height: number;
}

export interface WebKitSession {
  // Loads `url` with the page area at `viewport`.
  open(url: string, viewport: Viewport): Promise<void>;
  // Runs `body` as a function in the page and answers what it returns.
  run<T>(body: string): Promise<T>;
  waitUntil(condition: string, timeoutMs?: number): Promise<void>;
  screenshot(file: string): Promise<void>;
  close(): Promise<void>;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address() as AddressInfo;
      probe.close(() => resolve(port));
    });
  });
}

// An X server on a display number it picks itself; large enough for the largest window.
function startXServer(): Promise<{ server: ChildProcess; display: string }> {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "2800x1700x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.once("exit", (code) => reject(new Error(`Xvfb ended before it was ready (${code})`)));
    server.stdio[3]!.once("data", (data) => resolve({ server, display: `:${String(data).trim()}` }));
  });
}

function ended(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once("exit", () => resolve());
    child.kill();
  });
}

export async function startWebKit(): Promise<WebKitSession> {
  const { server: xServer, display } = await startXServer();
  const port = await freePort();
  // The browser paints on the CPU, as the program does.
  const env = { ...process.env, DISPLAY: display, WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1" };
  const driver = spawn(DRIVER, [`--port=${port}`], { env, stdio: "ignore" });
  const children = [driver, xServer];
  const endAll = () => children.forEach((child) => child.kill());
  process.once("exit", endAll);
  const base = `http://127.0.0.1:${port}`;

  const call = async <T>(method: string, path: string, body?: unknown): Promise<T> => {
    const response = await fetch(base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = (await response.json()) as { value: T & { error?: string; message?: string } };
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${value.error}: ${value.message}`);
    return value;
  };

  try {
    const deadline = Date.now() + 20_000;
    for (;;) {
      const ready = await call<{ ready: boolean }>("GET", "/status").then(
        (status) => status.ready,
        () => false,
      );
      if (ready) break;
      if (Date.now() > deadline) throw new Error("WebKitWebDriver did not start");
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const { sessionId } = await call<{ sessionId: string }>("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: BROWSER, args: ["--automation"] } } },
    });
    const session = `/session/${sessionId}`;
    const run = <T>(body: string) => call<T>("POST", `${session}/execute/sync`, { script: body, args: [] });

    // The browser's own toolbar takes part of the window: measured once, added to each size.
    await call("POST", `${session}/window/rect`, { width: 1280, height: 720 });
    const [innerWidth, innerHeight] = await run<[number, number]>("return [innerWidth, innerHeight];");
    const chrome = { width: 1280 - innerWidth, height: 720 - innerHeight };

    return {
      run,
      open: async (url, viewport) => {
        await call("POST", `${session}/window/rect`, { width: viewport.width + chrome.width, height: viewport.height + chrome.height });
        await call("POST", `${session}/url`, { url });
        const inner = await run<[number, number]>("return [innerWidth, innerHeight];");
        if (inner[0] !== viewport.width || inner[1] !== viewport.height) {
          throw new Error(`the page area is ${inner.join("x")}, not ${viewport.width}x${viewport.height}`);
        }
      },
      waitUntil: async (condition, timeoutMs = 10_000) => {
        const until = Date.now() + timeoutMs;
        while (!(await run<boolean>(`return ${condition};`))) {
          if (Date.now() > until) throw new Error(`timed out waiting for ${condition}`);
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
      },
      screenshot: async (file) => {
        // The picture is the last frame painted: wait for the page's latest state to be.
        await run("return new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(() => painted(true))));");
        await writeFile(file, Buffer.from(await call<string>("GET", `${session}/screenshot`), "base64"));
      },
      close: async () => {
        await call("DELETE", session).catch(() => undefined);
        process.removeListener("exit", endAll);
        await Promise.all(children.map(ended));
      },
    };
  } catch (error) {
    process.removeListener("exit", endAll);
    await Promise.all(children.map(ended));
    throw error;
  }
}
