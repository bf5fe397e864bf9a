import { defineConfig } from "vitest/config";

export default defineConfig({
  server: { host: "localhost", port: 1422, strictPort: true },
  build: { sourcemap: true },
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  test: { include: ["src/**/*.test.ts"], environment: "node" },
});
