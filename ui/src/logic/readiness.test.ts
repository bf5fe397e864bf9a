import { describe, expect, it } from "vitest";
import type { McpReadiness } from "../state/mission";
import {
  agentStatusForRuntime,
  providerRequiresApiKey,
  resolveMissionControl,
  resolveReadinessSnapshot,
  summarizeMcp,
  type ReadinessInput,
} from "./readiness";

const ready = (id: string): McpReadiness => ({ id, status: "ready", reasons: [] });

// Everything in place and the agent running.
function readyInput(): ReadinessInput {
  return {
    settings: { provider: "harlix", onboarded: true, aiConnectionMode: "harlix_managed" },
    agentStatus: { state: "running" },
    approvedWorkspaceRoot: "/home/dev/work",
    keyStored: true,
    aiStatus: {
      ready: true,
      acknowledgedUnavailable: false,
      hasRequiredSecret: true,
      secretName: "HARLIX_AGENT_TOKEN",
      userFacingMessage: "Harlix manages this connection. No provider key required.",
    },
    apiStatus: { reachable: true, userFacingMessage: "Harlix API is reachable." },
    mcpReadiness: [ready("filesystem"), ready("git")],
  };
}

type Change = (input: ReadinessInput) => void;

const notSignedIn: Change = (i) => {
  i.aiStatus = {
    ...i.aiStatus,
    ready: false,
    hasRequiredSecret: false,
    userFacingMessage: "Drel needs an AI connection. Sign in to Harlix or choose another connection mode.",
  };
};
const apiDown: Change = (i) => {
  i.apiStatus = { reachable: false, userFacingMessage: "Harlix API is unreachable from this desktop session." };
};
const byokWithoutKey: Change = (i) => {
  i.settings = { ...i.settings, aiConnectionMode: "byok" };
  i.aiStatus = { ...i.aiStatus, ready: true, hasRequiredSecret: false, secretName: "OPENROUTER_API_KEY" };
};
const slackBlocked: Change = (i) => {
  i.mcpReadiness = [ready("git"), { id: "slack", status: "missing_secret", reasons: ["missing secret: SLACK_TOKEN"] }];
};
const agent =
  (state: ReadinessInput["agentStatus"]["state"]): Change =>
  (i) => {
    i.agentStatus = { state };
  };

function input(...changes: Change[]): ReadinessInput {
  const i = readyInput();
  for (const change of changes) change(i);
  return i;
}

describe("providerRequiresApiKey", () => {
  it.each([
    ["harlix", true],
    ["openrouter", true],
    ["", true],
    ["local", false],
    [" LOCAL ", false],
    ["\tLocal\n", false],
    ["\u0085local\u3000", false],
    ["local-ai", true],
  ])("%j -> %s", (provider, required) => {
    expect(providerRequiresApiKey(provider)).toBe(required);
  });
});

describe("summarizeMcp", () => {
  it.each<[string, McpReadiness[], ReturnType<typeof summarizeMcp>]>([
    ["an empty list is unknown", [], { state: "unknown", blockers: [] }],
    ["all ready", [ready("git"), ready("unreal")], { state: "ready", blockers: [] }],
    [
      "one blocker per reason, prefixed with the id, in list order",
      [
        { id: "slack", status: "missing_secret", reasons: ["missing secret: SLACK_TOKEN", "missing secret: SLACK_TEAM_ID"] },
        ready("git"),
        { id: "filesystem", status: "unavailable", reasons: ["command not found on PATH: npx"] },
      ],
      {
        state: "blocked",
        blockers: ["slack: missing secret: SLACK_TOKEN", "slack: missing secret: SLACK_TEAM_ID", "filesystem: command not found on PATH: npx"],
      },
    ],
    [
      "an item without reasons gives its status",
      [{ id: "blender", status: "unsupported", reasons: [] }],
      { state: "blocked", blockers: ["blender: unsupported"] },
    ],
  ])("%s", (_, items, expected) => {
    expect(summarizeMcp(items)).toEqual(expected);
  });
});

