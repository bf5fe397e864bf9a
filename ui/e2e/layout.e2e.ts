import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import type { PanelLayout } from "../src/state/panels";
import type { Settings } from "../src/state/settings";
import { openOverlay, type Overlay } from "./harness";
import { WORKSPACE, freshAnswers, managedRuntime, pollHandlers, unreachable } from "./missionFixtures";

const findUnreachable = readFileSync(new URL("./unreachableControls.js", import.meta.url), "utf8");

const sizes: [number, number][] = [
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

const layouts: [string, Partial<Settings>][] = [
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

const handlers = {
  ...pollHandlers(answers),
  list_meshlo_projects: () => ({ items: projects, limit: 20, offset: 0 }),
  list_directory: () =>
    ["src", "docs", "tests", "README.md", "package.json", "vite.config.ts"].map((name, index) => ({
      name,
      isDir: index < 3,
      path: `${WORKSPACE}/${name}`,
      size: 10,
    })),
  terminal_open: () => "t1",
  terminal_write: () => null,
  terminal_resize: () => null,
  terminal_close: () => null,
};

// Waits until every box shows what it will show, so nothing moves while it is hit-tested.
async function settled(overlay: Overlay, settings: Partial<Settings>) {
  const page = overlay.page;
  await page.getByRole("button", { name: "Roll back runtime" }).waitFor();
  await page.locator(".project-sync-card", { hasText: "Storefront" }).waitFor();
  await page.locator(".status-bar").getByRole("button", { name: "Open settings" }).waitFor();
  if (settings.panelsFiles?.visible) await page.locator(".files-panel .file-row", { hasText: "vite.config.ts" }).waitFor();
  if (settings.panelsTerminal?.visible) await page.locator(".terminal-panel .xterm").waitFor();
}

describe("every control can be reached", () => {
  const cases = sizes.flatMap(([width, height]) =>
    layouts.map(([name, settings]) => [`${width}x${height} ${name}`, { width, height }, settings] as const),
  );
  test.each(cases)("%s", async (name, viewport, settings) => {
    const overlay = await openOverlay({ viewport, settings, handlers });
    await settled(overlay, settings);
    await overlay.screenshot(`layout-${name.replace(" ", "-")}`);

    const { checked, faults } = await overlay.page.evaluate<{ checked: string[]; faults: string[] }>(`(${findUnreachable})()`);
    expect(faults).toEqual([]);
    // The boxes the layout shows were all looked at, down to their last controls.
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
    expect(checked).toEqual(expect.arrayContaining(expected));
  });
});
