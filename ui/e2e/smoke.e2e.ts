import { expect, test } from "vitest";
import { openOverlay } from "./harness";

test("the shipped page loads its settings and shows the chat panel", async () => {
  const overlay = await openOverlay();
  await overlay.page.locator(".panel.chat-panel").waitFor();
  expect(overlay.callsOf("get_settings")).toHaveLength(1);
  await overlay.screenshot("smoke");
});
