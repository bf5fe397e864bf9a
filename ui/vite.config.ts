import { readFileSync } from "node:fs";
import { defineConfig } from "vitest/config";

// Build settings the page needs (the maker's API base address, the agent project's
// documentation site): the native build passes their values; a build on its own takes the
// defaults that CMakeLists.txt declares, so both sides always agree.
function buildSetting(name: string): string {
  if (process.env[name]) return process.env[name];
  const cmake = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
  const declared = new RegExp(`set\\(${name} "([^"]+)"`).exec(cmake);
  if (!declared) throw new Error(`CMakeLists.txt declares no ${name}`);
  return declared[1];
}

export default defineConfig({
  server: { host: "localhost", port: 1422, strictPort: true },
  build: { sourcemap: true },
  define: {
    "import.meta.env.VITE_MESHLO_API_BASE": JSON.stringify(buildSetting("MESHLO_API_BASE")),
    "import.meta.env.VITE_MESHLO_DOCS_BASE": JSON.stringify(buildSetting("MESHLO_DOCS_BASE")),
  },
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  test: { include: ["src/**/*.test.ts"], environment: "node" },
});
