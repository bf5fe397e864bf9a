// The signed-in account's cloud projects and the pull of their source into the workspace.
import { invoke } from "../bridge";
import type { MeshloProjectListResponse, MeshloProjectPullResult } from "../logic/projectSync";

export const listProjects = () => invoke<MeshloProjectListResponse>("list_meshlo_projects");

export interface PullRequest {
  appId: string;
  localRootPath: string;
  // A dry run only reports what a pull would write.
  dryRun: boolean;
  overwriteConflicts: boolean;
}

export function pullProjectSource({ appId, localRootPath, dryRun, overwriteConflicts }: PullRequest): Promise<MeshloProjectPullResult> {
  return dryRun
    ? invoke<MeshloProjectPullResult>("dry_run_meshlo_project_source", { appId, localRootPath })
    : invoke<MeshloProjectPullResult>("pull_meshlo_project_source", { appId, localRootPath, overwriteConflicts });
}
