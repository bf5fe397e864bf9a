import { describe, expect, test } from "vitest";
import { openOverlay } from "./harness";
import { caseTable, essentialsShown, expectedChecks, findHiddenEssentials, findUnreachable, handlers, settledScript } from "./layoutCases";

describe("every control can be reached", () => {
  test.each(caseTable)("%s", async (name, viewport, settings) => {
    const overlay = await openOverlay({ viewport, settings, handlers });
    await overlay.page.waitForFunction(settledScript(settings));
    await overlay.screenshot(`layout-${name.replace(" ", "-")}`);

    // Mission control's title, next step and tile values show without scrolling it (before
    // the controls below are scrolled to).
    if (essentialsShown(name)) expect(await overlay.page.evaluate<string[]>(`(${findHiddenEssentials})()`)).toEqual([]);
    const { checked, faults } = await overlay.page.evaluate<{ checked: string[]; faults: string[] }>(`(${findUnreachable})()`);
    expect(faults).toEqual([]);
    // The boxes the layout shows were all looked at, down to their last controls.
    expect(checked).toEqual(expect.arrayContaining(expectedChecks(settings)));

    // Below mission control, the sync panel lines up with it.
    const [mission, sync] = await Promise.all([".mission-control", ".project-sync-panel"].map((box) => overlay.page.locator(box).boundingBox()));
    if (sync!.y >= mission!.y + mission!.height) expect({ x: sync!.x, width: sync!.width }).toEqual({ x: mission!.x, width: mission!.width });
  });
});

describe("mission control's texts wrap where the room allows", () => {
  // Short but wide, each tile's detail shows whole; narrow but tall, the summary too.
  test.each<[string, string[]]>([
    ["1280x720 chat-terminal", [".status-tile-detail"]],
    ["1280x720 all-bottom", [".status-tile-detail"]],
    ["1280x720 chat-right-terminal-left", [".status-tile-detail", ".mission-summary"]],
  ])("%s", async (name, selectors) => {
    const [, viewport, settings] = caseTable.find(([caseName]) => caseName === name)!;
    const overlay = await openOverlay({ viewport, settings, handlers });
    await overlay.page.waitForFunction(settledScript(settings));
    const cut = await overlay.page.evaluate(
      (texts) =>
        [...document.querySelectorAll<HTMLElement>(texts.join(", "))].filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.innerText),
      selectors,
    );
    expect(cut).toEqual([]);
  });
});
