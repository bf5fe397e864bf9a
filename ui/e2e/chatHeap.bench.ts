// The chat's script heap in Chromium after a full garbage collection, at 100, 200, 400, 1,000
// and 2,000 messages: what the page keeps per message, told apart from what it has not
// collected yet (the real window's engine cannot be asked for a collection). Requests go out
// through the chat field as the user sends them, each answered by one partial response; the
// page answers `send_chat_message` itself. Run with `npm run bench`.
import { test } from "vitest";
import { loadAverage } from "./benchFigures";
import { openOverlay } from "./harness";

const STAGES = [100, 200, 400, 1000, 2000];

test("chat script heap per message, after a full collection", async () => {
  const overlay = await openOverlay({ handlers: { get_agent_status: () => ({ state: "running" }) } });
  await overlay.waitForListener("hermes://error");
  await overlay.page.evaluate(() => {
    const transport = (globalThis as any).__MESHLO__;
    const invoke = transport.invoke.bind(transport);
    let answered = 0;
    transport.invoke = (cmd: string, args: unknown) => {
      if (cmd !== "send_chat_message") return invoke(cmd, args);
      const content =
        `Answer ${++answered}: the workspace holds the project's sources, its tests and the notes kept beside them; ` +
        "nothing in it changed since the last request, and the next step is yours.";
      setTimeout(() => (globalThis as any).__meshloMock.emit("hermes://response-partial", { content }), 0);
      return Promise.resolve(null);
    };
  });
  const cdp = await overlay.page.context().newCDPSession(overlay.page);
  const heapKiB = async () => {
    await cdp.send("HeapProfiler.collectGarbage");
    return ((await cdp.send("Runtime.getHeapUsage")) as { usedSize: number }).usedSize / 1024;
  };
  // Sends `requests` requests, each once the answer before it is on screen.
  const chat = (requests: number) =>
    overlay.page.evaluate(async (requests) => {
      for (let i = 0; i < requests; i++) {
        const n = ((window as any).sent = ((window as any).sent ?? 0) + 1);
        const field = document.querySelector(".chat-panel .chat-draft") as HTMLTextAreaElement;
        field.value = "say " + JSON.stringify({ type: "response", content: `Answer ${n}` });
        field.dispatchEvent(new Event("input", { bubbles: true }));
        field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
        for (;;) {
          await new Promise((resolve) => requestAnimationFrame(resolve));
          const answers = document.querySelectorAll(".chat-panel .chat-message.assistant");
          if (answers[answers.length - 1]?.textContent?.startsWith(`Answer ${n}:`)) break;
        }
      }
    }, requests);
  const report = [`empty chat: ${(await heapKiB()).toFixed(0)} KiB`];
  let [messages, last] = [0, await heapKiB()];
  for (const stage of STAGES) {
    await chat((stage - messages) / 2);
    const heap = await heapKiB();
    report.push(
      `${stage} messages: ${heap.toFixed(0)} KiB, ${((heap - last) / (stage - messages)).toFixed(2)} KiB per message since the stage before`,
    );
    [messages, last] = [stage, heap];
  }
  console.log(`chat script heap after a full collection (${loadAverage()}):\n  ${report.join("\n  ")}`);
}, 600000);
