/// <reference types="node" />
// Import directions of the front end: logic/ is pure (other logic, types of state/, and the
// bridge), and state/ never reaches up into components/ or hooks/.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const SRC = dirname(fileURLToPath(import.meta.url));

interface Import {
  file: string;
  target: string;
  typeOnly: boolean;
}

// What a source text imports and re-exports, imports for their side effects included.
function importSpecifiers(text: string): [spec: string, typeOnly: boolean][] {
  return [...text.matchAll(/^(?:import|export)\s+(type\s+)?(?:[^;]*?from\s+)?"([^"]+)"/gms)].map(([, type, spec]) => [
    spec,
    type !== undefined,
  ]);
}

// Every import and re-export of the sources in a folder (tests left out), targets relative to src/.
function importsOf(folder: string): Import[] {
  const dir = join(SRC, folder);
  return readdirSync(dir)
    .filter((name) => /\.tsx?$/.test(name) && !name.endsWith(".test.ts"))
    .flatMap((name) =>
      importSpecifiers(readFileSync(join(dir, name), "utf8")).map(([spec, typeOnly]) => ({
        file: `${folder}/${name}`,
        target: spec.startsWith(".") ? relative(SRC, resolve(dir, spec)) : spec,
        typeOnly,
      })),
    );
}

function allowedFromLogic({ target, typeOnly }: Import): boolean {
  return (
    target.startsWith("logic/") || target.startsWith("types/") || target === "bridge" || (typeOnly && target.startsWith("state/"))
  );
}

function allowedFromState({ target }: Import): boolean {
  return !target.startsWith("components/") && !target.startsWith("hooks/");
}

describe("import directions", () => {
  it.each([
    ["logic", allowedFromLogic],
    ["state", allowedFromState],
  ] as const)("%s/ imports only what it may", (folder, allowed) => {
    const imports = importsOf(folder);
    expect(imports.length).toBeGreaterThan(0);
    expect(imports.filter((entry) => !allowed(entry))).toEqual([]);
  });

  it("only the terminal panel imports the terminal widget, and nothing imports the panel but by a dynamic import", () => {
    const importers = ["components", "hooks", "state", "logic"]
      .flatMap(importsOf)
      .filter(({ target, typeOnly }) => !typeOnly && (target === "components/TerminalPanel" || target.startsWith("@xterm/")))
      .map(({ file }) => file);
    expect([...new Set(importers)]).toEqual(["components/TerminalPanel.tsx"]);
  });

  it.each<[string, [string, boolean][]]>([
    ['import { a } from "./x";', [["./x", false]]],
    ['import type { A } from "../state/agent";', [["../state/agent", true]]],
    ['import "../state/agent";\nimport "./panel.css";', [["../state/agent", false], ["./panel.css", false]]],
    ['import {\n  a,\n  b,\n} from "./many";', [["./many", false]]],
    ['export { b } from "./y";\nexport const name = "not/an/import";', [["./y", false]]],
  ])("reads the imports of %j", (text, specifiers) => {
    expect(importSpecifiers(text)).toEqual(specifiers);
  });

  it.each<[Import, boolean, boolean]>([
    [{ file: "logic/a.ts", target: "state/agent", typeOnly: true }, true, true],
    [{ file: "logic/a.ts", target: "state/agent", typeOnly: false }, false, true],
    [{ file: "logic/a.ts", target: "hooks/useHermes", typeOnly: true }, false, false],
    [{ file: "logic/a.ts", target: "preact", typeOnly: false }, false, true],
    [{ file: "state/a.ts", target: "components/Panel", typeOnly: true }, false, false],
  ])("the rules judge %j: logic %s, state %s", (entry, fromLogic, fromState) => {
    expect([allowedFromLogic(entry), allowedFromState(entry)]).toEqual([fromLogic, fromState]);
  });
});
