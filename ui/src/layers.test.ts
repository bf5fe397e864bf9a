/// <reference types="node" />
// Import directions of the front end, one rule per folder: components/ never call the bridge
// (they import actions from state/), hooks/ never import components/, state/ never reaches up
// into components/ or hooks/, logic/ is pure (other logic, types, the bridge), and types/ holds
// types only. A folder with no rule is refused, and no module reaches itself through its imports.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, posix } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const SRC = dirname(fileURLToPath(import.meta.url));

interface Import {
  file: string;
  target: string;
  typeOnly: boolean;
  dynamic?: boolean;
}

interface Source {
  // Relative to src/, with forward slashes.
  file: string;
  text: string;
}

// What a source text imports and re-exports, imports for their side effects included.
function importSpecifiers(text: string): [spec: string, typeOnly: boolean][] {
  return [...text.matchAll(/^(?:import|export)\s+(type\s+)?(?:[^;]*?from\s+)?"([^"]+)"/gms)].map(([, type, spec]) => [spec, type !== undefined]);
}

// What a source text loads by `import("...")` while it runs.
function dynamicImportSpecifiers(text: string): string[] {
  return [...text.matchAll(/\bimport\(\s*"([^"]+)"\s*\)/g)].map(([, spec]) => spec);
}

// Every import of a source, static and dynamic, with targets relative to src/.
function importsOf({ file, text }: Source): Import[] {
  const resolve = (spec: string) => (spec.startsWith(".") ? posix.join(posix.dirname(file), spec) : spec);
  return [
    ...importSpecifiers(text).map(([spec, typeOnly]) => ({ file, target: resolve(spec), typeOnly })),
    ...dynamicImportSpecifiers(text).map((spec) => ({ file, target: resolve(spec), typeOnly: false, dynamic: true })),
  ];
}

function allowedFromComponents({ target }: Import): boolean {
  return target !== "bridge";
}

function allowedFromHooks({ target }: Import): boolean {
  return !target.startsWith("components/");
}

function allowedFromState({ target }: Import): boolean {
  return !target.startsWith("components/") && !target.startsWith("hooks/");
}

function allowedFromLogic({ target }: Import): boolean {
  return target.startsWith("logic/") || target.startsWith("types/") || target === "bridge";
}

function allowedFromTypes({ target, typeOnly }: Import): boolean {
  return typeOnly && target.startsWith("types/");
}

// Each folder's rule, as the failure names it.
const RULES: Record<string, [rule: string, allowed: (entry: Import) => boolean]> = {
  components: ["components never import the bridge", allowedFromComponents],
  hooks: ["hooks never import components", allowedFromHooks],
  state: ["state never imports components or hooks", allowedFromState],
  logic: ["logic imports only logic, types and the bridge", allowedFromLogic],
  types: ["types import nothing but types", allowedFromTypes],
};

// Every import that breaks the rule of its file's top folder, as "file -> target: rule", and
// every file in a folder that has no rule. Files directly in src/ (the entry, the bridge) have none.
function layerViolations(sources: Source[]): string[] {
  const unplaced = sources
    .filter(({ file }) => file.includes("/") && !(file.split("/")[0] in RULES))
    .map(({ file }) => `${file}: folder ${file.split("/")[0]}/ has no place in the rules`);
  return [
    ...unplaced,
    ...sources.flatMap(importsOf).flatMap((entry) => {
      const [rule, allowed] = RULES[entry.file.split("/")[0]] ?? [];
      return rule !== undefined && !allowed(entry) ? [`${entry.file} -> ${entry.target}: ${rule}`] : [];
    }),
  ];
}

const SOURCE_NAME = /\.[jt]sx?$/;

// The file an import's target names among the sources, if it is one of them.
function fileOf(target: string, files: Set<string>): string | undefined {
  return ["", ".ts", ".tsx", ".js", ".jsx", "/index.ts", "/index.tsx", "/index.js"].map((end) => target + end).find((name) => files.has(name));
}

// Every circle of imports among the sources, each as "a -> b -> a" from the file it was entered by.
function importCircles(sources: Source[]): string[] {
  const files = new Set(sources.map(({ file }) => file));
  const edges = new Map<string, string[]>(sources.map(({ file }) => [file, []]));
  for (const entry of sources.flatMap(importsOf)) {
    const to = fileOf(entry.target, files);
    if (to !== undefined) edges.get(entry.file)!.push(to);
  }
  const circles: string[] = [];
  const done = new Set<string>();
  const path: string[] = [];
  const visit = (file: string) => {
    const at = path.indexOf(file);
    if (at >= 0) return void circles.push([...path.slice(at), file].join(" -> "));
    if (done.has(file)) return;
    path.push(file);
    for (const next of edges.get(file)!) visit(next);
    path.pop();
    done.add(file);
  };
  for (const file of [...files].sort()) visit(file);
  return circles;
}

// The sources of src/ and all its subfolders, tests and declaration files left out.
function sourcesOfSrc(): Source[] {
  return readdirSync(SRC, { recursive: true, encoding: "utf8" })
    .filter((name) => SOURCE_NAME.test(name) && !/\.test\.[jt]sx?$/.test(name) && !name.endsWith(".d.ts"))
    .map((name) => ({ file: name.split("\\").join("/"), text: readFileSync(join(SRC, name), "utf8") }));
}

describe("import directions", () => {
  const sources = sourcesOfSrc();
  const inFolder = (folder: string) => sources.filter(({ file }) => file.startsWith(`${folder}/`));

  it.each(Object.keys(RULES))("%s/ imports only what it may", (folder) => {
    const mine = inFolder(folder);
    expect(mine.length).toBeGreaterThan(0);
    expect(layerViolations(mine)).toEqual([]);
  });

  it("has no folder outside the rules", () => {
    expect(layerViolations(sources.filter(({ file }) => !(file.split("/")[0] in RULES)))).toEqual([]);
  });

  it("holds no circle of imports", () => {
    expect(importCircles(sources)).toEqual([]);
  });

  it.each<[string, Source[], string[]]>([
    [
      "two state modules taking from each other",
      [
        { file: "state/a.ts", text: 'import { b } from "./b";' },
        { file: "state/b.ts", text: 'import type { A } from "./a";' },
      ],
      ["state/a.ts -> state/b.ts -> state/a.ts"],
    ],
    [
      "a longer round through a component and its folder's index",
      [
        { file: "components/A.tsx", text: 'import { B } from "./b/index";' },
        { file: "components/b/index.ts", text: 'export { C } from "../C";' },
        { file: "components/C.jsx", text: 'import { A } from "./A";' },
      ],
      ["components/A.tsx -> components/b/index.ts -> components/C.jsx -> components/A.tsx"],
    ],
    [
      "a chain without a way back",
      [
        { file: "state/a.ts", text: 'import { b } from "../logic/b";' },
        { file: "logic/b.ts", text: 'import type { C } from "../types/c";' },
        { file: "types/c.ts", text: "export type C = number;" },
      ],
      [],
    ],
  ])("finds the circle of %s", (_case, graph, circles) => {
    expect(importCircles(graph)).toEqual(circles);
  });

  it("reads .js and .jsx sources beside the TypeScript ones", () => {
    expect(["a.js", "b.jsx", "c.ts", "d.tsx", "e.css", "f.json"].filter((name) => SOURCE_NAME.test(name))).toEqual([
      "a.js",
      "b.jsx",
      "c.ts",
      "d.tsx",
    ]);
  });

  it("reads the subfolders and the imports of every folder", () => {
    for (const folder of ["components/settings", "components/setup", "components/forms"]) expect(inFolder(folder).length).toBeGreaterThan(0);
    for (const folder of ["components", "hooks", "state", "logic"]) expect(inFolder(folder).flatMap(importsOf).length).toBeGreaterThan(0);
  });

  it.each<[string, Source | Source[], string[]]>([
    [
      "a settings tab calling the bridge",
      { file: "components/settings/Tab.tsx", text: 'import { invoke } from "../../bridge";' },
      ["components/settings/Tab.tsx -> bridge: components never import the bridge"],
    ],
    [
      "a component taking a bridge type",
      { file: "components/Panel.tsx", text: 'import type { EventHandlers } from "../bridge";' },
      ["components/Panel.tsx -> bridge: components never import the bridge"],
    ],
    [
      "a component loading the bridge while it runs",
      { file: "components/forms/Field.tsx", text: 'const bridge = await import("../../bridge");' },
      ["components/forms/Field.tsx -> bridge: components never import the bridge"],
    ],
    [
      "a hook drawing a component",
      { file: "hooks/useThing.ts", text: 'import { Panel } from "../components/Panel";' },
      ["hooks/useThing.ts -> components/Panel: hooks never import components"],
    ],
    [
      "a hook loading a component while it runs",
      { file: "hooks/useThing.ts", text: 'void import("../components/setup/DoneStep");' },
      ["hooks/useThing.ts -> components/setup/DoneStep: hooks never import components"],
    ],
    [
      "state reaching into a hook and a component",
      { file: "state/thing.ts", text: 'import { useHermes } from "../hooks/useHermes";\nimport type { A } from "../components/A";' },
      [
        "state/thing.ts -> hooks/useHermes: state never imports components or hooks",
        "state/thing.ts -> components/A: state never imports components or hooks",
      ],
    ],
    [
      "logic taking a signal",
      { file: "logic/thing.ts", text: 'import { settings } from "../state/settings";\nimport { signal } from "@preact/signals";' },
      [
        "logic/thing.ts -> state/settings: logic imports only logic, types and the bridge",
        "logic/thing.ts -> @preact/signals: logic imports only logic, types and the bridge",
      ],
    ],
    [
      "a record type taking a state type and a logic function",
      { file: "types/thing.ts", text: 'import type { Settings } from "../state/settings";\nimport { asText } from "../logic/text";' },
      ["types/thing.ts -> state/settings: types import nothing but types", "types/thing.ts -> logic/text: types import nothing but types"],
    ],
    [
      "logic taking a record type from state",
      { file: "logic/thing.ts", text: 'import type { Settings } from "../state/settings";' },
      ["logic/thing.ts -> state/settings: logic imports only logic, types and the bridge"],
    ],
    [
      "a folder with no place in the rules, in TypeScript and in plain script",
      [
        { file: "widgets/Bad.tsx", text: 'import { invoke } from "../bridge";' },
        { file: "widgets/old.js", text: "" },
      ],
      ["widgets/Bad.tsx: folder widgets/ has no place in the rules", "widgets/old.js: folder widgets/ has no place in the rules"],
    ],
    [
      "a plain script component calling the bridge",
      { file: "components/Old.jsx", text: 'import { invoke } from "../bridge";' },
      ["components/Old.jsx -> bridge: components never import the bridge"],
    ],
    [
      "each folder importing what it may",
      {
        file: "components/setup/Step.tsx",
        text: 'import { startAgent } from "../../state/agent";\nimport { useHotkeys } from "../../hooks/useHotkeys";\nimport type { AgentStatus } from "../../types/agent";',
      },
      [],
    ],
  ])("%s is found", (_case, source, violations) => {
    expect(layerViolations([source].flat())).toEqual(violations);
  });

  it("lets pass what the rules allow: a hook on the bridge, logic taking types, a type taking a type, the page's entry", () => {
    expect(
      layerViolations([
        { file: "hooks/useX.ts", text: 'import { listen } from "../bridge";\nimport { settings } from "../state/settings";' },
        { file: "logic/x.ts", text: 'import type { Settings } from "../types/settings";\nimport { invoke } from "../bridge";' },
        { file: "types/x.ts", text: 'import type { AgentState } from "./agent";' },
        { file: "App.tsx", text: 'import { invoke } from "./bridge";' },
      ]),
    ).toEqual([]);
  });

  it("only the terminal panel imports the terminal widget, and nothing imports the panel but by a dynamic import", () => {
    const imports = sources.flatMap(importsOf);
    const importers = imports
      .filter(
        ({ target, typeOnly, dynamic }) => !typeOnly && !dynamic && (target === "components/TerminalPanel" || target.startsWith("@xterm/")),
      )
      .map(({ file }) => file);
    expect([...new Set(importers)]).toEqual(["components/TerminalPanel.tsx"]);
    expect(imports.filter(({ target, dynamic }) => dynamic && target === "components/TerminalPanel").map(({ file }) => file)).toEqual([
      "components/LazyTerminalPanel.tsx",
    ]);
  });

  it.each<[string, [string, boolean][]]>([
    ['import { a } from "./x";', [["./x", false]]],
    ['import type { A } from "../state/agent";', [["../state/agent", true]]],
    [
      'import "../state/agent";\nimport "./panel.css";',
      [
        ["../state/agent", false],
        ["./panel.css", false],
      ],
    ],
    ['import {\n  a,\n  b,\n} from "./many";', [["./many", false]]],
    ['export { b } from "./y";\nexport const name = "not/an/import";', [["./y", false]]],
  ])("reads the imports of %j", (text, specifiers) => {
    expect(importSpecifiers(text)).toEqual(specifiers);
  });

  it.each<[string, string[]]>([
    ['import("./TerminalPanel").then(show);', ["./TerminalPanel"]],
    ['const { a } = await import(\n  "../state/agent"\n);', ["../state/agent"]],
    ['const url = import.meta.env.BASE;\nreimport("./x");', []],
  ])("reads the dynamic imports of %j", (text, specifiers) => {
    expect(dynamicImportSpecifiers(text)).toEqual(specifiers);
  });

  it("resolves targets from the file's own folder, subfolders included", () => {
    expect(
      importsOf({ file: "components/settings/Tab.tsx", text: 'import type { A } from "../../state/mission";\nimport "./tab.css";' }),
    ).toEqual([
      { file: "components/settings/Tab.tsx", target: "state/mission", typeOnly: true },
      { file: "components/settings/Tab.tsx", target: "components/settings/tab.css", typeOnly: false },
    ]);
  });

  it.each<[Import, boolean, boolean]>([
    [{ file: "logic/a.ts", target: "state/agent", typeOnly: true }, false, true],
    [{ file: "logic/a.ts", target: "state/agent", typeOnly: false }, false, true],
    [{ file: "logic/a.ts", target: "hooks/useHermes", typeOnly: true }, false, false],
    [{ file: "logic/a.ts", target: "preact", typeOnly: false }, false, true],
    [{ file: "state/a.ts", target: "components/Panel", typeOnly: true }, false, false],
  ])("the rules judge %j: logic %s, state %s", (entry, fromLogic, fromState) => {
    expect([allowedFromLogic(entry), allowedFromState(entry)]).toEqual([fromLogic, fromState]);
  });
});