describe("setup state: the first rule that holds decides", () => {
  it.each<[string, Change[], string]>([
    ["not onboarded wins over everything", [(i) => (i.settings.onboarded = false), apiDown], "setup_incomplete"],
    ["no approved workspace", [(i) => (i.approvedWorkspaceRoot = ""), notSignedIn], "workspace_missing"],
    ["blank provider", [(i) => (i.settings.provider = "  "), notSignedIn], "provider_missing"],
    ["AI not ready, not acknowledged", [notSignedIn, apiDown], "ai_connection_missing"],
    ["API unreachable", [apiDown, byokWithoutKey], "ai_connection_missing"],
    ["byok without a key", [byokWithoutKey, slackBlocked], "api_key_missing"],
    ["a tool server blocked", [slackBlocked, agent("missing_binary")], "mcp_blocked"],
    ["agent missing_binary", [agent("missing_binary")], "hermes_missing_binary"],
    ["agent missing_key", [agent("missing_key")], "hermes_missing_key"],
    ["agent config_error", [agent("config_error")], "hermes_config_error"],
    ["agent mcp_error", [agent("mcp_error")], "hermes_mcp_error"],
    ["agent running", [], "hermes_ready"],
    ["tools ready, agent stopped", [agent("stopped")], "mcp_ready"],
    ["nothing else holds", [agent("stopped"), (i) => (i.mcpReadiness = [])], "workspace_ready"],
    ["an unreachable API while unknown is not a blocker", [agent("stopped"), (i) => (i.apiStatus = null)], "mcp_ready"],
    ["a missing key outside byok is not a setup state", [byokWithoutKey, (i) => (i.settings.aiConnectionMode = "Byok")], "hermes_ready"],
  ])("%s -> %s", (_, changes, setup) => {
    expect(resolveReadinessSnapshot(input(...changes)).setup).toBe(setup);
  });
});

describe("blockers, in rule order, then the tools'", () => {
  it("lists every blocker that holds", () => {
    const snapshot = resolveReadinessSnapshot(
      input(
        (i) => (i.settings = { provider: "", onboarded: false, aiConnectionMode: "byok" }),
        (i) => (i.approvedWorkspaceRoot = ""),
        (i) => (i.aiStatus = { ready: false, hasRequiredSecret: false, secretName: "X", userFacingMessage: "Add a key." }),
        (i) => (i.apiStatus = { reachable: false, userFacingMessage: "" }),
        slackBlocked,
      ),
    );
    expect(snapshot.blockers).toEqual([
      "Setup is not complete.",
      "No approved workspace folder.",
      "No AI connection selected.",
      "Add a key.",
      "Harlix API is unreachable.",
      "No provider key is saved.",
      "slack: missing secret: SLACK_TOKEN",
    ]);
  });

  it("without an AI status, falls back to the stored key", () => {
    const noStatus = (keyStored: boolean, provider: string) =>
      resolveReadinessSnapshot(
        input(
          (i) => (i.aiStatus = null),
          (i) => (i.keyStored = keyStored),
          (i) => (i.settings = { ...i.settings, provider, aiConnectionMode: "byok" }),
        ),
      );
    expect(noStatus(false, "openrouter")).toMatchObject({
      aiConnection: "missing",
      apiKey: "missing",
      blockers: ["Drel needs an AI connection.", "No provider key is saved."],
    });
    expect(noStatus(true, "openrouter")).toMatchObject({ aiConnection: "ready", apiKey: "ready", blockers: [] });
    expect(noStatus(false, " Local ")).toMatchObject({ aiConnection: "ready", apiKey: "not_required", blockers: [] });
  });
});

describe("snapshot fields", () => {
  it.each<[string, Change[], Partial<ReturnType<typeof resolveReadinessSnapshot>>]>([
    [
      "everything ready",
      [],
      { workspace: "ready", provider: "ready", aiConnection: "ready", apiConnection: "ready", apiKey: "ready", mcp: "ready" },
    ],
    ["no API status yet", [(i) => (i.apiStatus = null)], { apiConnection: "unknown" }],
    ["API unreachable", [apiDown], { apiConnection: "missing" }],
    [
      "managed, not signed in but acknowledged",
      [notSignedIn, (i) => (i.aiStatus = { ...i.aiStatus, acknowledgedUnavailable: true })],
      { aiConnection: "unavailable_acknowledged", apiKey: "missing" },
    ],
    ["provider local needs no key", [(i) => (i.settings.provider = " LOCAL "), byokWithoutKey], { apiKey: "not_required" }],
    [
      "an AI status without a secret name counts as key ready",
      [(i) => (i.aiStatus = { ready: true, hasRequiredSecret: false }), (i) => (i.keyStored = false)],
      { apiKey: "ready" },
    ],
    ["an empty readiness list", [(i) => (i.mcpReadiness = [])], { mcp: "unknown" }],
    ["a blocked tool", [slackBlocked], { mcp: "blocked" }],
  ])("%s", (_, changes, expected) => {
    expect(resolveReadinessSnapshot(input(...changes))).toMatchObject(expected);
  });

  it("carries the agent status it was computed from", () => {
    const status = { state: "error" as const, message: "boom" };
    expect(resolveReadinessSnapshot(input((i) => (i.agentStatus = status))).hermes).toBe(status);
  });
});

