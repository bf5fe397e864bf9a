// Every text reaches the WCAG AA contrast whatever lies behind the translucent overlay: axe's
// colour-contrast rule over a white and over a black window behind the page.
import { createRequire } from "node:module";
import { describe, expect, test } from "vitest";
import { openOverlay, type Overlay } from "./harness";
import { handlers as everything } from "./layoutCases";
import { FRESH, storedSettings, wizard, wizardHandlers } from "./setupFixtures";
import { textPreview } from "./textPreview";

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const viewport = { width: 1920, height: 1080 };
const allPanels = {
  panelsChat: { visible: true, side: "left" as const, width: 420 },
  panelsTerminal: { visible: true, side: "bottom" as const, height: 300 },
  panelsFiles: { visible: true, side: "right" as const, width: 300 },
};

const backdrops = [
  ["white", "#ffffff"],
  ["black", "#000000"],
] as const;

// The texts that miss the contrast they need, as "<element>: <axe's finding>".
async function contrastFaults(overlay: Overlay, backdrop: string): Promise<string[]> {
  await overlay.page.addStyleTag({ content: `html { background: ${backdrop}; }` });
  if (!(await overlay.page.evaluate(() => "axe" in window))) await overlay.page.addScriptTag({ path: axePath });
  return overlay.page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(context: Document, options: unknown): Promise<any> } }).axe;
    const result = await axe.run(document, { runOnly: { type: "rule", values: ["color-contrast"] }, resultTypes: ["violations"] });
    return result.violations.flatMap((violation: any) =>
      violation.nodes.map((node: any) => `${node.target.join(" ")}: ${node.any[0]?.message ?? violation.help}`),
    );
  });
}

describe.each(backdrops)("over a %s window", (name, backdrop) => {
  test("the overlay with every panel, chat entries of each kind and the status bar", async () => {
    const overlay = await openOverlay({
      viewport,
      settings: allPanels,
      handlers: { ...everything, read_text_preview: () => textPreview("# Shop\n") },
    });
    await overlay.page.getByRole("button", { name: "Roll back runtime" }).waitFor();
    await overlay.page.locator(".files-panel .file-row", { hasText: "README.md" }).click();
    await overlay.page.locator(".file-preview").waitFor();
    await overlay.waitForListener("hermes://error");
    await overlay.emit("hermes://tool-start", { name: "read_file", arguments: { path: "README.md" } });
    await overlay.emit("hermes://tool-output", { name: "read_file", content: "# Shop" });
    await overlay.emit("hermes://response-partial", { content: "The shop builds with Vite." });
    await overlay.emit("hermes://error", { message: "hermes exited (code=Some(1))" });
    await overlay.page.locator(".chat-message.error").waitFor();
    expect(await contrastFaults(overlay, backdrop)).toEqual([]);
    await overlay.screenshot(`contrast-${name}-overlay`);
  });

  test("the settings dialog, tab by tab", async () => {
    const onboarded = storedSettings({ ...FRESH, onboarded: true, workspaceRoot: "/home/dev/work" });
    const overlay = await openOverlay({ viewport, handlers: { ...wizardHandlers(onboarded), get_fs_root: () => "/home/dev/work" } });
    await overlay.page.locator(".mission-control").waitFor();
    await overlay.page.locator(".mission-actions").getByRole("button", { name: "Choose AI connection", exact: true }).click();
    const card = overlay.page.locator(".settings-card");
    for (const tab of ["AI Connection", "Runtime", "Tools", "Secrets", "Updates"]) {
      await card.getByRole("tab", { name: tab }).click();
      await card.getByRole("tab", { name: tab, selected: true }).waitFor();
      if (tab === "Tools") await card.locator(".tool-row").first().waitFor();
      expect(await contrastFaults(overlay, backdrop), tab).toEqual([]);
    }
  });

  test("the setup wizard, step by step, with its error box", async () => {
    const mixed = [
      { id: "filesystem", status: "ready", reasons: [] },
      { id: "git", status: "unavailable", reasons: ["git not found on PATH"] },
      { id: "github", status: "missing_secret", reasons: ["missing secret: GITHUB_TOKEN"] },
    ];
    const overlay = await openOverlay({
      viewport,
      settings: { onboarded: false, enabledMcpServers: ["filesystem", "git", "github"] },
      handlers: { ...wizardHandlers(), check_mcp_readiness: () => mixed },
    });
    const w = wizard(overlay);
    await w.card.waitFor();
    const step = async (label: string) => expect(await contrastFaults(overlay, backdrop), label).toEqual([]);
    await step("welcome");
    await w.button("Next").click();
    for (const mode of ["Use Harlix Agent Credits", "Connect my own provider", "Use local or custom AI"]) {
      await w.card.getByRole("button", { name: new RegExp(`^${mode}`) }).click();
      await w.card.locator(".mode-card.active", { hasText: mode }).waitFor();
      await step(mode);
    }
    await w.button("Next").click();
    await w.field("Workspace folder").waitFor();
    await step("workspace");
    await w.button("Approve & Next").click();
    await w.card.locator(".readiness-chip.tone-error").waitFor();
    await w.toolBox("github").check();
    await w.card.locator(".readiness-chip.tone-warning").waitFor();
    await step("tools");
    await w.button("Next").click();
    await w.field("GITHUB_TOKEN").waitFor();
    await step("secrets");
    await w.button("Next").click();
    await w.button("Finish").click();
    await w.error().waitFor();
    await step("done");
  });
});
