import { readFileSync } from "node:fs";
import { defineConfig } from "vitest/config";

// The maker's API base address: the native build passes its value; a build on its own
// takes the default that CMakeLists.txt declares, so both sides always agree.
function apiBase(): string {
  if (process.env.MESHLO_API_BASE) return process.env.MESHLO_API_BASE;
  const cmake = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
  const declared = /set\(MESHLO_API_BASE "([^"]+)"/.exec(cmake);
  if (!declared) throw new Error("CMakeLists.txt declares no MESHLO_API_BASE");
  return declared[1];
}

export default defineConfig({
  server: { host: "localhost", port: 1422, strictPort: true },
  build: { sourcemap: true },
  define: { "import.meta.env.VITE_MESHLO_API_BASE": JSON.stringify(apiBase()) },
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  test: { include: ["src/**/*.test.ts"], environment: "node" },
});