describe("mission control: the first rule that holds decides", () => {
  const mission = (...changes: Change[]) => resolveMissionControl(resolveReadinessSnapshot(input(...changes)));

  it.each<[string, Change[], [string, string, string, string]]>([
    [
      "setup incomplete",
      [(i) => (i.settings.onboarded = false)],
      [
        "Setup incomplete",
        "complete_setup",
        "Complete setup",
        "Meshlo needs a workspace, AI connection, and tool config before Drel can work locally.",
      ],
    ],
    [
      "workspace missing",
      [(i) => (i.approvedWorkspaceRoot = ""), notSignedIn],
      ["Workspace missing", "set_workspace", "Set workspace", "Drel will not receive filesystem access until you approve a workspace folder."],
    ],
    [
      "managed, not signed in: the AI status's own message",
      [notSignedIn],
      [
        "Drel needs an AI connection",
        "choose_ai_connection",
        "Choose AI connection",
        "Drel needs an AI connection. Sign in to Harlix or choose another connection mode.",
      ],
    ],
    [
      "an AI status with an empty message: the stand-in text",
      [(i) => (i.aiStatus = { ready: false, userFacingMessage: "" }), (i) => (i.apiStatus = null), (i) => (i.mcpReadiness = [])],
      ["Drel needs an AI connection", "choose_ai_connection", "Choose AI connection", "Drel needs an AI connection."],
    ],
    [
      "acknowledged managed connection without a token",
      [notSignedIn, (i) => (i.aiStatus = { ...i.aiStatus, acknowledgedUnavailable: true })],
      ["Provider key missing", "set_api_key", "Add provider key", "Drel could not start because no AI connection key is saved."],
    ],
    [
      "a blocked tool: its first blocker",
      [slackBlocked, agent("stopped")],
      ["Drel tools need setup", "fix_mcp", "Fix MCP setup", "slack: missing secret: SLACK_TOKEN"],
    ],
    [
      "a blocked tool behind an unreachable API: the API's message comes first",
      [slackBlocked, apiDown, agent("stopped")],
      ["Drel tools need setup", "fix_mcp", "Fix MCP setup", "Harlix API is unreachable from this desktop session."],
    ],
    [
      "agent mcp_error with every tool ready",
      [agent("mcp_error")],
      ["Drel tools need setup", "fix_mcp", "Fix MCP setup", "One or more enabled MCP servers are not ready."],
    ],
    [
      "runtime missing",
      [agent("missing_binary")],
      [
        "Harlix Agent runtime missing",
        "start_hermes",
        "Set up runtime",
        "Harlix Agent runtime is not installed. Install it or choose an existing runtime.",
      ],
    ],
    [
      "agent stopped",
      [agent("stopped")],
      ["Drel is stopped", "start_hermes", "Start Drel", "Workspace and setup are ready. Start Drel to work on this machine."],
    ],
    [
      "API unreachable, all else ready, agent stopped",
      [apiDown, agent("stopped")],
      ["Drel is stopped", "start_hermes", "Start Drel", "Workspace and setup are ready. Start Drel to work on this machine."],
    ],
    [
      "agent starting counts as not running",
      [agent("starting")],
      ["Drel is stopped", "start_hermes", "Start Drel", "Workspace and setup are ready. Start Drel to work on this machine."],
    ],
    [
      "agent running",
      [],
      ["Drel is ready", "ask_analyze", "Ask Drel to analyze this project", "Drel can use the approved workspace and enabled tools."],
    ],
  ])("%s", (_, changes, [title, nextAction, nextActionLabel, summary]) => {
    expect(mission(...changes)).toEqual({ title, nextAction, nextActionLabel, summary });
  });
});

describe("a start that found no runtime, read against the runtime status", () => {
  const missingBinary = { state: "missing_binary", message: "Harlix Agent runtime is not installed." } as const;
  it.each<[string, Parameters<typeof agentStatusForRuntime>, string, string]>([
    ["a runtime that can start now", [missingBinary, { canStart: true, pathSource: "configured" }], "Drel is stopped", "Start Drel"],
    ["a runtime that still cannot start", [missingBinary, { canStart: false }], "Harlix Agent runtime missing", "Set up runtime"],
    ["before the first runtime status", [missingBinary, null], "Harlix Agent runtime missing", "Set up runtime"],
    ["another failure stays", [{ state: "config_error" }, { canStart: true }], "Drel is stopped", "Start Drel"],
  ])("%s", (_, [agentState, runtime], title, label) => {
    const status = agentStatusForRuntime(agentState, runtime);
    const mission = resolveMissionControl(resolveReadinessSnapshot({ ...readyInput(), agentStatus: status }));
    expect([mission.title, mission.nextActionLabel]).toEqual([title, label]);
    if (agentState.state === "config_error") expect(status).toBe(agentState);
  });
});
