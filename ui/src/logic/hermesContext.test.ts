import { describe, expect, it } from "vitest";
import type { HermesContextInput } from "./hermesContext";
import { buildHermesContextMessage, inferAction } from "./hermesContext";
import { DEFAULTS } from "../state/settings";

function input(overrides: Partial<HermesContextInput> = {}): HermesContextInput {
  return {
    userMessage: "hello",
    settings: DEFAULTS,
    agentStatus: { state: "running" },
    approvedWorkspaceRoot: "",
    mcpReadiness: [],
    appMode: "overlay",
    ...overrides,
  };
}

function lineStarting(message: string, prefix: string): string | undefined {
  return message.split("\n").find((line) => line.startsWith(prefix));
}

describe("buildHermesContextMessage", () => {
  it("writes the whole message in its fixed order", () => {
    const message = buildHermesContextMessage(
      input({
        userMessage: "  fix the build\n",
        approvedWorkspaceRoot: "/home/ada/projects/rocket/",
        selectedPath: "/home/ada/projects/rocket/main.c",
        selectedFilePreview: "int main() {}",
        recentTerminalOutput: "$ make\nerror: x",
        agentStatus: { state: "starting", message: "materializing MCP config" },
        mcpReadiness: [
          { id: "filesystem", status: "ready", reasons: [] },
          { id: "github", status: "missing_secret", reasons: ["GITHUB_TOKEN is not stored", "scope unknown"] },
        ],
        aiConnectionStatus: { mode: "byok", provider: "openai", modelAlias: null, model: "gpt-x" },
        currentAction: "fix_current_error",
      }),
    );
    expect(message).toBe(
      [
        "You are Drel, the Harlix assistant persona, running through the Harlix Agent runtime inside Meshlo Desktop V2.",
        "Use the approved local workspace and MCP tools. Do not assume access outside the approved workspace.",
        "",
        "Safe local context:",
        "- workspaceRoot: /home/ada/projects/rocket/",
        "- projectName: rocket",
        "- selectedPath: /home/ada/projects/rocket/main.c",
        "- appMode: overlay",
        "- currentAction: fix_current_error",
        "- drelRuntimeStatus: starting (materializing MCP config)",
        "- aiConnectionMode: byok",
        "- aiConnectionProvider: openai",
        "- modelOrAlias: gpt-x",
        "",
        "MCP readiness:",
        "- filesystem: ready",
        "- github: missing_secret: GITHUB_TOKEN is not stored; scope unknown",
        "",
        "Selected file preview:",
        "int main() {}",
        "",
        "Recent terminal output:",
        "$ make\nerror: x",
        "",
        "User request:",
        "fix the build",
      ].join("\n"),
    );
  });

  it("ends the readiness lines with the request when there is no preview or output", () => {
    const message = buildHermesContextMessage(input({ selectedFilePreview: "", recentTerminalOutput: null }));
    expect(message.endsWith("MCP readiness:\n- readiness not checked\n\nUser request:\nhello")).toBe(true);
  });

  it.each([
    ["", "(not approved)", "(unknown)"],
    ["/home/ada/ws", "/home/ada/ws", "ws"],
    ["/home/ada/ws//", "/home/ada/ws//", "ws"],
    ["\\\\?\\C:\\Users\\ada\\ws\\", "\\\\?\\C:\\Users\\ada\\ws\\", "ws"],
    ["\\\\?\\C:\\", "\\\\?\\C:\\", "C:"],
    ["rocket", "rocket", "rocket"],
  ])("workspace %j gives workspace %j and project %j", (root, workspace, project) => {
    const message = buildHermesContextMessage(input({ approvedWorkspaceRoot: root }));
    expect(lineStarting(message, "- workspaceRoot: ")).toBe(`- workspaceRoot: ${workspace}`);
    expect(lineStarting(message, "- projectName: ")).toBe(`- projectName: ${project}`);
  });

  it.each([
    ["no status: the settings", null, ["harlix_managed", "harlix-managed", "harlix/drel-default"]],
    ["an empty alias is written as it is", { mode: "harlix_managed", provider: "p", modelAlias: "", model: "m" }, ["harlix_managed", "p", ""]],
    [
      "a null alias falls back to the model",
      { mode: null, provider: null, modelAlias: null, model: "m" },
      ["harlix_managed", "harlix-managed", "m"],
    ],
  ] as const)("AI lines with %s", (_name, status, [mode, provider, model]) => {
    const message = buildHermesContextMessage(input({ aiConnectionStatus: status }));
    expect(lineStarting(message, "- aiConnectionMode:")).toBe(`- aiConnectionMode: ${mode}`);
    expect(lineStarting(message, "- aiConnectionProvider:")).toBe(`- aiConnectionProvider: ${provider}`);
    expect(lineStarting(message, "- modelOrAlias:")).toBe(`- modelOrAlias: ${model}`);
  });

  it("falls back to (missing) past the settings", () => {
    const settings = { ...DEFAULTS, aiConnectionProvider: null, provider: null, aiConnectionModelAlias: null, model: null };
    const message = buildHermesContextMessage(input({ settings: settings as unknown as typeof DEFAULTS }));
    expect(lineStarting(message, "- aiConnectionProvider:")).toBe("- aiConnectionProvider: (missing)");
    expect(lineStarting(message, "- modelOrAlias:")).toBe("- modelOrAlias: (missing)");
  });

  it("writes the state alone without a message and (none) for empty fields", () => {
    const message = buildHermesContextMessage(input({ agentStatus: { state: "stopped", message: "" }, selectedPath: "", currentAction: null }));
    expect(lineStarting(message, "- drelRuntimeStatus:")).toBe("- drelRuntimeStatus: stopped");
    expect(lineStarting(message, "- selectedPath:")).toBe("- selectedPath: (none)");
    expect(lineStarting(message, "- currentAction:")).toBe("- currentAction: (none)");
  });

  it.each([
    ["preview", 4000, false],
    ["preview", 4001, true],
    ["terminal", 3000, false],
    ["terminal", 3001, true],
  ] as const)("a %s of %i characters is cut: %s", (which, length, cut) => {
    const limit = which === "preview" ? 4000 : 3000;
    const text = "a".repeat(length - 1) + "Z";
    const field = which === "preview" ? { selectedFilePreview: "B" + text.slice(1) } : { recentTerminalOutput: "B" + text.slice(1) };
    const message = buildHermesContextMessage(input(field));
    const heading = which === "preview" ? "Selected file preview:\n" : "Recent terminal output:\n";
    const after = message.slice(message.indexOf(heading) + heading.length).split("\n\nUser request:")[0];
    if (cut) {
      expect(after).toBe(`${"a".repeat(limit - 1)}Z\n[truncated to last ${limit} characters]`);
    } else {
      expect(after).toBe("B" + text.slice(1));
    }
  });

  it("counts UTF-16 code units when cutting", () => {
    const preview = "x" + "😀".repeat(2000); // 4,001 code units
    const message = buildHermesContextMessage(input({ selectedFilePreview: preview }));
    expect(message).toContain(`Selected file preview:\n${"😀".repeat(2000)}\n[truncated to last 4000 characters]`);
  });
});

describe("inferAction", () => {
  it.each([
    ["please continue", "continue_building"],
    ["Fix it and build it", "fix_current_error"],
    ["there is an ERROR", "fix_current_error"],
    ["prefix the names", "fix_current_error"],
    ["create and review", "build_project"],
    ["rebuild", "build_project"],
    ["review my code", "analyze_project"],
    ["analyze this", "analyze_project"],
    ["analyse this", "chat"],
    ["hello", "chat"],
    ["", "chat"],
  ])("%j is %s", (text, action) => {
    expect(inferAction(text)).toBe(action);
  });
});
