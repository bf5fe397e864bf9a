import { useEffect, useState } from "preact/hooks";
import { allAnswered } from "../logic/allAnswered";
import { defaultDestination, emptyPullState, pullStateFromResult, type MeshloProjectListItem, type PullState } from "../logic/projectSync";
import { asText, trimWhiteSpace } from "../logic/text";
import { listProjects, pullProjectSource } from "../state/projectSync";
import { approvedWorkspaceRoot, fetchWorkspaceRoot } from "../state/workspace";
import { ProjectCard } from "./ProjectCard";
import "./ProjectSyncPanel.css";

const OVERWRITE_QUESTION =
  "Overwrite the listed conflicting files inside the approved workspace? Existing files at those paths will be replaced.";

// Maps keyed by the cloud's app ids: a Map, so no id can reach an object's own keys.
type ById<T> = ReadonlyMap<string, T>;

function withEntry<T>(map: ById<T>, id: string, value: T): ById<T> {
  return new Map(map).set(id, value);
}

export function ProjectSyncPanel() {
  const [projects, setProjects] = useState<MeshloProjectListItem[]>([]);
  const [destinations, setDestinations] = useState<ById<string>>(new Map());
  const [pullStates, setPullStates] = useState<ById<PullState>>(new Map());
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [workspaceRoot, setWorkspaceRoot] = useState(() => approvedWorkspaceRoot.value);

  const refresh = async () => {
    setLoading(true);
    setError(null);
    // The root is kept when only the list fails (signed out, offline): the folder is still approved.
    const rootAnswer = fetchWorkspaceRoot().then((root) => (setWorkspaceRoot(root), root));
    try {
      const [root, list] = await allAnswered([rootAnswer, listProjects()]);
      setProjects(list.items);
      // Typed entries stay, also those of projects no longer listed.
      setDestinations((typed) => {
        const next = new Map(typed);
        for (const { app } of list.items) if (!next.get(app.id)) next.set(app.id, defaultDestination(root, app));
        return next;
      });
    } catch (failure) {
      setError(asText(failure));
    } finally {
      setLoading(false);
    }
  };

  useEffect(() => void refresh(), []);

  // Cards update only their own entry, from the latest map, so parallel actions keep each other's results.
  const setPullState = (id: string, state: PullState) => setPullStates((states) => withEntry(states, id, state));

  const pullProject = async (project: MeshloProjectListItem, overwrite: boolean, dryRun: boolean) => {
    const appId = project.app.id;
    const localRootPath = trimWhiteSpace(destinations.get(appId) ?? "");
    if (localRootPath === "") {
      setPullState(appId, emptyPullState("failed", "Choose a local destination folder before pulling source."));
      return;
    }
    setPullState(
      appId,
      emptyPullState(
        "pulling",
        dryRun ? "Checking the source package without writing files." : "Pulling source package into the approved workspace.",
      ),
    );
    try {
      const result = await pullProjectSource({ appId, localRootPath, dryRun, overwriteConflicts: overwrite });
      setPullState(appId, pullStateFromResult(result));
    } catch (failure) {
      setPullState(appId, emptyPullState("failed", asText(failure)));
    }
  };

  return (
    <section class="project-sync-panel" aria-label="Project Sync">
      <header class="project-sync-head">
        <div>
          <span class="project-sync-caption">Project Sync</span>
          <h2 class="project-sync-title">Pull Harlix source locally</h2>
        </div>
        <button type="button" disabled={loading} onClick={() => void refresh()}>
          {loading ? "Refreshing..." : "Refresh"}
        </button>
      </header>
      <div class={`project-sync-workspace ${workspaceRoot ? "ready" : "blocked"}`}>
        <span class="project-sync-caption">Workspace</span>
        {workspaceRoot ? <code>{workspaceRoot}</code> : <span>No approved folder</span>}
        {!workspaceRoot && <p>Source pulls are disabled until Settings approves a workspace folder.</p>}
      </div>
      {error !== null && <div class="project-sync-message failed">{error}</div>}
      <div class="project-sync-list">
        {projects.length === 0 && !loading && (
          <p class="project-sync-empty">
            {error !== null ? "Project list unavailable." : "No Harlix projects are available for this signed-in account."}
          </p>
        )}
        {projects.map((project) => {
          const id = project.app.id;
          return (
            <ProjectCard
              key={id}
              project={project}
              state={pullStates.get(id)}
              destination={destinations.has(id) ? destinations.get(id)! : defaultDestination(workspaceRoot, project.app)}
              workspaceRoot={workspaceRoot}
              onDestination={(text) => setDestinations((typed) => withEntry(typed, id, text))}
              onDryRun={() => void pullProject(project, false, true)}
              onPull={() => void pullProject(project, false, false)}
              onOverwrite={() => {
                if (window.confirm(OVERWRITE_QUESTION)) void pullProject(project, true, false);
              }}
            />
          );
        })}
      </div>
    </section>
  );
}
