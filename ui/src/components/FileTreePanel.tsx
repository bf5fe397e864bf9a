import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { isAtRoot, parentPath, previewCutText, type FileRow, type PreviewHead } from "../logic/files";
import { readableError } from "../logic/readableErrors";
import { asText } from "../logic/text";
import { vanishedWorkspaceFolder, vanishedWorkspaceText } from "../logic/workspace";
import { listDirectory, openWorkspaceFile } from "../state/files";
import { filesPanel, toggleFiles } from "../state/panels";
import { openSettings, settings } from "../state/settings";
import { fetchWorkspaceRoot } from "../state/workspace";
import { FilePreviewText } from "./FilePreviewText";
import { FileRows, type FileItem } from "./FileRows";
import { Panel } from "./Panel";
import { usePanelFocus } from "./usePanelFocus";

// The opened file: the panel draws only the head of its text, or why it could not be read.
type Preview = { path: string; head: PreviewHead } | { path: string; error: string };

type OpenableItem = FileItem & { open(): unknown };

const NO_ROOT = "Set a workspace folder in Settings → Provider → Workspace folder before browsing files.";

export function FileTreePanel() {
  const [root, setRoot] = useState("");
  const [cwd, setCwd] = useState("");
  const [rows, setRows] = useState<FileRow[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [preview, setPreview] = useState<Preview | null>(null);
  // Set when the stored folder is no longer there: the panel names it and offers to set another.
  const [vanished, setVanished] = useState<string | null>(null);
  const body = useRef<HTMLDivElement>(null);
  usePanelFocus("files", () => (body.current?.querySelector<HTMLElement>(".file-rows") ?? body.current)?.focus());

  const list = (path: string) =>
    listDirectory(path).then(
      (answer) => {
        setRows(answer);
        setCwd(path);
        setError(null);
      },
      (failure) => setError(asText(failure)),
    );

  const open = (path: string) =>
    openWorkspaceFile(path).then(
      (head) => {
        setPreview({ path, head });
        setError(null);
      },
      (failure) => setPreview({ path, error: `Could not read file: ${readableError(asText(failure))}` }),
    );

  useEffect(() => {
    let removed = false;
    fetchWorkspaceRoot().then(
      (answer) => {
        if (removed) return;
        setRoot(answer);
        if (answer === "") {
          const folder = vanishedWorkspaceFolder(settings.value.workspaceRoot, answer);
          setVanished(folder);
          setError(folder === null ? NO_ROOT : vanishedWorkspaceText(folder));
          setRows([]);
        } else {
          void list(answer);
        }
      },
      (failure) => !removed && setError(asText(failure)),
    );
    return () => void (removed = true);
  }, []);

  // A focus given to the panel before its list arrived moves to the list once it is there.
  const listed = rows.length > 0;
  useEffect(() => {
    if (listed && document.activeElement === body.current) body.current?.querySelector<HTMLElement>(".file-rows")?.focus();
  }, [listed]);

  // The ".. up" row first when below the root, then one row per entry.
  const items = useMemo(() => {
    const up: OpenableItem[] =
      root && cwd && !isAtRoot(cwd, root) ? [{ key: "..", label: ".. up", isDir: true, open: () => list(parentPath(cwd)) }] : [];
    return up.concat(
      rows.map((row) => ({
        key: row.path,
        label: `${row.isDir ? "▸ " : "· "}${row.name}`,
        isDir: row.isDir,
        title: row.path,
        open: () => (row.isDir ? list(row.path) : open(row.path)),
      })),
    );
  }, [root, cwd, rows]);

  return (
    <Panel
      name="files"
      title="Files"
      layout={filesPanel.value}
      defaultWidth={300}
      hideLabel="−"
      hideTooltip="Hide files (Super+Shift+F)"
      onHide={toggleFiles}
    >
      <div class="panel-body file-tree" ref={body} tabIndex={-1}>
        {root ? (
          <div class="file-scope" title={root}>
            Scoped to: {root}. Change in Settings.
          </div>
        ) : (
          <div class="file-error">No workspace folder approved.</div>
        )}
        {error && <div class="file-error">{error}</div>}
        {vanished !== null && (
          <button type="button" onClick={() => openSettings("runtime")}>
            Set workspace
          </button>
        )}
        {items.length > 0 && <FileRows items={items} scroller={body} onOpen={(index) => void items[index].open()} />}
        {preview && "error" in preview && (
          <>
            <div class="hint file-read-failed-path" title={preview.path}>
              {preview.path}
            </div>
            <div class="file-error">{preview.error}</div>
          </>
        )}
        {preview && "head" in preview && (
          <>
            <div class="file-preview-path" title={preview.path}>
              {preview.path}
            </div>
            {preview.head.cut && <div class="hint file-preview-cut">{previewCutText(preview.head.cut)}</div>}
            <FilePreviewText key={preview.path} text={preview.head.text} />
          </>
        )}
      </div>
    </Panel>
  );
}
