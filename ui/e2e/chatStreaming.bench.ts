// Chat streaming in Chromium: 2,000 partial responses of 20 characters, each delivered as a
// task of its own as fast as the page can take them (the native bridge delivers every event
// in its own task too). Reports, over a few rounds, the time until the whole answer is on
// screen and the longest main-thread task. Run with `npm run bench`.
import { expect, test } from "vitest";
import { openOverlay } from "./harness";

const EVENTS = 2000;
const ROUNDS = 5;
const PIECE = "abcdefghij klmnopqr\n";

async function round() {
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
    ([events, piece]) =>
      new Promise<{ totalMs: number; longestTaskMs: number }>((resolve) => {
        // The long-task observer reports every task over 50 ms.
        let longestTaskMs = 0;
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) longestTaskMs = Math.max(longestTaskMs, entry.duration);
        }).observe({ type: "longtask" });
        const mock = (globalThis as any).__meshloMock;
        const channel = new MessageChannel();
        const expected = events * piece.length;
        let sent = 0;
        const start = performance.now();
        const onScreen = () => {
          const shown = document.querySelector(".chat-message.assistant")?.textContent?.length ?? 0;
          if (shown < expected) return requestAnimationFrame(onScreen);
          // The frame after the one that holds the whole text has painted it.
          requestAnimationFrame(() => {
            const totalMs = performance.now() - start;
            setTimeout(() => resolve({ totalMs, longestTaskMs }), 200);
          });
        };
        channel.port1.onmessage = () => {
          mock.emit("hermes://response-partial", { content: piece });
          if (++sent < events) channel.port2.postMessage(null);
          else requestAnimationFrame(onScreen);
        };
        channel.port2.postMessage(null);
      }),
    [EVENTS, PIECE] as const,
  );
  expect(await overlay.page.locator(".chat-message.assistant").count()).toBe(1);
  await overlay.page.context().close();
  return result;
}

test("streaming 2,000 partial responses", async () => {
  const rounds = [];
  for (let i = 0; i < ROUNDS; i++) rounds.push(await round());
  const sorted = (values: number[]) => [...values].sort((a, b) => a - b);
  const totals = sorted(rounds.map((r) => r.totalMs));
  const tasks = sorted(rounds.map((r) => r.longestTaskMs));
  const ms = (values: number[]) => values.map((v) => v.toFixed(0)).join(", ");
  console.log(
    `chat streaming, ${EVENTS} events of ${PIECE.length} characters, ${ROUNDS} rounds:\n` +
      `  time until on screen (ms): ${ms(totals)}; median ${totals[ROUNDS >> 1].toFixed(0)}\n` +
      `  longest task (ms, 0 = none over 50): ${ms(tasks)}`,
  );
}, 300000);
