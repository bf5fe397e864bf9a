import { useModel } from "@preact/signals";
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";
import { focusFirstIn, keepTabInside } from "../logic/focusables";
import { mcpReadinessById } from "../state/connection";
import { aiConnectionStatus } from "../state/mission";
import { openSettings } from "../state/settings";
import { SetupWizardModel } from "../state/setupWizardModel";
import { ConnectionStep } from "./setup/ConnectionStep";
import { DoneStep } from "./setup/DoneStep";
import { McpStep } from "./setup/McpStep";
import { SecretsStep } from "./setup/SecretsStep";
import { WelcomeStep } from "./setup/WelcomeStep";
import { WorkspaceStep } from "./setup/WorkspaceStep";
import "./forms/forms.css";
import "./SetupWizard.css";

// The first-run screen: leads from a welcome to a started agent. Its working state and
// actions are `SetupWizardModel`'s.
export function SetupWizard({ onComplete }: { onComplete(): void }) {
  const wizard = useModel(() => new SetupWizardModel(onComplete));
  const step = wizard.step.value;
  // The showing's loads start once its first frame is drawn, as the page's other loads do.
  useEffect(() => wizard.start(), []);

  // Every step opens with the focus on its chosen control, else its first one, before the
  // step is first drawn: a focus given after it costs the window a second frame.
  const card = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const body = card.current?.querySelector(".setup-step");
    const chosen = body?.querySelector<HTMLElement>("[data-autofocus]");
    if (chosen) chosen.focus();
    else if (body) focusFirstIn(body);
  }, [step]);

  // After a failure the focus goes to what fixes it, else to the error itself, never to the body.
  // An earlier render's effect can run after the failure but before the render that shows it
  // (a quick failure), so the mark stays until the fix or the error is on the page.
  useEffect(() => {
    if (!wizard.failureToFocus.peek()) return;
    const root = card.current;
    const target = root?.querySelector<HTMLElement>("[data-fix]") ?? root?.querySelector<HTMLElement>("[role=alert]");
    if (!target) return;
    wizard.failureFocused();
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

  const secretNames = wizard.secretNames.value;
  const afterTools = secretNames.length > 0 ? "secrets" : "done";
  const connectionProps = {
    draft: wizard.draft.value,
    setDraft: wizard.editDraft,
    connectionKey: wizard.connectionKey.value,
    setConnectionKey: wizard.setConnectionKey,
    keyStored: wizard.keyStored.value,
  };

  return (
    <div class="setup-root">
      <div class="setup-card" ref={card}>
        <h1 class="setup-title">Harlix Meshlo</h1>
        <p class="secondary setup-tagline">Build anywhere. Finish on your machine. Own the source.</p>
        {wizard.shownError.value !== null && (
          <div class="chat-message error" role="alert" tabIndex={-1}>
            {wizard.shownError.value}
          </div>
        )}
        {step === "welcome" && <WelcomeStep next={() => wizard.goTo("connection")} />}
        {step === "connection" && (
          <ConnectionStep
            {...connectionProps}
            status={aiConnectionStatus.value}
            signIn={{
              email: wizard.email.value,
              setEmail: wizard.setEmail,
              password: wizard.password.value,
              setPassword: wizard.setPassword,
              busy: wizard.signingIn.value,
              message: wizard.signInMessage.value,
              error: wizard.signInError.value,
              run: () => void wizard.signIn(),
            }}
            back={() => wizard.goTo("welcome")}
            next={() => wizard.goTo("workspace")}
          />
        )}
        {step === "workspace" && (
          <WorkspaceStep
            input={wizard.workspaceInput.value}
            setInput={wizard.setWorkspaceInput}
            suggested={wizard.workspaceDefault.value}
            error={wizard.workspaceError.value}
            saving={wizard.approving.value}
            approve={() => void wizard.approveWorkspace()}
            back={() => wizard.goTo("connection")}
          />
        )}
        {step === "mcp" && (
          <McpStep
            catalog={wizard.catalog.value}
            enabled={wizard.enabled.value}
            readiness={mcpReadinessById.value}
            loading={wizard.readinessLoading.value}
            toggle={wizard.toggleTool}
            back={() => wizard.goTo("workspace")}
            next={() => wizard.goTo(afterTools)}
          />
        )}
        {step === "secrets" && (
          <SecretsStep
            names={secretNames}
            secrets={wizard.secrets.value}
            setSecret={wizard.setSecret}
            back={() => wizard.goTo("mcp")}
            next={() => wizard.goTo("done")}
          />
        )}
        {step === "done" && (
          <DoneStep
            saving={wizard.finishing.value}
            chooseRuntime={wizard.runtimeStop.value ? () => openSettings("runtime") : undefined}
            changeTools={wizard.toolsStop.value ? () => wizard.goTo("mcp") : undefined}
            back={() => wizard.goTo(secretNames.length > 0 ? "secrets" : "mcp")}
            finish={() => void wizard.finish()}
          />
        )}
      </div>
    </div>
  );
}
