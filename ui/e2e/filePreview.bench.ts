// The file panel's preview in Chromium: the time from the click on a file until its preview
// is painted, for a small file and for an 8 MiB one, over a few rounds each. The page answers
// the read itself. Run with `npm run bench`.
import { expect, test } from "vitest";
import { openOverlay } from "./harness";

const ROUNDS = 5;
const ROOT = "/home/ada/rocket";
const SIZES: [string, string][] = [
  ["small (2 KiB)", "0123456789abcde\n".repeat(128)],
  ["large (8 MiB)", "0123456789abcde\n".repeat(512 * 1024)],
];

async function round(text: string): Promise<number> {
  const overlay = await openOverlay({
    settings: { panelsFiles: { visible: true, side: "right", width: 300 } },
    handlers: {
      get_fs_root: () => ROOT,
      list_directory: () => [{ name: "file.txt", path: `${ROOT}/file.txt`, isDir: false, size: text.length }],
    },
  });
  // The page answers the read itself, so the time is the page's own and not the test bridge's.
  await overlay.page.evaluate((body) => {
    const transport = (globalThis as any).__MESHLO__;
    const invoke = transport.invoke.bind(transport);
    transport.invoke = (cmd: string, args: unknown) => (cmd === "read_text_file" ? Promise.resolve(body) : invoke(cmd, args));
  }, text);
  const row = overlay.page.locator(".file-row", { hasText: "file.txt" });
  await row.waitFor();
  const ms = await row.evaluate(
    (element) =>
      new Promise<number>((resolve) => {
        const start = performance.now();
        const painted = () => {
          if (!document.querySelector(".file-preview")) return requestAnimationFrame(painted);
          requestAnimationFrame(() => resolve(performance.now() - start));
        };
        (element as HTMLElement).click();
        requestAnimationFrame(painted);
      }),
  );
  expect(await overlay.page.locator(".file-preview").count()).toBe(1);
  await overlay.page.context().close();
  return ms;
}

test("file preview, small and 8 MiB", async () => {
  const report = [];
  for (const [name, text] of SIZES) {
    const times = [];
    for (let i = 0; i < ROUNDS; i++) times.push(await round(text));
    times.sort((a, b) => a - b);
    report.push(`  ${name}: ${times.map((t) => t.toFixed(0)).join(", ")} ms; median ${times[ROUNDS >> 1].toFixed(0)}`);
  }
  console.log(`file preview, click to painted, ${ROUNDS} rounds:\n${report.join("\n")}`);
}, 300000);
