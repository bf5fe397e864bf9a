// Chat streaming in Chromium: an answer of 1 MB in 20,000 partial responses against one of
// 0.1 MB in 2,000, each response delivered as a task of its own as fast as the page takes
// them (the native bridge delivers every event in its own task too), the two sizes in turn
// round by round. Reports the time until the whole answer is on screen, the paired ratios
// (linear growth is 10x) and the longest main-thread task. Run with `npm run bench`.
import { expect, test } from "vitest";
import { list, loadAverage, median, pairedRatios } from "./benchFigures";
import { openOverlay } from "./harness";

const ROUNDS = 5;
const PIECE = "abcdefghij klmnopqrstuvwxyz 0123456789 abcdefghi\n";
const END = "<end of answer>";

type Round = { totalMs: number; longestTaskMs: number };

async function round(events: number): Promise<Round> {
  const overlay = await openOverlay();
  await overlay.waitForListener("hermes://error");
  // The first frames of a new page are slow (fonts, layers): start once frames come steadily.
  await overlay.page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        let last = performance.now();
        let steady = 0;
        const frame = () => {
          const now = performance.now();
          steady = now - last < 40 ? steady + 1 : 0;
          last = now;
          if (steady < 10) requestAnimationFrame(frame);
          else resolve();
        };
        requestAnimationFrame(frame);
      }),
  );
  const result = await overlay.page.evaluate(
    ([events, piece, end]) =>
      new Promise<Round>((resolve) => {
        // The long-task observer reports every task over 50 ms.
        let longestTaskMs = 0;
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) longestTaskMs = Math.max(longestTaskMs, entry.duration);
        }).observe({ type: "longtask" });
        const mock = (globalThis as any).__meshloMock;
        const channel = new MessageChannel();
        const total = events * piece.length + end.length;
        let sent = 0;
        const start = performance.now();
        // On screen: the block ends with the last piece and holds (or names) the whole length.
        const whole = (block: Element) =>
          block.textContent!.length === total ||
          !!block.querySelector(".chat-cut")?.textContent?.includes(` of ${total.toLocaleString("en-US")} `);
        const onScreen = () => {
          const block = document.querySelector(".chat-message.assistant");
          if (!block?.lastChild?.textContent?.endsWith(end) || !whole(block)) return requestAnimationFrame(onScreen);
          // The frame after the one that holds the whole text has painted it.
          requestAnimationFrame(() => {
            const totalMs = performance.now() - start;
            setTimeout(() => resolve({ totalMs, longestTaskMs }), 200);
          });
        };
        channel.port1.onmessage = () => {
          mock.emit("hermes://response-partial", { content: sent < events ? piece : end });
          if (++sent <= events) channel.port2.postMessage(null);
          else requestAnimationFrame(onScreen);
        };
        channel.port2.postMessage(null);
      }),
    [events, PIECE, END] as const,
  );
  expect(await overlay.page.locator(".chat-message.assistant").count()).toBe(1);
  await overlay.page.context().close();
  return result;
}

test("streaming 1 MB in 20,000 partial responses against 0.1 MB in 2,000", async () => {
  const load = loadAverage();
  const large: Round[] = [];
  const small: Round[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    large.push(await round(20_000));
    small.push(await round(2_000));
    const [a, b] = [large[i], small[i]];
    console.log(
      `round ${i + 1}: ${a.totalMs.toFixed(0)} ms against ${b.totalMs.toFixed(0)} ms (${(a.totalMs / b.totalMs).toFixed(2)}x), longest tasks ${a.longestTaskMs.toFixed(0)} and ${b.longestTaskMs.toFixed(0)} ms`,
    );
  }
  const totals = (rounds: Round[]) => rounds.map((r) => r.totalMs);
  const tasks = [...large, ...small].map((r) => r.longestTaskMs);
  console.log(
    `chat streaming, pieces of ${PIECE.length} characters, ${ROUNDS} rounds in turn (${load} before, ${loadAverage()} after):\n` +
      `  1 MB, 20,000 pieces (ms):  ${list(totals(large))}; median ${median(totals(large)).toFixed(0)}\n` +
      `  0.1 MB, 2,000 pieces (ms): ${list(totals(small))}; median ${median(totals(small)).toFixed(0)}\n` +
      `  ratio, round by round: ${pairedRatios(totals(large), totals(small))} (aim <= 15x; linear is 10x)\n` +
      `  longest task (ms, 0 = none over 50): ${list(tasks)} (aim: none over 250)`,
  );
}, 900000);
