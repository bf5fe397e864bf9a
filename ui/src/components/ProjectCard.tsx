import { CONFLICTS_SHOWN, conflictCountText, knownStatus, statusLabel, type MeshloProjectListItem, type PullState } from "../logic/projectSync";

interface ProjectCardProps {
  project: MeshloProjectListItem;
  // The card's last dry run or pull, if any.
  state: PullState | undefined;
  destination: string;
  workspaceRoot: string;
  onDestination(text: string): void;
  onDryRun(): void;
  onPull(): void;
  onOverwrite(): void;
}

function Conflicts({ paths }: { paths: string[] }) {
  const hidden = paths.length - CONFLICTS_SHOWN;
  return (
    <div class="project-sync-conflicts">
      <strong>{conflictCountText(paths.length)}</strong>
      <p>Pull source stopped before writing. Overwrite replaces only the listed paths inside the approved workspace.</p>
      <ul>
        {paths.slice(0, CONFLICTS_SHOWN).map((path, index) => (
          <li key={index}>{path}</li>
        ))}
      </ul>
      {hidden > 0 && <p>{`${hidden} more conflicts not shown`}</p>}
    </div>
  );
}

// Cloud texts (names, messages, paths, logs) are rendered as text, never as markup.
export function ProjectCard({ project, state, destination, workspaceRoot, ...on }: ProjectCardProps) {
  const { app, source } = project;
  const status = state ? state.status : source.status;
  const pulling = status === "pulling";
  const mayPull = source.canPull === true && !pulling && workspaceRoot !== "";
  const conflicts = state?.conflicts ?? [];
  const logs = state?.logs ?? [];
  const tier = app.generationTier ?? "app";
  return (
    <article class="project-sync-card">
      <div class="project-sync-card-head">
        <div class="project-sync-name">
          <strong>{app.name}</strong>
          <small>{source.build ? `${tier} | build ${source.build.id.slice(0, 8)}` : tier}</small>
        </div>
        <span class={`project-sync-status ${knownStatus(status)}`}>{statusLabel(status)}</span>
      </div>
      <p class="project-sync-card-message">{state ? state.message : source.message}</p>
      <label class="project-sync-field">
        <span>Local workspace path</span>
        <input
          type="text"
          spellcheck={false}
          value={destination}
          disabled={pulling}
          onInput={(event) => on.onDestination(event.currentTarget.value)}
        />
      </label>
      {conflicts.length > 0 && <Conflicts paths={conflicts} />}
      {logs.length > 0 && (
        <div class="project-sync-logs">
          {logs.map((line, index) => (
            <div key={index}>{line}</div>
          ))}
        </div>
      )}
      <div class="project-sync-buttons">
        <button type="button" disabled={!mayPull} onClick={on.onDryRun}>
          Dry run
        </button>
        <button class="primary" type="button" disabled={!mayPull} onClick={on.onPull}>
          {pulling ? "Pulling..." : "Pull source"}
        </button>
        {status === "conflict" && (
          <button type="button" disabled={workspaceRoot === ""} onClick={on.onOverwrite}>
            Overwrite conflicts
          </button>
        )}
      </div>
    </article>
  );
}
