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
  });
});
