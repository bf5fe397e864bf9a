// Answers of the native commands mission control polls, for a ready install and for each
// way it can be blocked, and a way to hold an answer back until the test lets it go.
import type { Handler, Handlers, Overlay } from "./harness";
import type { AiConnectionStatus, HarlixApiConnectionStatus, McpReadiness } from "../src/state/mission";
import type { HermesRuntimeStatus } from "../src/state/runtime";

export const WORKSPACE = "/home/dev/projects/shop";

const allTools = ["filesystem", "git", "github", "blender", "figma", "unreal", "chrome-devtools", "slack"];
export const readyTools: McpReadiness[] = allTools.map((id) => ({ id, status: "ready", reasons: [] }));

export const managedRuntime: HermesRuntimeStatus = {
  installed: true,
  missing: false,
  pathSource: "managed",
  resolvedPath: "/home/dev/.local/share/com.harlix.meshlo.v2/runtime/hermes/current/hermes",
  currentVersion: "Hermes Agent v0.4.0",
  updateAvailable: false,
  installing: false,
  canStart: true,
  fixAction: "start_hermes",
  rollbackAvailable: false,
};

export const missingRuntime: HermesRuntimeStatus = {
  installed: false,
  missing: true,
  pathSource: "missing",
  updateAvailable: false,
  installing: false,
  lastError:
    "Harlix Agent runtime is not installed. Meshlo can use a configured binary, PATH, a bundled sidecar, or a " +
    "managed runtime when an installable release asset exists.",
  canStart: false,
  fixAction: "install_or_choose",
  rollbackAvailable: false,
};

export const signedIn: AiConnectionStatus = {
  mode: "harlix_managed",
  provider: "harlix",
  label: "Harlix Agent Credits",
  model: "harlix/drel-default",
  modelAlias: "harlix/drel-default",
  secretName: "HARLIX_AGENT_TOKEN",
  hasRequiredSecret: true,
  oauthConnected: true,
  ready: true,
  userFacingMessage: "Harlix manages this connection. No provider key required.",
  acknowledgedUnavailable: false,
};

export const notSignedIn: AiConnectionStatus = {
  ...signedIn,
  hasRequiredSecret: false,
  oauthConnected: false,
  ready: false,
  lastError: "Harlix Agent Credits need a Harlix account session or short-lived agent token.",
  userFacingMessage: "Drel needs an AI connection. Sign in to Harlix or choose another connection mode.",
};

export const reachable: HarlixApiConnectionStatus = {
  reachable: true,
  userFacingMessage: "Harlix API is reachable.",
  nextAction: "none",
};

export const unreachable: HarlixApiConnectionStatus = {
  reachable: false,
  lastError: "error sending request for url (https://api.harlix.example/health)",
  userFacingMessage: "Harlix API is unreachable from this desktop session.",
  nextAction: "retry_api_check",
};

export interface PollAnswers {
  root: string;
  keyStored: boolean;
  tools: McpReadiness[];
  runtime: HermesRuntimeStatus;
  ai: AiConnectionStatus;
  api: HarlixApiConnectionStatus;
  agent: { state: string; message?: string };
}

export const readyAnswers: PollAnswers = {
  root: WORKSPACE,
  keyStored: true,
  tools: readyTools,
  runtime: managedRuntime,
  ai: signedIn,
  api: reachable,
  agent: { state: "running" },
};

// A first start after setup: nothing approved, not signed in, no runtime yet.
export const freshAnswers: PollAnswers = {
  root: "",
  keyStored: false,
  tools: [
    {
      id: "filesystem",
      status: "unavailable",
      reasons: ["workspace folder not approved (Settings → Provider → Workspace folder)"],
    },
    ...readyTools.slice(1, 2),
    { id: "github", status: "missing_secret", reasons: ["missing secret: GITHUB_TOKEN"] },
  ],
  runtime: missingRuntime,
  ai: notSignedIn,
  api: reachable,
  agent: { state: "stopped" },
};

// A terminal session that opens as "t1" and takes whatever it is sent.
export const terminalHandlers: Handlers = {
  terminal_open: () => "t1",
  terminal_write: () => null,
  terminal_resize: () => null,
  terminal_close: () => null,
};

// The workspace with one file in it, and a terminal.
export const workspaceHandlers: Handlers = {
  get_fs_root: () => WORKSPACE,
  list_directory: () => [{ name: "README.md", isDir: false, path: `${WORKSPACE}/README.md`, size: 10 }],
  ...terminalHandlers,
};

export function pollHandlers(answers: PollAnswers): Handlers {
  return {
    get_fs_root: () => answers.root,
    has_secret: () => answers.keyStored,
    check_mcp_readiness: () => answers.tools,
    get_hermes_runtime_status: () => answers.runtime,
    get_ai_connection_status: () => answers.ai,
    check_harlix_api_connection: () => answers.api,
    get_agent_status: () => answers.agent,
    list_meshlo_projects: () => ({ items: [], limit: 20, offset: 0 }),
  };
}

// An answer held back until `release` (or `fail`) is called.
export function heldAnswer<T>() {
  let release!: (value: T) => void;
  let fail!: (error: string) => void;
  let calls = 0;
  const promise = new Promise<T>((resolve, reject) => {
    release = resolve;
    fail = reject;
  });
  const handler: Handler = () => {
    calls++;
    return promise;
  };
  return { handler, release, fail, calls: () => calls };
}

// The texts of mission control's six tiles: [label, value, detail].
export function tiles(overlay: Overlay) {
  return overlay.page
    .locator(".mission-control .status-tile")
    .evaluateAll((tiles) =>
      tiles.map((tile) =>
        [".status-tile-label", ".status-tile-value", ".status-tile-detail"].map((part) => (tile.querySelector(part) as HTMLElement).innerText),
      ),
    );
}

// Records each opening of the settings dialog with the tab it opened on (a request while it
// is open is not seen).
export async function recordSettingsRequests(overlay: Overlay): Promise<() => Promise<unknown[]>> {
  await overlay.page.evaluate(() => {
    const seen: unknown[] = [];
    (window as unknown as { __settingsRequests: unknown[] }).__settingsRequests = seen;
    let shown = document.querySelector(".settings-card") !== null;
    new MutationObserver(() => {
      const card = document.querySelector(".settings-card");
      const tab = card?.querySelector("[role=tab][aria-selected=true]")?.id.replace("settings-tab-", "");
      if (card && !shown) seen.push({ tab });
      shown = card !== null;
    }).observe(document.body, { childList: true, subtree: true });
  });
  return () =>
    overlay.page.evaluate(async () => {
      await new Promise(requestAnimationFrame);
      return (window as unknown as { __settingsRequests: unknown[] }).__settingsRequests;
    });
}
