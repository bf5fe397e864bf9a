import { useEffect, useRef, useState } from "preact/hooks";
import { secretsOfEnabled, toggleServer, wizardServerIds, type McpServerSpec } from "../logic/mcpSelection";
import { focusFirstIn, keepTabInside } from "../logic/focusables";
import { asText, trimWhiteSpace } from "../logic/text";
import { signInFailureText } from "../logic/readableErrors";
import { finishSetup, RuntimeCannotStart, ToolsNotReady } from "../state/finishSetup";
import { checkMcpReadiness, listMcpServers, loginHarlixAccount, mcpReadinessById, refreshAiConnectionStatus } from "../state/connection";
import { aiConnectionStatus } from "../state/mission";
import { openSettings, refreshSettings, settings, settingsLoaded, type Settings } from "../state/settings";
import { fetchDefaultWorkspaceRoot, fetchWorkspaceRoot, saveWorkspaceRoot } from "../state/workspace";
import type { DraftUpdate } from "./forms/ConnectionCommonFields";
import { ConnectionStep } from "./setup/ConnectionStep";
import { DoneStep } from "./setup/DoneStep";
import { McpStep } from "./setup/McpStep";
import { SecretsStep } from "./setup/SecretsStep";
import { WelcomeStep } from "./setup/WelcomeStep";
import { WorkspaceStep } from "./setup/WorkspaceStep";
import { useExclusiveTask } from "./useExclusiveTask";
import "./forms/forms.css";
import "./SetupWizard.css";

type Step = "welcome" | "connection" | "workspace" | "mcp" | "secrets" | "done";

