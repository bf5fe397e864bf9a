// What the files panel reads inside the approved workspace folder.
import { invoke } from "../bridge";
import { previewHead, sortRows, utf8Size, type FileRow, type PreviewHead } from "../logic/files";
import { openFile } from "./workspace";

// A folder's entries in the order the panel lists them.
export async function listDirectory(path: string): Promise<FileRow[]> {
  return sortRows(await invoke<FileRow[]>("list_directory", { path }));
}

// The native preview of a file: the whole text when it fits in the preview, else its head
// (cut at a character) and its last characters, with the file's size in bytes.
export interface TextPreview {
  size: number;
  text?: string;
  head?: string;
  tail?: string;
}

// Reads what the panel shows of a file and makes it the opened one the agent hears of (the
// end of its text); answers the part to show.
export async function openWorkspaceFile(path: string): Promise<PreviewHead> {
  const answer = await invoke<TextPreview>("read_text_preview", { path });
  if (answer.text !== undefined) {
    openFile(path, answer.text);
    return previewHead(answer.text);
  }
  const head = answer.head ?? "";
  openFile(path, answer.tail ?? "");
  return { text: head, cut: { shownBytes: utf8Size(head), totalBytes: answer.size } };
}
