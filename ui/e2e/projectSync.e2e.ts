import { describe, expect, test } from "vitest";
import type { MeshloProjectListItem, MeshloProjectPullResult } from "../src/logic/projectSync";
import { openOverlay, type Handlers, type Overlay } from "./harness";
import { WORKSPACE, heldAnswer, pollHandlers, readyAnswers } from "./missionFixtures";

const viewport = { width: 1920, height: 1080 };

function project(id: string, name: string, source: Partial<MeshloProjectListItem["source"]> = {}, tier: string | null = "pro") {
  return {
    app: { id, name, publicPath: null, deployedUrl: null, generationTier: tier, updatedAt: null },
    source: {
      status: "ready",
      label: "Ready",
      message: "Source package is ready to pull.",
      build: { id: `${id}-build-7f3e2a`, appId: id, status: "succeeded", validationStatus: null, generationTier: tier, updatedAt: null },
      canPull: true,
      ...source,
    },
  };
}

const shop = project("a1b2c3d4-shop", "My App 2.0");
const blog = project("e5f6a7b8-blog", "Team Blog", { build: null }, null);
const draft = project("c9d0e1f2-draft", "Draft site", { status: "building", message: "A build is still running.", canPull: false });
const list = (...items: unknown[]) => ({ items, limit: 20, offset: 0 });

function result(status: string, message: string, extra: Partial<MeshloProjectPullResult> = {}) {
  return { status, appId: "x", buildId: null, localRootPath: WORKSPACE, filesWritten: 0, conflicts: [], message, logs: [], ...extra };
}

const dryRunLogs = ["Downloaded shop.zip", "Package type application/zip (48213 bytes)", "Inspected 42 source files.", "No files were written."];

function open(handlers: Handlers, root = WORKSPACE) {
  return openOverlay({ viewport, handlers: { ...pollHandlers({ ...readyAnswers, root }), ...handlers } });
}

// The non-empty lines of an element's rendered text (paragraph margins read as blank lines).
const lines = async (text: Promise<string>) => (await text).split("\n").filter((line) => line !== "");

const panel = (overlay: Overlay) => overlay.page.locator(".project-sync-panel");
const card = (overlay: Overlay, name: string) => panel(overlay).locator(".project-sync-card", { hasText: name });
const cardButton = (overlay: Overlay, name: string, label: string) => card(overlay, name).getByRole("button", { name: label, exact: true });

// A card as the user reads it.
async function cardView(overlay: Overlay, name: string) {
  const c = card(overlay, name);
  return {
    heading: await c.locator(".project-sync-name").innerText(),
    chip: [await c.locator(".project-sync-status").innerText(), await c.locator(".project-sync-status").getAttribute("class")],
    message: await c.locator(".project-sync-card-message").innerText(),
    destination: await c.getByLabel("Local workspace path").inputValue(),
    buttons: await c
      .locator(".project-sync-buttons button")
      .evaluateAll((bs) => bs.map((b) => [(b as HTMLButtonElement).innerText, (b as HTMLButtonElement).disabled])),
  };
}

