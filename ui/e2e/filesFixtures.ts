// The file panel over folders the tests and benchmarks share.
import { openOverlay } from "./harness";
import { heldAnswer } from "./missionFixtures";
import { textPreview } from "./textPreview";

export const withFiles = { panelsFiles: { visible: true, side: "right" as const, width: 300 } };
export const ROOT = "/home/ada/rocket";

// Opens the panel on a root of `count` files, listed in a scrambled order, that the page lists
// itself, so a large answer costs no time in the test bridge. The page notes when the
// listing was asked for as `__MESHLO__.listedAt`.
export async function openLargeFolder(count: number) {
  const root = heldAnswer<string>();
  const overlay = await openOverlay({
    settings: withFiles,
    handlers: { get_fs_root: root.handler, read_text_preview: ({ path }) => textPreview(`text of ${path}`) },
  });
  await overlay.page.evaluate(
    ([folder, count]) => {
      const transport = (globalThis as any).__MESHLO__;
      const invoke = transport.invoke.bind(transport);
      const name = (i: number) => `file-${String(i).padStart(6, "0")}.txt`;
      const row = (i: number) => ({ isDir: false, name: name(i), path: `${folder}/${name(i)}`, size: 1 });
      const rows = () => Array.from({ length: count }, (_, i) => row((i * 7919) % count));
      transport.invoke = (cmd: string, args: unknown) => {
        if (cmd !== "list_directory") return invoke(cmd, args);
        transport.listedAt = performance.now();
        return Promise.resolve(rows());
      };
    },
    [ROOT, count] as const,
  );
  root.release(ROOT);
  return overlay;
}
