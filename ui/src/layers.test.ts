/// <reference types="node" />
// Import directions of the front end, one rule per folder: components/ never call the bridge
// (they import actions from state/), hooks/ never import components/, state/ never reaches up
// into components/ or hooks/, logic/ is pure (other logic, types, the bridge, types of state/),
// and types/ holds types only.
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

function allowedFromLogic({ target, typeOnly }: Import): boolean {
  return target.startsWith("logic/") || target.startsWith("types/") || target === "bridge" || (typeOnly && target.startsWith("state/"));
}

function allowedFromTypes({ target, typeOnly }: Import): boolean {
  return typeOnly && target.startsWith("types/");
}

// Each folder's rule, as the failure names it.
const RULES: Record<string, [rule: string, allowed: (entry: Import) => boolean]> = {
  components: ["components never import the bridge", allowedFromComponents],
  hooks: ["hooks never import components", allowedFromHooks],
  state: ["state never imports components or hooks", allowedFromState],
  logic: ["logic imports only logic, types, the bridge and types of state", allowedFromLogic],
  types: ["types import nothing but types", allowedFromTypes],
};

// Every import that breaks the rule of its file's top folder, as "file -> target: rule".
function layerViolations(sources: Source[]): string[] {
  return sources.flatMap(importsOf).flatMap((entry) => {
    const [rule, allowed] = RULES[entry.file.split("/")[0]] ?? [];
    return rule !== undefined && !allowed(entry) ? [`${entry.file} -> ${entry.target}: ${rule}`] : [];
  });
}

// The sources of src/ and all its subfolders, tests left out.
function sourcesOfSrc(): Source[] {
  return readdirSync(SRC, { recursive: true, encoding: "utf8" })
    .filter((name) => /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name))
    .map((name) => ({ file: name, text: readFileSync(join(SRC, name), "utf8") }));
}

describe("import directions", () => {
  const sources = sourcesOfSrc();
  const inFolder = (folder: string) => sources.filter(({ file }) => file.startsWith(`${folder}/`));

  it.each(Object.keys(RULES))("%s/ imports only what it may", (folder) => {
    const mine = inFolder(folder);
    expect(mine.length).toBeGreaterThan(0);
    expect(layerViolations(mine)).toEqual([]);
  });

  it("reads the subfolders and the imports of every folder", () => {
    for (const folder of ["components/settings", "components/setup", "components/forms"]) expect(inFolder(folder).length).toBeGreaterThan(0);
    for (const folder of ["components", "hooks", "state", "logic"]) expect(inFolder(folder).flatMap(importsOf).length).toBeGreaterThan(0);
  });

  it.each<[string, Source, string[]]>([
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
        "logic/thing.ts -> state/settings: logic imports only logic, types, the bridge and types of state",
        "logic/thing.ts -> @preact/signals: logic imports only logic, types, the bridge and types of state",
      ],
    ],
    [
      "a record type taking a state type and a logic function",
      { file: "types/thing.ts", text: 'import type { Settings } from "../state/settings";\nimport { asText } from "../logic/text";' },
      ["types/thing.ts -> state/settings: types import nothing but types", "types/thing.ts -> logic/text: types import nothing but types"],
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
    expect(layerViolations([source])).toEqual(violations);
  });

  it("lets pass what the rules allow: a hook on the bridge, logic taking types, a type taking a type, the page's entry", () => {
    expect(
      layerViolations([
        { file: "hooks/useX.ts", text: 'import { listen } from "../bridge";\nimport { settings } from "../state/settings";' },
        { file: "logic/x.ts", text: 'import type { Settings } from "../state/settings";\nimport type { AgentStatus } from "../types/agent";' },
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
    [{ file: "logic/a.ts", target: "state/agent", typeOnly: true }, true, true],
    [{ file: "logic/a.ts", target: "state/agent", typeOnly: false }, false, true],
    [{ file: "logic/a.ts", target: "hooks/useHermes", typeOnly: true }, false, false],
    [{ file: "logic/a.ts", target: "preact", typeOnly: false }, false, true],
    [{ file: "state/a.ts", target: "components/Panel", typeOnly: true }, false, false],
  ])("the rules judge %j: logic %s, state %s", (entry, fromLogic, fromState) => {
    expect([allowedFromLogic(entry), allowedFromState(entry)]).toEqual([fromLogic, fromState]);
  });
});