// The first-run screen: leads from a welcome to a started agent. It edits a working copy of
// the settings; only its commands store anything.
export function SetupWizard({ onComplete }: { onComplete(): void }) {
  const [step, setStepState] = useState<Step>("welcome");
  // The error of the last sign-in or Finish: it goes once the user changes something or
  // leaves the step. A catalogue that could not be read stays reported.
  const [error, setError] = useState<string | null>(null);
  const [catalogError, setCatalogError] = useState<string | null>(null);
  const [runtimeStop, setRuntimeStop] = useState(false);
  const [toolsStop, setToolsStop] = useState(false);
  const [workspaceInput, setWorkspaceInput] = useState("");
  const [workspaceDefault, setWorkspaceDefault] = useState("");
  const [workspaceError, setWorkspaceError] = useState<string | null>(null);
  const changed = () => {
    setError(null);
    setRuntimeStop(false);
    setToolsStop(false);
    setWorkspaceError(null);
  };
  const edit =
    <T,>(set: (value: T) => void) =>
    (value: T) => {
      changed();
      setHarlixLoginError(null);
      set(value);
    };
  const [draft, setDraftState] = useState<Settings>(() => settings.value);
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const edited = useRef(false);
  const setDraft: DraftUpdate = (update) => {
    edited.current = true;
    changed();
    setDraftState(update);
  };

  const [catalog, setCatalog] = useState<McpServerSpec[]>([]);
  const [secrets, setSecrets] = useState<ReadonlyMap<string, string>>(new Map());
  const [connectionKey, setConnectionKey] = useState("");
  const [harlixEmail, setHarlixEmail] = useState("");
  const [harlixPassword, setHarlixPassword] = useState("");
  const [harlixLoginMessage, setHarlixLoginMessage] = useState<string | null>(null);
  const [harlixLoginError, setHarlixLoginError] = useState<string | null>(null);
  const [readinessLoading, setReadinessLoading] = useState(false);
  // Entering the tools step checks readiness; the step shows it as checking from its first frame.
  const setStep = (next: Step) => {
    if (next === "mcp") setReadinessLoading(true);
    changed();
    setStepState(next);
  };
  const [harlixLoginBusy, runLogin] = useExclusiveTask();
  const [workspaceSaving, runApproval] = useExclusiveTask();
  const [saving, runFinish] = useExclusiveTask();

  // The wizard shows before the stored settings arrive: until the user edits the working
  // copy, it follows them, so Finish keeps what was stored.
  const stored = settings.value;
  useEffect(() => {
    if (!edited.current) setDraftState(stored);
  }, [stored]);

  useEffect(() => {
    listMcpServers().then(setCatalog, (failure) => setCatalogError(asText(failure)));
    Promise.all([fetchWorkspaceRoot(), fetchDefaultWorkspaceRoot()]).then(
      ([root, fallback]) => {
        setWorkspaceDefault(fallback);
        setWorkspaceInput((typed) => {
          if (typed !== "") return typed;
          // An unedited working copy is the stored settings, even before it has caught up.
          const copy = edited.current ? draftRef.current : settings.value;
          const known = copy.workspaceRoot ?? root;
          return known === "" ? fallback : known;
        });
      },
      () => undefined,
    );
  }, []);

  // The wizard also shows for a moment at each start, before the stored settings say the
  // setup is done; the status it would ask for then is not its to show.
  const loaded = settingsLoaded.value;
  useEffect(() => {
    if (loaded) void refreshAiConnectionStatus();
  }, [loaded, draft.aiConnectionMode, draft.aiConnectionProvider, draft.aiConnectionModelAlias, draft.aiConnectionBaseUrl]);

  useEffect(() => {
    if (step !== "mcp") return;
    void checkMcpReadiness().finally(() => setReadinessLoading(false));
  }, [step]);

  // Once the tools step's check has answered, the ticks it shows are the choice: a later check
  // (the settings dialog's, opened over the wizard) answers only for the tools then stored.
  const toolsKnown = step === "mcp" && !readinessLoading && catalog.length > 0;
  useEffect(() => {
    if (!toolsKnown) return;
    setDraftState((d) =>
      d.enabledMcpServers.length > 0 ? d : { ...d, enabledMcpServers: wizardServerIds(catalog, [], mcpReadinessById.value) },
    );
  }, [toolsKnown]);

  const readiness = mcpReadinessById.value;
  const enabled = wizardServerIds(catalog, draft.enabledMcpServers, readiness);
  const uniqueSecrets = secretsOfEnabled(catalog, enabled);

  const loginHarlix = () =>
    runLogin(async () => {
      setError(null);
      setHarlixLoginMessage(null);
      setHarlixLoginError(null);
      try {
        const email = await loginHarlixAccount(harlixEmail, harlixPassword);
        setHarlixPassword("");
        setHarlixLoginMessage(`Signed in as ${email}. Drel Default is connected.`);
        const [signedIn] = await Promise.all([refreshSettings(), refreshAiConnectionStatus()]);
        edited.current = false;
        setDraftState(signedIn);
      } catch (failure) {
        setHarlixLoginError(signInFailureText(asText(failure)));
        afterFailure.current = true;
      }
    });

  const approveWorkspace = () =>
    runApproval(async () => {
      setWorkspaceError(null);
      try {
        const workspaceRoot = (await saveWorkspaceRoot(workspaceInput)) ?? trimWhiteSpace(workspaceInput);
        setDraft((d) => ({ ...d, workspaceRoot }));
        setStep("mcp");
      } catch (failure) {
        setWorkspaceError(asText(failure));
        afterFailure.current = true;
      }
    });

  const finish = () =>
    runFinish(async () => {
      changed();
      try {
        await finishSetup({ draft, stored: settings.value, connectionKey, secrets, enabled, catalog, onComplete });
      } catch (failure) {
        setError(asText(failure));
        setRuntimeStop(failure instanceof RuntimeCannotStart);
        setToolsStop(failure instanceof ToolsNotReady);
        afterFailure.current = true;
      }
    });

  // A runtime path stored in the settings dialog, opened over the wizard, lets Finish go on.
  const runtimePath = settings.value.hermesPath;
  const finishRef = useRef(finish);
  finishRef.current = finish;
  const stoppedAtRuntime = useRef(false);
  stoppedAtRuntime.current = runtimeStop;
  useEffect(() => {
    if (stoppedAtRuntime.current) void finishRef.current();
  }, [runtimePath]);

  // Every step opens with the focus on its chosen control, else its first one.
  const card = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const body = card.current?.querySelector(".setup-step");
    const chosen = body?.querySelector<HTMLElement>("[data-autofocus]");
    if (chosen) chosen.focus();
    else if (body) focusFirstIn(body);
  }, [step]);

  // After a failure the focus goes to what fixes it, else to the error itself, never to the body.
  // An earlier render's effect can run after the failure but before the render that shows it
  // (a quick failure), so the mark stays until the fix or the error is on the page.
  const afterFailure = useRef(false);
  useEffect(() => {
    if (!afterFailure.current) return;
    const root = card.current;
    const target = root?.querySelector<HTMLElement>("[data-fix]") ?? root?.querySelector<HTMLElement>("[role=alert]");
    if (!target) return;
    afterFailure.current = false;
    target.focus();
  });

  // Tab stays inside the card, wherever the focus was: the window sees the key first. A dialog
  // opened over the wizard makes the card inert and keeps Tab itself.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const root = card.current;
      if (root && root.closest("[inert]") === null) keepTabInside(event, root);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const afterTools: Step = uniqueSecrets.length > 0 ? "secrets" : "done";
  // The status tells of the stored connection's key; only the same secret name keeps it.
  const status = aiConnectionStatus.value;
  const keyStored =
    status?.hasRequiredSecret === true && status.secretName === trimWhiteSpace(draft.aiConnectionSecretName) && status.mode !== "local_custom";
  const connectionProps = { draft, setDraft, connectionKey, setConnectionKey: edit(setConnectionKey), keyStored };

  return (
    <div class="setup-root">
      <div class="setup-card" ref={card}>
        <h1 class="setup-title">Harlix Meshlo</h1>
        <p class="secondary setup-tagline">Build anywhere. Finish on your machine. Own the source.</p>
        {(error ?? catalogError) !== null && (
          <div class="chat-message error" role="alert" tabIndex={-1}>
            {error ?? catalogError}
          </div>
        )}
        {step === "welcome" && <WelcomeStep next={() => setStep("connection")} />}
        {step === "connection" && (
          <ConnectionStep
            {...connectionProps}
            status={aiConnectionStatus.value}
            signIn={{
              email: harlixEmail,
              setEmail: edit(setHarlixEmail),
              password: harlixPassword,
              setPassword: edit(setHarlixPassword),
              busy: harlixLoginBusy,
              message: harlixLoginMessage,
              error: harlixLoginError,
              run: () => void loginHarlix(),
            }}
            back={() => setStep("welcome")}
            next={() => setStep("workspace")}
          />
        )}
        {step === "workspace" && (
          <WorkspaceStep
            input={workspaceInput}
            setInput={edit(setWorkspaceInput)}
            suggested={workspaceDefault}
            error={workspaceError}
            saving={workspaceSaving}
            approve={() => void approveWorkspace()}
            back={() => setStep("connection")}
          />
        )}
        {step === "mcp" && (
          <McpStep
            catalog={catalog}
            enabled={enabled}
            readiness={readiness}
            loading={readinessLoading}
            toggle={(id) =>
              setDraft((d) => ({ ...d, enabledMcpServers: toggleServer(wizardServerIds(catalog, d.enabledMcpServers, readiness), id) }))
            }
            back={() => setStep("workspace")}
            next={() => setStep(afterTools)}
          />
        )}
        {step === "secrets" && (
          <SecretsStep
            names={uniqueSecrets}
            secrets={secrets}
            setSecret={(name, value) => {
              changed();
              setSecrets((typed) => new Map(typed).set(name, value));
            }}
            back={() => setStep("mcp")}
            next={() => setStep("done")}
          />
        )}
        {step === "done" && (
          <DoneStep
            saving={saving}
            chooseRuntime={runtimeStop ? () => openSettings("runtime") : undefined}
            changeTools={toolsStop ? () => setStep("mcp") : undefined}
            back={() => setStep(uniqueSecrets.length > 0 ? "secrets" : "mcp")}
            finish={() => void finish()}
          />
        )}
      </div>
    </div>
  );
}
