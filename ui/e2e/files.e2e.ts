import { expect, test } from "vitest";
import { openOverlay, type Overlay } from "./harness";
import { ROOT, openLargeFolder, withFiles } from "./filesFixtures";
import { heldAnswer } from "./missionFixtures";
import { textPreview } from "./textPreview";

const row = (name: string, isDir: boolean, folder = ROOT) => ({ isDir, name, path: `${folder}/${name}`, size: 10 });

const FOLDERS: Record<string, unknown[]> = {
  [ROOT]: [row("zeta.txt", false), row("src", true), row("Alpha.md", false), row("Docs", true), row("alpha.c", false)],
  [`${ROOT}/src`]: [row("main.c", false, `${ROOT}/src`)],
};
const FILES: Record<string, string> = {
  [`${ROOT}/Alpha.md`]: "# Alpha\n<b>not bold</b>",
  [`${ROOT}/src/main.c`]: "int main(void) {\n  return 0;\n}\n",
};

function fileHandlers(root = ROOT) {
  return {
    get_fs_root: () => root,
    list_directory: ({ path }: Record<string, unknown>) => {
      const folder = FOLDERS[(path as string).replace(/\/$/, "")];
      if (!folder) throw `path outside approved scope: ${path}`;
      return folder;
    },
    read_text_preview: ({ path }: Record<string, unknown>) => {
      if (!((path as string) in FILES)) throw "stream did not contain valid UTF-8";
      return textPreview(FILES[path as string]);
    },
  };
}

const lines = (overlay: Overlay) =>
  overlay.page.locator(".files-panel .panel-body > *").evaluateAll((nodes) => nodes.map((node) => (node as HTMLElement).innerText));

async function rows(overlay: Overlay) {
  return overlay.page.locator(".files-panel .file-row").allInnerTexts();
}

test("lists the root with folders first, enters folders, goes back up and previews files", async () => {
  const overlay = await openOverlay({ settings: withFiles, handlers: fileHandlers(ROOT + "/") });
  const panel = overlay.page.locator(".files-panel");
  await panel.locator(".file-row").first().waitFor();
  expect(await rows(overlay)).toEqual(["▸ Docs", "▸ src", "· alpha.c", "· Alpha.md", "· zeta.txt"]);
  expect(await panel.locator(".file-scope").innerText()).toBe(`Scoped to: ${ROOT}/. Change in Settings.`);

  await panel.locator(".file-row", { hasText: "Alpha.md" }).click();
  await panel.locator(".file-preview").waitFor();
  expect(await panel.locator(".file-preview").innerText()).toBe("# Alpha\n<b>not bold</b>");

  await panel.locator(".file-row", { hasText: "src" }).click();
  await panel.locator(".file-row", { hasText: ".. up" }).waitFor();
  expect(await rows(overlay)).toEqual([".. up", "· main.c"]);
  await panel.locator(".file-row", { hasText: "main.c" }).click();
  await panel.locator(".file-preview-path", { hasText: "src/main.c" }).waitFor();
  await overlay.screenshot("files-panel");

  // The opened file is what the chat sends with the next request.
  overlay.handle("send_chat_message", () => null);
  await overlay.page.locator(".chat-draft").fill("explain");
  await overlay.page.locator(".chat-draft").press("Enter");
  const text = (await overlay.waitForCall("send_chat_message")).args.text as string;
  expect(text).toContain(`- selectedPath: ${ROOT}/src/main.c\n`);
  expect(text).toContain("Selected file preview:\nint main(void) {\n  return 0;\n}\n\n\nUser request:\nexplain");

  await panel.locator(".file-row", { hasText: ".. up" }).click();
  await panel.locator(".file-row", { hasText: "Docs" }).waitFor();
  expect(await rows(overlay)).toEqual(["▸ Docs", "▸ src", "· alpha.c", "· Alpha.md", "· zeta.txt"]);
});

test("failures show as error lines and leave the listing usable; an unreadable file replaces the preview", async () => {
  const overlay = await openOverlay({ settings: withFiles, handlers: fileHandlers() });
  const panel = overlay.page.locator(".files-panel");
  await panel.locator(".file-row", { hasText: "Alpha.md" }).click();
  await panel.locator(".file-preview").waitFor();
  await panel.locator(".file-row", { hasText: "zeta.txt" }).click();
  await panel.locator(".file-error").waitFor();
  // In the preview's place, after the rows: the file's whole path, then why it cannot be shown.
  expect((await lines(overlay)).slice(-2)).toEqual([
    `${ROOT}/zeta.txt`,
    "Could not read file: This file is not text, so it cannot be shown here.",
  ]);
  expect(await panel.locator(".file-preview, .file-preview-path").count()).toBe(0);

  await panel.locator(".file-row", { hasText: "Docs" }).click();
  await panel.locator(".file-error", { hasText: "path outside approved scope" }).waitFor();
  expect(await rows(overlay)).toHaveLength(5);
});

test("without an approved folder the panel says so", async () => {
  // Every asker (the setup wizard's first frame and mission control ask too) waits for the answer.
  const root = heldAnswer<string>();
  const overlay = await openOverlay({ settings: withFiles, handlers: { ...fileHandlers(), get_fs_root: root.handler } });
  await overlay.waitForCall("get_fs_root");
  expect(await lines(overlay)).toEqual(["No workspace folder approved."]);
  root.release("");
  await overlay.page.locator(".file-error").nth(1).waitFor();
  expect(await lines(overlay)).toEqual([
    "No workspace folder approved.",
    "Set a workspace folder in Settings → Provider → Workspace folder before browsing files.",
  ]);
  expect(overlay.callsOf("list_directory")).toHaveLength(0);
});

test("a folder of 100,000 entries draws only the rows in view, each reached by scrolling and by keys", async () => {
  const overlay = await openLargeFolder(100_000);
  const panel = overlay.page.locator(".files-panel");
  await panel.locator(".file-row", { hasText: "file-000000.txt" }).waitFor();
  expect(await panel.locator(".file-row").count()).toBeLessThan(120);

  const body = panel.locator(".panel-body");
  await body.evaluate((el) => (el.scrollTop = el.scrollHeight));
  await panel.locator(".file-row", { hasText: "file-099999.txt" }).waitFor();
  expect(await panel.locator(".file-row").count()).toBeLessThan(120);

  const list = panel.getByRole("listbox");
  await list.focus();
  await overlay.page.keyboard.press("Home");
  await overlay.page.keyboard.press("ArrowDown");
  await overlay.page.keyboard.press("PageDown");
  const active = panel.locator('.file-row[aria-selected="true"]');
  const index = Number((await active.innerText()).match(/\d+/)![0]);
  expect(index).toBeGreaterThan(2);
  expect(
    await active.evaluate((el) => {
      const [row, view] = [el.getBoundingClientRect(), el.closest(".panel-body")!.getBoundingClientRect()];
      return row.top >= view.top && row.bottom <= view.bottom;
    }),
  ).toBe(true);
  await overlay.page.keyboard.press("Enter");
  await panel.locator(".file-preview", { hasText: `text of ${ROOT}/file-${String(index).padStart(6, "0")}.txt` }).waitFor();
  await overlay.page.keyboard.press("End");
  await overlay.page.keyboard.press("Enter");
  await panel.locator(".file-preview", { hasText: "file-099999.txt" }).waitFor();
});
