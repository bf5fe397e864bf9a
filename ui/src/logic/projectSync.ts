// The project sync panel's records and its pure rules: destination folders, status chips
// and the card state made from a pull or dry-run result.

export type MeshloProjectSyncStatus = "pending" | "pulling" | "ready" | "conflict" | "failed";

export interface MeshloProjectApp {
  id: string;
  name: string;
  generationTier: string | null;
}

export interface MeshloProjectSourceReadiness {
  status: string;
  message: string;
  canPull: boolean;
  build: { id: string } | null;
}

export interface MeshloProjectListItem {
  app: MeshloProjectApp;
  source: MeshloProjectSourceReadiness;
}

export interface MeshloProjectListResponse {
  items: MeshloProjectListItem[];
}

export interface MeshloProjectPullResult {
  status: string;
  message: string;
  localRootPath: string;
  filesWritten: number;
  conflicts: string[];
  logs: string[];
}

// One card's last action. `status` may also be the cloud's own status of a source that is
// not ready; it is kept as it came.
export interface PullState {
  status: MeshloProjectSyncStatus | string;
  message: string;
  localRootPath?: string;
  filesWritten?: number;
  conflicts: string[];
  logs: string[];
}

export function emptyPullState(status: MeshloProjectSyncStatus, message: string): PullState {
  return { status, message, conflicts: [], logs: [] };
}

export function pullStateFromResult(result: MeshloProjectPullResult): PullState {
  return {
    status: result.status,
    message: result.message,
    localRootPath: result.localRootPath,
    filesWritten: result.filesWritten,
    conflicts: result.conflicts,
    logs: result.logs,
  };
}

const STATUS_LABELS: Record<MeshloProjectSyncStatus, string> = {
  pending: "Pending",
  pulling: "Pulling",
  ready: "Ready",
  conflict: "Conflict",
  failed: "Failed",
};

function isKnownStatus(status: string): status is MeshloProjectSyncStatus {
  return Object.hasOwn(STATUS_LABELS, status);
}

// Any status outside the panel's own list shows as pending, in text and in colour.
export function knownStatus(status: string): MeshloProjectSyncStatus {
  return isKnownStatus(status) ? status : "pending";
}

export function statusLabel(status: string): string {
  return STATUS_LABELS[knownStatus(status)];
}

function folderName(app: MeshloProjectApp): string {
  const name = app.name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return name || app.id.slice(0, 8);
}

// The folder below the approved root that a project's source goes to by default.
export function defaultDestination(root: string, app: MeshloProjectApp): string {
  if (root === "") return "";
  const separator = root.includes("\\") ? "\\" : "/";
  return root.replace(/[/\\]+$/, "") + separator + folderName(app);
}

export const CONFLICTS_SHOWN = 5;

export function conflictCountText(count: number): string {
  return `${count} ${count === 1 ? "conflict" : "conflicts"}`;
}
