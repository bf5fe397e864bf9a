// Native answers the setup wizard and the settings dialog meet: the tool catalogue as the
// native side lists it, readiness, sign-in, and the pieces of a fresh install.
import { expect } from "vitest";
import type { McpServerSpec } from "../src/logic/mcpSelection";
import type { McpReadiness } from "../src/state/mission";
import { DEFAULTS, type Settings } from "../src/state/settings";
import type { Handlers, Overlay } from "./harness";
import { notSignedIn, pollHandlers, readyAnswers, signedIn } from "./missionFixtures";

type Row = [
  id: string,
  label: string,
  category: string,
  transport: string,
  secrets: string[],
  defaultEnabled: boolean,
  risk: string,
  scope: string,
];

const CATALOG_ROWS: Row[] = [
  ["filesystem", "Filesystem", "Developer", "stdio", [], true, "low", "workspace"],
  ["git", "Git", "Developer", "stdio", [], true, "low", "local"],
  ["github", "GitHub", "Developer", "http", ["GITHUB_TOKEN"], true, "medium", "external"],
  ["blender", "Blender", "Creative", "stdio", [], true, "high", "local"],
  ["figma", "Figma", "Creative", "http", ["FIGMA_TOKEN"], true, "medium", "external"],
  ["unreal", "Unreal Engine", "Creative", "http", [], true, "high", "local"],
  ["chrome-devtools", "Chrome DevTools", "Developer", "stdio", [], true, "medium", "local"],
  ["slack", "Slack", "Communication", "http", ["SLACK_TOKEN", "SLACK_TEAM_ID"], true, "medium", "external"],
  ["notion", "Notion", "Productivity", "http", ["NOTION_TOKEN"], false, "medium", "external"],
  ["context7", "Context7", "AI", "http", [], false, "low", "external"],
];

// As the native side writes it: an empty secret list is left out.
export const CATALOG: McpServerSpec[] = CATALOG_ROWS.map(([id, label, category, type, secrets, defaultEnabled, risk, scope]) => ({
  id,
  label,
  category,
  transport: { type },
  ...(secrets.length > 0 ? { requiredSecrets: secrets } : {}),
  defaultEnabled,
  risk,
  scope,
}));

export const DEFAULT_TOOLS = CATALOG.filter((entry) => entry.defaultEnabled).map((entry) => entry.id);

export const ready = (id: string): McpReadiness => ({ id, status: "ready", reasons: [] });

// A credential store with the readiness the native side derives from it: each server the
// stored settings select, in catalogue order, missing the secrets the store does not hold.
export function secretStore(settings: { current(): Settings }, held: string[] = []) {
  const names = new Set(held);
  const readinessOf = (entry: McpServerSpec): McpReadiness => {
    const missing = (entry.requiredSecrets ?? []).filter((name) => !names.has(name));
    if (missing.length === 0) return ready(entry.id);
    return { id: entry.id, status: "missing_secret", reasons: missing.map((name) => `missing secret: ${name}`) };
  };
  return {
    names,
    handlers: {
      set_secret: (args) => (names.add(args.name as string), null),
      has_secret: (args) => names.has(args.name as string),
      check_mcp_readiness: () => {
        const chosen = settings.current().enabledMcpServers;
        return CATALOG.filter((entry) => (chosen.length > 0 ? chosen.includes(entry.id) : entry.defaultEnabled)).map(readinessOf);
      },
    } satisfies Handlers,
  };
}

export const HOME = "/home/dev";
export const DOCUMENTS = `${HOME}/Documents`;
export const WORK = `${HOME}/work`;
export const MANAGED_BASE = "https://api.harlix.example/api/v1/meshlo/hermes/openai/v1";

// What a fresh install stores: the defaults, not onboarded.
export const FRESH: Settings = { ...DEFAULTS, onboarded: false };

export const loginAnswer = {
  email: "dev@example.com",
  baseUrl: MANAGED_BASE,
  agentTokenExpiresAt: null,
  allowedAliases: ["harlix/drel-default"],
};

// A stored settings record the native side keeps and answers with, as the real commands do.
export function storedSettings(initial: Settings) {
  let stored = initial;
  return {
    current: () => stored,
    handlers: {
      get_settings: () => stored,
      update_settings: (args) => (stored = args.next as Settings),
      set_workspace_root: (args) => (stored = { ...stored, workspaceRoot: args.path as string }),
    } satisfies Handlers,
  };
}

// The answers a fresh machine gives the wizard, with mission control's poll for after Finish.
export function wizardHandlers(store = storedSettings(FRESH)): Handlers {
  return {
    ...pollHandlers({ ...readyAnswers, agent: { state: "stopped" } }),
    ...store.handlers,
    list_mcp_servers: () => CATALOG,
    get_fs_root: () => "",
    get_default_workspace_root: () => DOCUMENTS,
    get_ai_connection_status: () => notSignedIn,
    check_mcp_readiness: () => (store.current().enabledMcpServers.length ? store.current().enabledMcpServers : DEFAULT_TOOLS).map(ready),
    set_secret: () => null,
    has_secret: () => false,
    materialize_hermes_config: () => `${HOME}/.local/share/com.harlix.meshlo.v2/hermes/config.yaml`,
    start_agent: () => ({ state: "running" }),
    login_harlix_account: () => loginAnswer,
  };
}

export { notSignedIn, signedIn };

// The wizard's step controls.
export function wizard(overlay: Overlay) {
  const card = overlay.page.locator(".setup-card");
  return {
    card,
    button: (name: string) => card.getByRole("button", { name, exact: true }),
    field: (label: string) => card.getByLabel(label, { exact: true }),
    error: () => card.locator(":scope > .chat-message.error"),
    toolBox: (id: string) => card.locator(`.tool-row[data-tool="${id}"] input[type=checkbox]`),
    ticked: () =>
      card
        .locator(".tool-row")
        .evaluateAll((rows) =>
          rows.filter((row) => (row.querySelector("input") as HTMLInputElement).checked).map((row) => (row as HTMLElement).dataset.tool),
        ),
  };
}

// From the connection step's Next to the done step, with the suggested folder and default tools.
export async function walkToDone(w: ReturnType<typeof wizard>) {
  await w.button("Next").click();
  await expect.poll(() => w.field("Workspace folder").inputValue()).not.toBe("");
  await w.button("Approve & Next").click();
  await w.card.getByText("Risk, scope, and readiness shown for each tool.").waitFor();
  await w.button("Next").click();
  const secretsStep = w.card.getByText("Some tools need credentials.", { exact: false });
  await secretsStep.or(w.button("Finish")).waitFor();
  if (await secretsStep.count()) await w.button("Next").click();
  await w.button("Finish").waitFor();
}

// Page script: the wizard card's top and bottom and the status bar's top, in window pixels.
export const cardAndStatusBar = `(() => {
  const card = document.querySelector(".setup-card").getBoundingClientRect();
  return [Math.round(card.top), Math.round(card.bottom), Math.round(document.querySelector(".status-bar").getBoundingClientRect().top)];
})()`;
