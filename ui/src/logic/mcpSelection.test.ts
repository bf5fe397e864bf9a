import { describe, expect, it } from "vitest";
import type { McpReadiness } from "../state/mission";
import {
  enabledServerIds,
  notReadyText,
  plainReason,
  readinessById,
  readinessLabel,
  requiredSecretNames,
  secretsOfEnabled,
  toggleServer,
  wizardServerIds,
  type McpServerSpec,
} from "./mcpSelection";

const spec = (id: string, defaultEnabled: boolean, requiredSecrets?: string[]): McpServerSpec => ({
  id,
  label: id,
  category: "Developer",
  transport: { type: "http" },
  risk: "low",
  scope: "external",
  defaultEnabled,
  ...(requiredSecrets ? { requiredSecrets } : {}),
});

const catalog = [
  spec("filesystem", true),
  spec("github", true, ["GITHUB_TOKEN"]),
  spec("slack", true, ["SLACK_TOKEN", "SLACK_TEAM_ID"]),
  spec("notion", false, ["NOTION_TOKEN", "GITHUB_TOKEN"]),
  spec("context7", false),
];

describe("which servers are enabled", () => {
  it("an empty choice selects the default-enabled entries in catalogue order", () => {
    expect(enabledServerIds(catalog, [])).toEqual(["filesystem", "github", "slack"]);
  });

  it("a choice is kept as it is", () => {
    expect(enabledServerIds(catalog, ["notion", "git"])).toEqual(["notion", "git"]);
  });

  it("toggling removes an enabled id or adds one at the end; no id left falls back to the defaults", () => {
    const enabled = enabledServerIds(catalog, []);
    expect(toggleServer(enabled, "github")).toEqual(["filesystem", "slack"]);
    expect(toggleServer(enabled, "context7")).toEqual(["filesystem", "github", "slack", "context7"]);
    expect(enabledServerIds(catalog, toggleServer(["context7"], "context7"))).toEqual(enabled);
  });
});

describe("the wizard's first selection", () => {
  const status = (id: string, value: string) => ({ id, status: value, reasons: value === "missing_secret" ? [`missing secret: ${id}`] : [] });
  // whether the tool starts ticked, the tool, its readiness (none while unchecked)
  it.each<[string, boolean, McpServerSpec, string | null]>([
    ["ready with its secret stored", true, spec("github", true, ["GITHUB_TOKEN"]), "ready"],
    ["missing its secret", false, spec("github", true, ["GITHUB_TOKEN"]), "missing_secret"],
    ["unavailable", false, spec("blender", true), "unavailable"],
    ["needing no secret", true, spec("git", true), "ready"],
    ["not checked yet", true, spec("slack", true, ["SLACK_TOKEN"]), null],
    ["not default-enabled, though ready", false, spec("context7", false), "ready"],
  ])("a tool %s starts ticked: %s", (_name, ticked, entry, readiness) => {
    const others = [spec("filesystem", true), spec("figma", true, ["FIGMA_TOKEN"])];
    const list = [status("filesystem", "ready"), status("figma", "missing_secret"), ...(readiness ? [status(entry.id, readiness)] : [])];
    const selected = wizardServerIds([others[0], entry, others[1]], [], readinessById(list));
    expect(selected).toEqual(ticked ? ["filesystem", entry.id] : ["filesystem"]);
  });

  it("a choice is kept as it is, tools missing their secrets included", () => {
    const missing = readinessById([status("github", "missing_secret"), status("slack", "missing_secret")]);
    expect(wizardServerIds(catalog, ["slack", "github"], missing)).toEqual(["slack", "github"]);
    expect(wizardServerIds(catalog, [], missing)).toEqual(["filesystem"]);
  });

  it("ticking a tool that misses its secret adds it to the first selection", () => {
    const missing = readinessById([status("github", "missing_secret"), status("slack", "missing_secret")]);
    expect(toggleServer(wizardServerIds(catalog, [], missing), "github")).toEqual(["filesystem", "github"]);
  });
});

describe("secret names", () => {
  it("every entry's names in catalogue order, each once; entries without names add none", () => {
    expect(requiredSecretNames(catalog)).toEqual(["GITHUB_TOKEN", "SLACK_TOKEN", "SLACK_TEAM_ID", "NOTION_TOKEN"]);
  });

  it("the enabled entries' names only, in catalogue order whatever the order of the choice", () => {
    expect(secretsOfEnabled(catalog, ["notion", "filesystem"])).toEqual(["NOTION_TOKEN", "GITHUB_TOKEN"]);
    expect(secretsOfEnabled(catalog, ["context7"])).toEqual([]);
  });
});

describe("readiness", () => {
  it.each([
    ["ready", "ready", "secondary"],
    ["missing_secret", "missing secret", "warning"],
    ["unavailable", "unavailable", "error"],
    ["unsupported", "unsupported", "error"],
    ["starting", "starting", "warning"],
    ["constructor", "constructor", "warning"],
  ])("%s reads %j in the %s colour", (status, text, tone) => {
    expect(readinessLabel(status)).toEqual({ text, tone });
  });

  it("a later entry of the same id replaces an earlier one", () => {
    const byId = readinessById([
      { id: "git", status: "unavailable", reasons: ["command not found on PATH: npx"] },
      { id: "git", status: "ready", reasons: [] },
    ]);
    expect(byId.get("git")?.status).toBe("ready");
  });

  it.each([
    ["missing secret: GITHUB_TOKEN", "needs a GitHub token"],
    ["missing secret: SLACK_TEAM_ID", "needs a Slack team ID"],
    ["missing secret: MY_KEY", "needs the secret MY_KEY"],
    ["command not found on PATH: python", "needs the `python` command, which is not installed"],
    ["workspace folder not approved (Settings → Provider → Workspace folder)", "needs an approved workspace folder"],
    ["nothing is listening at 127.0.0.1:5678", "needs its program running: nothing answers at 127.0.0.1:5678"],
    ["something new", "something new"],
  ])("the reason %j reads %j", (reason, words) => {
    expect(plainReason(reason)).toBe(words);
  });

  it("names the servers that are not ready in the order received, by label, with what they need and the fix", () => {
    const list: McpReadiness[] = [
      { id: "unreal", status: "unavailable", reasons: [] },
      { id: "git", status: "ready", reasons: [] },
      { id: "slack", status: "missing_secret", reasons: ["missing secret: SLACK_TOKEN", "missing secret: SLACK_TEAM_ID"] },
    ];
    const labelled = [{ ...spec("slack", true), label: "Slack" }];
    expect(notReadyText(list, labelled)).toBe(
      "MCP is not ready: unreal is unavailable (untick unreal on the tools step, or set it up and Finish again) | " +
        "Slack needs a Slack token and a Slack team ID (fill in the secrets step, or untick Slack on the tools step)",
    );
    expect(notReadyText([list[1]])).toBeNull();
    expect(notReadyText([])).toBeNull();
  });
});
