// The approved workspace folder, the file the user opened in it and the terminal's recent
// output: what the chat tells the agent about the workspace.
import { computed, signal } from "@preact/signals";
import { invoke } from "../bridge";
import { trimWhiteSpace } from "../logic/text";
import { vanishedWorkspaceFolder } from "../logic/workspace";
import { settings, type Settings } from "./settings";

export const TERMINAL_CONTEXT_CHARS = 6000;

// The latest `get_fs_root` answer; empty when none is approved.
export const approvedWorkspaceRoot = signal("");
// False until the first `get_fs_root` answer: an empty root means "not known yet" before it.
export const workspaceRootAnswered = signal(false);
export const selectedPath = signal<string | null>(null);
export const selectedFilePreview = signal<string | null>(null);
export const recentTerminalOutput = signal("");

// The stored folder once the native side has said it no longer accepts it (deleted or
// moved), else null.
export const vanishedWorkspace = computed(() =>
  workspaceRootAnswered.value ? vanishedWorkspaceFolder(settings.value.workspaceRoot, approvedWorkspaceRoot.value) : null,
);

export function setApprovedWorkspaceRoot(root: string): void {
  approvedWorkspaceRoot.value = root;
  workspaceRootAnswered.value = true;
}

// Reads the approved root from the native side into the shared signal and answers it.
export async function fetchWorkspaceRoot(): Promise<string> {
  const root = await invoke<string>("get_fs_root");
  setApprovedWorkspaceRoot(root);
  return root;
}

// The folder the native side suggests when none is approved.
export const fetchDefaultWorkspaceRoot = () => invoke<string>("get_default_workspace_root");

// Approves a folder: the native side checks it and stores its canonical form at once. The
// stored folder (null when the answer names none) is answered and written into `settings`,
// which then says what is stored.
export async function saveWorkspaceRoot(typed: string): Promise<string | null> {
  const path = trimWhiteSpace(typed);
  const saved = await invoke<Settings>("set_workspace_root", { path });
  const workspaceRoot = saved.workspaceRoot ?? null;
  settings.value = { ...settings.value, workspaceRoot };
  return workspaceRoot;
}

export function openFile(path: string, text: string): void {
  selectedPath.value = path;
  selectedFilePreview.value = text;
}

// Keeps the last TERMINAL_CONTEXT_CHARS UTF-16 code units of what the shell printed.
export function appendTerminalOutput(chunk: string): void {
  const joined = recentTerminalOutput.value + chunk;
  recentTerminalOutput.value = joined.length > TERMINAL_CONTEXT_CHARS ? joined.slice(joined.length - TERMINAL_CONTEXT_CHARS) : joined;
}
