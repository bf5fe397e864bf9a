import { defineConfig } from "vitest/config";
import base from "./vite.config.ts";

// Component tests: the built bundle in Chromium with a mock of the native bridge.
export default defineConfig({
  ...base,
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    globalSetup: ["e2e/globalSetup.ts"],
    testTimeout: 30000,
    hookTimeout: 60000,
    maxWorkers: 2,
  },
});
