import { applyConnectionMode, applyProviderPreset, BYOK_PROVIDERS, COMPAT_MODES, presetFor } from "../../logic/connectionModes";
import { endpointFinding } from "../../logic/connectionLabels";
import { trimWhiteSpace } from "../../logic/text";
import type { AiConnectionStatus } from "../../state/mission";
import { ConnectionCommonFields, type ConnectionFieldsProps } from "../forms/ConnectionCommonFields";
import { CheckBox, Choice, Field } from "../forms/Field";
import { ModeCards } from "../forms/ModeCards";
import { StepActions } from "./StepActions";

// Bring your own key: the provider list, then the common fields.
export function ConnectionFields(props: ConnectionFieldsProps) {
  const { draft, setDraft } = props;
  return (
    <>
      <Choice
        label="Model provider"
        value={presetFor(draft.aiConnectionProvider).id}
        options={BYOK_PROVIDERS.map((row) => [row.value, row.label])}
        onValue={(value) => setDraft((d) => applyProviderPreset(d, value))}
      />
      <ConnectionCommonFields {...props} />
    </>
  );
}

// A local or custom endpoint: the compatibility list, then the common fields.
export function LocalFields(props: ConnectionFieldsProps) {
  const { draft, setDraft } = props;
  return (
    <>
      <Choice
        label="Compatibility mode"
        value={draft.aiConnectionProvider}
        options={COMPAT_MODES}
        onValue={(value) => setDraft((d) => ({ ...d, aiConnectionProvider: value, provider: value }))}
      />
      <ConnectionCommonFields {...props} />
    </>
  );
}

export interface SignIn {
  email: string;
  setEmail(email: string): void;
  password: string;
  setPassword(password: string): void;
  busy: boolean;
  message: string | null;
  // Why the last sign-in failed, shown beside its button.
  error: string | null;
  run(): void;
}

function ManagedSignIn({ signIn }: { signIn: SignIn }) {
  const blank = trimWhiteSpace(signIn.email) === "" || trimWhiteSpace(signIn.password) === "";
  return (
    <>
      <div class="setup-note">
        Drel Default uses model alias <code>harlix/drel-default</code>. Harlix can change the actual model behind this alias server-side without
        updating Meshlo.
      </div>
      <Field label="Harlix email" type="email" value={signIn.email} placeholder="you@example.com" onValue={signIn.setEmail} />
      <Field label="Harlix password" type="password" value={signIn.password} placeholder="Password" onValue={signIn.setPassword} />
      <div class="setup-actions start">
        <button type="button" class="primary" disabled={signIn.busy || blank} onClick={signIn.run}>
          {signIn.busy ? "Connecting..." : "Sign in and connect Drel"}
        </button>
      </div>
      {signIn.message !== null && (
        <div class="chat-message" role="status">
          {signIn.message}
        </div>
      )}
      {signIn.error !== null && (
        <div class="chat-message error sign-in-error" role="alert" tabIndex={-1}>
          {signIn.error}
        </div>
      )}
    </>
  );
}

// What the stored connection's status says: a neutral hint while nothing was attempted (a
// failed Finish or sign-in is the wizard's error), and what the endpoint check found.
function ConnectionFinding({ status }: { status: AiConnectionStatus }) {
  const finding = endpointFinding(status);
  return (
    <div class="setup-note" role="status" aria-live="polite">
      {status.userFacingMessage}
      {finding !== null && ` ${finding}`}
    </div>
  );
}

interface ConnectionStepProps extends ConnectionFieldsProps {
  status: AiConnectionStatus | null;
  signIn: SignIn;
  back(): void;
  next(): void;
}

export function ConnectionStep(props: ConnectionStepProps) {
  const { draft, setDraft, status, signIn } = props;
  const mode = draft.aiConnectionMode;
  // The status describes the stored connection: once another mode is picked it says nothing
  // about the connection being set up, so it is shown only while the modes agree.
  const modeStatus = status?.mode === mode ? status : null;
  return (
    <div class="setup-step">
      <h2>Choose how Drel thinks</h2>
      <ModeCards
        active={mode}
        onChoose={(chosen) => setDraft((d) => applyConnectionMode(d, chosen))}
        body={(copy) => (
          <>
            <span class="mode-card-text">{copy.subtitle}</span>
            <span class="hotkey-hint">{copy.need}</span>
          </>
        )}
      />
      {mode === "byok" && <ConnectionFields {...props} />}
      {mode === "local_custom" && <LocalFields {...props} />}
      {mode === "harlix_managed" && (
        <>
          <ManagedSignIn signIn={signIn} />
          {status && !status.ready && (
            <CheckBox
              checked={draft.aiConnectionAcknowledgedUnavailable}
              onChange={(checked) => setDraft((d) => ({ ...d, aiConnectionAcknowledgedUnavailable: checked }))}
            >
              Acknowledge Harlix Agent Credits are not connected yet. I will sign in, paste a token, or switch modes before starting Drel.
            </CheckBox>
          )}
        </>
      )}
      {modeStatus && <ConnectionFinding status={modeStatus} />}
      <StepActions back={props.back} next={props.next} />
    </div>
  );
}
