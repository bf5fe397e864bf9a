// The file panel on a folder of 10,000 entries and on one of 100,000, in turn round by round,
// in Chromium: the time from the listing asked for until its first rows are painted and the
// page is idle again (the sort and the render of the rows in view), and the paired ratios.
// Run with `npm run bench`.
import { expect, test } from "vitest";
import { list, loadAverage, median, pairedRatios } from "./benchFigures";
import { openLargeFolder } from "./filesFixtures";

const ROUNDS = 5;

async function settle(count: number): Promise<number> {
  const overlay = await openLargeFolder(count);
  const ms = await overlay.page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const painted = () => {
          if (!document.querySelector(".file-row")) return requestAnimationFrame(painted);
          // The frame after the one that holds the rows has painted them.
          requestAnimationFrame(() => resolve(performance.now() - (globalThis as any).__MESHLO__.listedAt));
        };
        requestAnimationFrame(painted);
      }),
  );
  expect(await overlay.page.locator(".file-row").first().innerText()).toBe("· file-000000.txt");
  await overlay.page.context().close();
  return ms;
}

test("file panel, 10,000 and 100,000 entries", async () => {
  const load = loadAverage();
  const small: number[] = [];
  const large: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    small.push(await settle(10_000));
    large.push(await settle(100_000));
  }
  console.log(
    `file panel, listing asked to rows painted, ${ROUNDS} rounds in turn (${load} before, ${loadAverage()} after):\n` +
      `  10,000 entries (ms):  ${list(small)}; median ${median(small).toFixed(0)}\n` +
      `  100,000 entries (ms): ${list(large)}; median ${median(large).toFixed(0)}\n` +
      `  ratio, round by round: ${pairedRatios(large, small)} (aim <= 12x)`,
  );
}, 600000);
