import { defineConfig } from "vitest/config";
import base from "./vite.config.ts";

// Component tests (and, with MESHLO_UI_BENCH set, the benchmarks): the built bundle in
// Chromium with a mock of the native bridge.
export default defineConfig({
  ...base,
  test: {
    include: [process.env.MESHLO_UI_BENCH ? "e2e/**/*.bench.ts" : "e2e/**/*.e2e.ts"],
    environment: "node",
    globalSetup: ["e2e/globalSetup.ts"],
    testTimeout: 90000,
    hookTimeout: 60000,
    maxWorkers: 2,
    // A failed screen test runs once more before it fails, as the native tests do.
    retry: 1,
  },
});
