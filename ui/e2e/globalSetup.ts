// Builds the bundle into a temporary folder of this run and serves it on loopback, so
// concurrent runs never share an output folder.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import type { TestProject } from "vitest/node";
import { serveFolder } from "./staticServer";

declare module "vitest" {
  export interface ProvidedContext {
    overlayUrl: string;
    // The built bundle's folder, for a server of a test's own.
    overlayDir: string;
  }
}

const uiRoot = fileURLToPath(new URL("..", import.meta.url));

export default async function setup(project: TestProject) {
  const outDir = await mkdtemp(join(tmpdir(), "meshlo-ui-e2e-"));
  await build({
    root: uiRoot,
    configFile: join(uiRoot, "vite.config.ts"),
    logLevel: "warn",
    build: { outDir, emptyOutDir: true },
  });
  const server = await serveFolder(outDir);
  project.provide("overlayUrl", `${server.url}/index.html`);
  project.provide("overlayDir", outDir);
  return async () => {
    await server.close();
    await rm(outDir, { recursive: true, force: true });
  };
}
