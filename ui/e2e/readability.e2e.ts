// The desktop must not read through the panels: the same panel pixel over a white and over a
// black desktop may differ by at most 1.25:1 in contrast, while the overlay between the
// panels stays fully transparent. Measured on the page's own screenshots.
import { expect, test } from "vitest";
import { openOverlay, type Overlay } from "./harness";
import { handlers as everything } from "./layoutCases";

const viewport = { width: 1920, height: 1080 };
const allPanels = {
  panelsChat: { visible: true, side: "left" as const, width: 420 },
  panelsTerminal: { visible: true, side: "bottom" as const, height: 300 },
  panelsFiles: { visible: true, side: "right" as const, width: 300 },
};

// A point inside each box where only its fill is drawn: just inside its left edge, halfway down.
const BOXES = [".chat-panel", ".mission-control", ".files-panel", ".terminal-panel .panel-header", ".chat-message.tool", ".chat-message.error"];

async function shotOver(overlay: Overlay, colour: string): Promise<string> {
  await overlay.page.addStyleTag({ content: `html { background: ${colour} !important; }` });
  return (await overlay.page.screenshot()).toString("base64");
}

// The RGB of each point in a screenshot, read through a canvas of the page.
async function pixels(overlay: Overlay, png: string, points: [number, number][]): Promise<number[][]> {
  return overlay.page.evaluate(
    async ([data, at]) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext("2d")!;
      context.drawImage(image, 0, 0);
      return (at as [number, number][]).map(([x, y]) => [...context.getImageData(x, y, 1, 1).data.slice(0, 3)]);
    },
    [png, points] as const,
  );
}

function luminance([r, g, b]: number[]): number {
  const linear = (v: number) => ((v /= 255) <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}
const contrast = (a: number[], b: number[]) => {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
};

test("panels and entries let the desktop through at no more than 1.25:1; between them it shows as it is", async () => {
  const overlay = await openOverlay({ viewport, settings: allPanels, handlers: { ...everything, read_text_file: () => "# Shop\n" } });
  await overlay.page.locator(".mission-control").waitFor();
  await overlay.waitForListener("hermes://error");
  await overlay.emit("hermes://tool-start", { name: "read_file", arguments: { path: "README.md" } });
  await overlay.emit("hermes://error", { message: "hermes exited (code=Some(1))" });
  await overlay.page.locator(".chat-message.error").waitFor();

  const points = await overlay.page.evaluate((selectors) => {
    const inside = selectors.map((selector) => {
      const box = document.querySelector(selector)!.getBoundingClientRect();
      return [Math.round(box.left + 4), Math.round(box.top + box.height / 2)] as [number, number];
    });
    // Between the chat panel and mission control, level with mission control's head.
    const chat = document.querySelector(".chat-panel")!.getBoundingClientRect();
    const centre = document.querySelector(".mission-control")!.getBoundingClientRect();
    const between: [number, number] = [Math.round((chat.right + centre.left) / 2), Math.round(centre.top + 20)];
    return { inside, between, gap: centre.left - chat.right };
  }, BOXES);
  expect(points.gap).toBeGreaterThan(4);

  const all = [...points.inside, points.between];
  const white = await pixels(overlay, await shotOver(overlay, "#ffffff"), all);
  const black = await pixels(overlay, await shotOver(overlay, "#000000"), all);
  const ratios = Object.fromEntries(BOXES.map((selector, index) => [selector, Number(contrast(white[index], black[index]).toFixed(3))]));
  console.log("desktop show-through, white against black:", JSON.stringify(ratios));
  for (const [selector, ratio] of Object.entries(ratios)) expect(ratio, `${selector}: ${JSON.stringify(ratios)}`).toBeLessThanOrEqual(1.25);
  expect([white.at(-1), black.at(-1)]).toEqual([
    [255, 255, 255],
    [0, 0, 0],
  ]);
});

test("the file list's active row is marked at 3:1 or more against the list, and named as the active option", async () => {
  const overlay = await openOverlay({ viewport, settings: allPanels, handlers: everything });
  const row = overlay.page.locator(".files-panel .file-row.active");
  await row.waitFor();
  const box = (await row.boundingBox())!;
  const y = Math.round(box.y + box.height / 2);
  // The indicator at the row's left edge, and the list beside the row.
  const [mark, list] = await pixels(overlay, await shotOver(overlay, "#ffffff"), [
    [Math.round(box.x + 1), y],
    [Math.round(box.x - 3), y],
  ]);
  expect(contrast(mark, list)).toBeGreaterThanOrEqual(3);
  const rows = overlay.page.locator(".files-panel .file-rows");
  expect(await rows.getAttribute("aria-activedescendant")).toBe(await row.getAttribute("id"));
});
