// What the files panel reads inside the approved workspace folder.
import { invoke } from "../bridge";
import { sortRows, type FileRow } from "../logic/files";
import { openFile } from "./workspace";

// A folder's entries in the order the panel lists them.
export async function listDirectory(path: string): Promise<FileRow[]> {
  return sortRows(await invoke<FileRow[]>("list_directory", { path }));
}

// Reads a file and makes it the opened one the agent hears of; answers its text.
export async function openWorkspaceFile(path: string): Promise<string> {
  const text = await invoke<string>("read_text_file", { path });
  openFile(path, text);
  return text;
}