describe("the list", () => {
  test("cards with their default destinations, chips, builds and buttons", async () => {
    const overlay = await open({ list_meshlo_projects: () => list(shop, blog, draft) });
    await card(overlay, "Draft site").waitFor();
    expect(await panel(overlay).locator(".project-sync-workspace.ready").innerText()).toBe(`WORKSPACE\n${WORKSPACE}`);
    expect(await cardView(overlay, "My App 2.0")).toEqual({
      heading: "My App 2.0\npro | build a1b2c3d4",
      chip: ["Ready", "project-sync-status ready"],
      message: "Source package is ready to pull.",
      destination: `${WORKSPACE}/my-app-2-0`,
      buttons: [
        ["Dry run", false],
        ["Pull source", false],
      ],
    });
    expect(await cardView(overlay, "Team Blog")).toMatchObject({ heading: "Team Blog\napp", destination: `${WORKSPACE}/team-blog` });
    // A status of the cloud's own reads as pending; a source that cannot be pulled has no actions.
    expect(await cardView(overlay, "Draft site")).toMatchObject({
      chip: ["Pending", "project-sync-status pending"],
      message: "A build is still running.",
      buttons: [
        ["Dry run", true],
        ["Pull source", true],
      ],
    });
    await overlay.screenshot("project-sync-list");
  });

  test("an empty list", async () => {
    const overlay = await open({ list_meshlo_projects: () => list() });
    await panel(overlay).locator(".project-sync-empty").waitFor();
    expect(await panel(overlay).locator(".project-sync-empty").innerText()).toBe("No Harlix projects are available for this signed-in account.");
  });

  test("signed out: the native message and no list", async () => {
    const overlay = await open({
      list_meshlo_projects: () => {
        throw "Sign in to Harlix before syncing projects.";
      },
    });
    await panel(overlay).locator(".project-sync-message.failed").waitFor();
    expect(await panel(overlay).locator(".project-sync-message.failed").innerText()).toBe("Sign in to Harlix before syncing projects.");
    expect(await panel(overlay).locator(".project-sync-empty").innerText()).toBe("Project list unavailable.");
    await overlay.screenshot("project-sync-signed-out");
  });

  test("no approved folder: every destination empty and every pull disabled", async () => {
    const overlay = await open({ list_meshlo_projects: () => list(shop, blog) }, "");
    await card(overlay, "Team Blog").waitFor();
    expect(await lines(panel(overlay).locator(".project-sync-workspace.blocked").innerText())).toEqual([
      "WORKSPACE",
      "No approved folder",
      "Source pulls are disabled until Settings approves a workspace folder.",
    ]);
    for (const name of ["My App 2.0", "Team Blog"])
      expect(await cardView(overlay, name)).toMatchObject({
        destination: "",
        buttons: [
          ["Dry run", true],
          ["Pull source", true],
        ],
      });
  });

  test("a refresh that fails keeps the last list and takes the root; typed destinations survive refreshes", async () => {
    const overlay = await open({ list_meshlo_projects: () => list(shop) });
    await card(overlay, "My App 2.0").waitFor();
    await card(overlay, "My App 2.0").getByLabel("Local workspace path").fill("sites/shop");

    const root = heldAnswer<string>();
    overlay.handle("get_fs_root", root.handler);
    overlay.handle("list_meshlo_projects", () => {
      throw "Meshlo project list failed: 503 Service Unavailable";
    });
    await panel(overlay).getByRole("button", { name: "Refresh" }).click();
    await expect.poll(() => overlay.callsOf("list_meshlo_projects").length).toBe(2);
    // The refresh ends only when both commands have answered, also after one failed.
    await new Promise((settle) => setTimeout(settle, 300));
    expect(await panel(overlay).getByRole("button", { name: "Refreshing..." }).isDisabled()).toBe(true);
    expect(await panel(overlay).locator(".project-sync-message.failed").count()).toBe(0);
    root.release("/somewhere/else");
    await panel(overlay).locator(".project-sync-message.failed").waitFor();
    expect(await panel(overlay).getByRole("button", { name: "Refresh" }).isDisabled()).toBe(false);
    // The root answered, so it is shown although the list failed.
    expect(await panel(overlay).locator(".project-sync-workspace").innerText()).toBe("WORKSPACE\n/somewhere/else");
    expect(await cardView(overlay, "My App 2.0")).toMatchObject({ destination: "sites/shop" });

    overlay.handle("list_meshlo_projects", () => list(shop, blog));
    await panel(overlay).getByRole("button", { name: "Refresh" }).click();
    await card(overlay, "Team Blog").waitFor();
    expect(await panel(overlay).locator(".project-sync-message").count()).toBe(0);
    expect(await cardView(overlay, "My App 2.0")).toMatchObject({ destination: "sites/shop" });
    expect(await cardView(overlay, "Team Blog")).toMatchObject({ destination: "/somewhere/else/team-blog" });
  });

  test("cloud texts show as text only", async () => {
    const attack = '<img src=x onerror="window.__pwned=1">';
    const hostile = project("f00dbabe-x", `Shop ${attack}`, { message: `ready ${attack}`, build: { id: attack } as never });
    const overlay = await open({
      list_meshlo_projects: () => list(hostile),
      dry_run_meshlo_project_source: () => result("conflict", `Dry run ${attack}`, { conflicts: [attack], logs: [`log ${attack}`] }),
    });
    await card(overlay, "Shop").waitFor();
    await cardButton(overlay, "Shop", "Dry run").click();
    await card(overlay, "Shop").locator(".project-sync-logs").waitFor();
    const text = await card(overlay, "Shop").innerText();
    for (const shown of [`Shop ${attack}`, `build ${attack.slice(0, 8)}`, `Dry run ${attack}`, `log ${attack}`]) expect(text).toContain(shown);
    expect(await panel(overlay).locator("img").count()).toBe(0);
    expect(await overlay.page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });
});

describe("dry run, pull and overwrite", () => {
  const sevenConflicts = ["src/App.tsx", "src/main.tsx", "package.json", "index.html", "src/styles.css", "README.md", "vite.config.ts"];

  test("a dry run with conflicts, a declined and an accepted overwrite", async () => {
    const dryRun = heldAnswer<unknown>();
    const overlay = await open({
      list_meshlo_projects: () => list(shop),
      dry_run_meshlo_project_source: dryRun.handler,
      pull_meshlo_project_source: () =>
        result("ready", "Pulled 42 source files into the approved workspace.", {
          filesWritten: 42,
          logs: ["Downloaded shop.zip", "Package type application/zip (48213 bytes)", "Token scope source:read expires 2026-12-16T12:30:00Z"],
        }),
    });
    await card(overlay, "My App 2.0").getByLabel("Local workspace path").fill("  sites/shop  ");
    await cardButton(overlay, "My App 2.0", "Dry run").click();
    expect(await cardView(overlay, "My App 2.0")).toMatchObject({
      chip: ["Pulling", "project-sync-status pulling"],
      message: "Checking the source package without writing files.",
      buttons: [
        ["Dry run", true],
        ["Pulling...", true],
      ],
    });
    expect(await card(overlay, "My App 2.0").getByLabel("Local workspace path").isDisabled()).toBe(true);
    expect(overlay.callsOf("dry_run_meshlo_project_source").map((c) => c.args)).toEqual([
      { appId: "a1b2c3d4-shop", localRootPath: "sites/shop" },
    ]);

    dryRun.release(
      result("conflict", "Dry run found local file conflicts inside the approved workspace. No files were written.", {
        conflicts: sevenConflicts,
        logs: dryRunLogs,
      }),
    );
    const conflicts = card(overlay, "My App 2.0").locator(".project-sync-conflicts");
    await conflicts.waitFor();
    expect(await lines(conflicts.innerText())).toEqual([
      "7 conflicts",
      "Pull source stopped before writing. Overwrite replaces only the listed paths inside the approved workspace.",
      ...sevenConflicts.slice(0, 5),
      "2 more conflicts not shown",
    ]);
    expect(await card(overlay, "My App 2.0").locator(".project-sync-logs").innerText()).toBe(dryRunLogs.join("\n"));
    expect(await cardView(overlay, "My App 2.0")).toMatchObject({
      chip: ["Conflict", "project-sync-status conflict"],
      buttons: [
        ["Dry run", false],
        ["Pull source", false],
        ["Overwrite conflicts", false],
      ],
    });
    await overlay.screenshot("project-sync-dry-run-conflicts");

    const questions: string[] = [];
    overlay.page.once("dialog", (dialog) => (questions.push(dialog.message()), void dialog.dismiss()));
    await cardButton(overlay, "My App 2.0", "Overwrite conflicts").click();
    expect(questions).toEqual([
      "Overwrite the listed conflicting files inside the approved workspace? Existing files at those paths will be replaced.",
    ]);
    expect(overlay.callsOf("pull_meshlo_project_source")).toHaveLength(0);
    expect(await conflicts.count()).toBe(1);

    overlay.page.once("dialog", (dialog) => void dialog.accept());
    await cardButton(overlay, "My App 2.0", "Overwrite conflicts").click();
    await card(overlay, "My App 2.0").locator(".project-sync-status.ready").waitFor();
    expect(overlay.callsOf("pull_meshlo_project_source").map((c) => c.args)).toEqual([
      { appId: "a1b2c3d4-shop", localRootPath: "sites/shop", overwriteConflicts: true },
    ]);
    expect(await conflicts.count()).toBe(0);
    expect(await cardView(overlay, "My App 2.0")).toMatchObject({
      message: "Pulled 42 source files into the approved workspace.",
      buttons: [
        ["Dry run", false],
        ["Pull source", false],
      ],
    });
    await overlay.screenshot("project-sync-overwritten");
  });

  test("a single conflict, and a pull that stops at conflicts", async () => {
    const overlay = await open({
      list_meshlo_projects: () => list(shop),
      pull_meshlo_project_source: () =>
        result("conflict", "Local files already exist. Confirm overwrite to replace only those listed paths inside the approved workspace.", {
          conflicts: ["package.json"],
          logs: ["Conflict scan completed before extraction.", "No files were written."],
        }),
    });
    await cardButton(overlay, "My App 2.0", "Pull source").click();
    await card(overlay, "My App 2.0").locator(".project-sync-conflicts").waitFor();
    expect(overlay.callsOf("pull_meshlo_project_source")[0].args).toEqual({
      appId: "a1b2c3d4-shop",
      localRootPath: `${WORKSPACE}/my-app-2-0`,
      overwriteConflicts: false,
    });
    expect(await card(overlay, "My App 2.0").locator(".project-sync-conflicts strong").innerText()).toBe("1 conflict");
  });

  test("failures stay on their card: a native failure, a bridge rejection, an empty destination", async () => {
    const overlay = await open({
      list_meshlo_projects: () => list(shop, blog, project("0badf00d-three", "Third")),
      pull_meshlo_project_source: (args) => {
        if (args.appId === "e5f6a7b8-blog") throw "invalid args `overwriteConflicts` for command `pull_meshlo_project_source`";
        return result("failed", "Destination must stay inside the approved workspace root.", {
          logs: ["The destination must be inside the approved workspace root."],
        });
      },
    });
    await card(overlay, "Third").waitFor();
    await cardButton(overlay, "My App 2.0", "Pull source").click();
    await cardButton(overlay, "Team Blog", "Pull source").click();
    await card(overlay, "Third").getByLabel("Local workspace path").fill("   ");
    await cardButton(overlay, "Third", "Pull source").click();

    await card(overlay, "Team Blog").locator(".project-sync-status.failed").waitFor();
    await card(overlay, "My App 2.0").locator(".project-sync-status.failed").waitFor();
    expect(await cardView(overlay, "My App 2.0")).toMatchObject({
      chip: ["Failed", "project-sync-status failed"],
      message: "Destination must stay inside the approved workspace root.",
    });
    expect(await card(overlay, "My App 2.0").locator(".project-sync-logs").innerText()).toBe(
      "The destination must be inside the approved workspace root.",
    );
    expect(await cardView(overlay, "Team Blog")).toMatchObject({
      message: "invalid args `overwriteConflicts` for command `pull_meshlo_project_source`",
    });
    expect(await cardView(overlay, "Third")).toMatchObject({
      chip: ["Failed", "project-sync-status failed"],
      message: "Choose a local destination folder before pulling source.",
    });
    expect(overlay.callsOf("pull_meshlo_project_source").map((c) => c.args.appId)).toEqual(["a1b2c3d4-shop", "e5f6a7b8-blog"]);
    await overlay.screenshot("project-sync-failures");

    // The next refresh puts the default back into the cleared field.
    await card(overlay, "Third").getByLabel("Local workspace path").fill("");
    await panel(overlay).getByRole("button", { name: "Refresh" }).click();
    await expect.poll(() => cardView(overlay, "Third").then((v) => v.destination)).toBe(`${WORKSPACE}/third`);
  });

  test("actions on two cards at once keep both results", async () => {
    const first = heldAnswer<unknown>();
    const second = heldAnswer<unknown>();
    const overlay = await open({
      list_meshlo_projects: () => list(shop, blog),
      dry_run_meshlo_project_source: (args) => (args.appId === shop.app.id ? first.handler(args) : second.handler(args)),
    });
    await cardButton(overlay, "My App 2.0", "Dry run").click();
    await cardButton(overlay, "Team Blog", "Dry run").click();
    second.release(result("ready", "Dry run inspected 3 source files. No files were written.", { logs: dryRunLogs }));
    await card(overlay, "Team Blog").locator(".project-sync-status.ready").waitFor();
    first.release(result("ready", "Dry run inspected 42 source files. No files were written.", { logs: dryRunLogs }));
    await card(overlay, "My App 2.0").locator(".project-sync-status.ready").waitFor();
    expect((await cardView(overlay, "Team Blog")).message).toBe("Dry run inspected 3 source files. No files were written.");
    expect((await cardView(overlay, "My App 2.0")).message).toBe("Dry run inspected 42 source files. No files were written.");
  });
});
