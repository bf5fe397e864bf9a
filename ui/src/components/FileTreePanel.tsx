import { useEffect, useState } from "preact/hooks";
import { invoke } from "../bridge";
import { isAtRoot, parentPath, sortRows, type FileRow } from "../logic/files";
import { asText } from "../logic/text";
import { selectedFilePreview, selectedPath } from "../state/agent";
import { filesPanel, toggleFiles } from "../state/panels";
import { Panel } from "./Panel";

interface Preview {
  path: string;
  text: string;
}

const NO_ROOT = "Set a workspace folder in Settings → Provider → Workspace folder before browsing files.";

export function FileTreePanel() {
  const [root, setRoot] = useState("");
  const [cwd, setCwd] = useState("");
  const [rows, setRows] = useState<FileRow[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [preview, setPreview] = useState<Preview | null>(null);

  const list = (path: string) =>
    invoke<FileRow[]>("list_directory", { path }).then(
      (answer) => {
        setRows(sortRows(answer));
        setCwd(path);
        setError(null);
      },
      (failure) => setError(asText(failure)),
    );

  const open = (path: string) =>
    invoke<string>("read_text_file", { path }).then(
      (text) => {
        selectedPath.value = path;
        selectedFilePreview.value = text;
        setPreview({ path, text });
        setError(null);
      },
      (failure) => setError(`Could not read file: ${asText(failure)}`),
    );

  useEffect(() => {
    let removed = false;
    invoke<string>("get_fs_root").then(
      (answer) => {
        if (removed) return;
        setRoot(answer);
        if (answer === "") {
          setError(NO_ROOT);
          setRows([]);
        } else {
          void list(answer);
        }
      },
      (failure) => !removed && setError(asText(failure)),
    );
    return () => void (removed = true);
  }, []);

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
      <div class="panel-body file-tree">
        {root ? (
          <div class="file-scope" title={root}>
            Scoped to: {root}. Change in Settings.
          </div>
        ) : (
          <div class="file-error">No workspace folder approved.</div>
        )}
        {root && cwd && !isAtRoot(cwd, root) && (
          <div class="file-row folder" onClick={() => void list(parentPath(cwd))}>
            .. up
          </div>
        )}
        {error && <div class="file-error">{error}</div>}
        {rows.map((row) => (
          <div
            key={row.path}
            class={`file-row ${row.isDir ? "folder" : "file"}`}
            title={row.path}
            onClick={() => void (row.isDir ? list(row.path) : open(row.path))}
          >
            {row.isDir ? "▸ " : "· "}
            {row.name}
          </div>
        ))}
        {preview && (
          <>
            <div class="file-preview-path" title={preview.path}>
              {preview.path}
            </div>
            <pre class="file-preview">{preview.text}</pre>
          </>
        )}
      </div>
    </Panel>
  );
}
