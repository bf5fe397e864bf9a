// The screen sizes and saved panel layouts every layout check runs over, in Chromium and in
// WebKitGTK, with the native answers that fill every box as far as it goes.
import { readFileSync } from "node:fs";
import type { PanelLayout } from "../src/state/panels";
import type { Settings } from "../src/state/settings";
import type { Handlers } from "./harness";
import { WORKSPACE, freshAnswers, managedRuntime, pollHandlers, terminalHandlers, unreachable } from "./missionFixtures";

export const findUnreachable = readFileSync(new URL("./unreachableControls.js", import.meta.url), "utf8");
export const findHiddenEssentials = readFileSync(new URL("./missionEssentials.js", import.meta.url), "utf8");

export const sizes: [number, number][] = [
  [1280, 720],
  [1366, 768],
  [1440, 900],
  [1536, 864],
  [1920, 1080],
  [2560, 1440],
];

const chat = (side: PanelLayout["side"]): PanelLayout => ({ visible: true, side, width: 420 });
const terminal = (side: PanelLayout["side"]): PanelLayout =>
  side === "bottom" ? { visible: true, side, height: 300 } : { visible: true, side, width: 420 };
const files: PanelLayout = { visible: true, side: "right", width: 300 };
const hidden = (layout: PanelLayout): PanelLayout => ({ ...layout, visible: false });

export const layouts: [string, Partial<Settings>][] = [
  ["chat", { panelsChat: chat("left") }],
  ["chat-terminal", { panelsChat: chat("left"), panelsTerminal: terminal("bottom") }],
  ["chat-terminal-files", { panelsChat: chat("left"), panelsTerminal: terminal("bottom"), panelsFiles: files }],
  // Sides saved elsewhere: the chat on the right (beside the file panel there), the terminal on the left.
  ["chat-right", { panelsChat: chat("right"), panelsTerminal: hidden(terminal("bottom")) }],
  ["chat-right-terminal-left", { panelsChat: chat("right"), panelsTerminal: terminal("left") }],
  ["chat-right-terminal-left-files", { panelsChat: chat("right"), panelsTerminal: terminal("left"), panelsFiles: files }],
  // All three on one side, and all three at the bottom.
  ["all-left", { panelsChat: chat("left"), panelsTerminal: terminal("left"), panelsFiles: { ...files, side: "left" } }],
  [
    "all-bottom",
    {
      panelsChat: { visible: true, side: "bottom", height: 300 },
      panelsTerminal: terminal("bottom"),
      panelsFiles: { visible: true, side: "bottom", height: 300 },
    },
  ],
  // Panels saved large: a 450 pixel terminal under a wide chat, and a wide terminal at the side.
  [
    "large-panels",
    {
      panelsChat: { ...chat("left"), width: 560 },
      panelsTerminal: { visible: true, side: "bottom", height: 450 },
      panelsFiles: { ...files, width: 420 },
    },
  ],
  ["large-terminal-left", { panelsChat: { ...chat("right"), width: 500 }, panelsTerminal: { visible: true, side: "left", width: 640 } }],
];

// Everything a box can show at once: every mission control button and long texts, three
// projects, a status bar with its fix button, a listed folder.
const answers = {
  ...freshAnswers,
  root: WORKSPACE,
  api: unreachable,
  runtime: {
    ...managedRuntime,
    updateAvailable: true,
    rollbackAvailable: true,
    latestVersion: "Hermes Agent v0.5.0",
    lastError: "the last update check took longer than expected; the release list was read from the cache",
    hermesUpdateCheck: "Hermes Agent v0.5.0 is available (you have v0.4.0).",
  },
  agent: { state: "config_error", message: "failed to write config.yaml: permission denied (os error 13)" },
};

function project(id: string, name: string) {
  return {
    app: { id, name, publicPath: null, deployedUrl: null, generationTier: "pro", updatedAt: null },
    source: {
      status: "ready",
      label: "Ready",
      message: "Source package is ready to pull.",
      build: { id: `${id}-build`, appId: id, status: "succeeded", validationStatus: null, generationTier: "pro", updatedAt: null },
      canPull: true,
    },
  };
}
const projects = [project("a1b2c3d4", "My App 2.0"), project("e5f6a7b8", "Team Blog"), project("c9d0e1f2", "Storefront")];

export const handlers: Handlers = {
  ...pollHandlers(answers),
  list_meshlo_projects: () => ({ items: projects, limit: 20, offset: 0 }),
  list_directory: () =>
    ["src", "docs", "tests", "README.md", "package.json", "vite.config.ts"].map((name, index) => ({
      name,
      isDir: index < 3,
      path: `${WORKSPACE}/${name}`,
      size: 10,
    })),
  ...terminalHandlers,
};

// A page condition: every box shows what it will show, so nothing moves while it is hit-tested.
export function settledScript(settings: Partial<Settings>): string {
  return `(() => {
    const has = (selector, text) => [...document.querySelectorAll(selector)].some((e) => e.innerText.includes(text));
    return has(".mission-control button", "Roll back runtime") &&
      has(".project-sync-card", "Storefront") &&
      has(".status-bar button", "Open settings") &&
      ${settings.panelsFiles?.visible ? 'has(".files-panel .file-row", "vite.config.ts")' : "true"} &&
      ${settings.panelsTerminal?.visible ? 'document.querySelector(".terminal-panel .xterm") !== null' : "true"};
  })()`;
}

// The controls the check must have looked at: the last of each box the layout shows.
export function expectedChecks(settings: Partial<Settings>): string[] {
  const expected = [
    "mission-control: Open terminal",
    "project-sync-panel: Refresh",
    "project-sync-panel: Pull source",
    "chat-panel: Send",
    "status-bar: Restart",
    "status-bar: Open settings",
  ];
  if (settings.panelsTerminal?.visible) expected.push("terminal-panel: −");
  if (settings.panelsFiles?.visible) expected.push("files-panel: · vite.config.ts");
  return expected;
}

// Where the saved panels leave the room, mission control's essentials show unscrolled; panels
// saved large take that room by the user's choice.
export function essentialsShown(caseName: string): boolean {
  return !caseName.includes(" large-");
}

export const caseTable = sizes.flatMap(([width, height]) =>
  layouts.map(([name, settings]) => [`${width}x${height} ${name}`, { width, height }, settings] as const),
);
