// The file panel's preview in Chromium: the time from the click on a file until its preview
// is painted, for a small file and for an 8 MiB one in turn, round by round, with the paired
// ratios. The page answers the read itself, so this is the page's own share; the whole call
// through the real bridge in the real window is build/bench/file_preview_bench. Run with
// `npm run bench`.
import { expect, test } from "vitest";
import { list, loadAverage, median, pairedRatios } from "./benchFigures";
import { openOverlay } from "./harness";
import { textPreview } from "./textPreview";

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
    transport.invoke = (cmd: string, args: unknown) => (cmd === "read_text_preview" ? Promise.resolve(body) : invoke(cmd, args));
  }, textPreview(text));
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
  const times: number[][] = SIZES.map(() => []);
  for (let i = 0; i < ROUNDS; i++) for (const [index, [, text]] of SIZES.entries()) times[index].push(await round(text));
  const report = SIZES.map(([name], index) => `  ${name}: ${list(times[index])} ms; median ${median(times[index]).toFixed(0)}`);
  console.log(
    `file preview, click to painted, ${ROUNDS} rounds (${loadAverage()}):\n${report.join("\n")}\n` +
      `  8 MiB / 2 KiB: ${pairedRatios(times[1], times[0])}`,
  );
}, 300000);
