import { applyAiMode, applyProviderPreset, COMPAT_MODES, PROVIDER_PRESETS } from "../../logic/connectionModes";
import { endpointFinding } from "../../logic/connectionLabels";
import type { AiConnectionStatus } from "../../state/mission";
import { ConnectionCommonFields, type ConnectionFieldsProps } from "../forms/ConnectionCommonFields";
import { CheckBox, Choice, Field } from "../forms/Field";
import { ModeCards } from "../forms/ModeCards";

interface ProviderTabProps extends ConnectionFieldsProps {
  status: AiConnectionStatus | null;
}

export function ProviderTab(props: ProviderTabProps) {
  const { draft, setDraft, status } = props;
  const mode = draft.aiConnectionMode;
  return (
    <div class="settings-tab">
      <ModeCards
        active={mode}
        onChoose={(chosen) => setDraft((d) => applyAiMode(d, chosen))}
        body={(copy) => <span class="mode-card-text">{copy.description}</span>}
      />
      {status && (
        <div class="setup-note" role="status" aria-live="polite">
          {status.userFacingMessage}
          {endpointFinding(status) !== null && ` ${endpointFinding(status)}`}
        </div>
      )}
      {mode === "local_custom" && (
        <Choice
          label="Compatibility mode"
          value={draft.aiConnectionProvider}
          options={COMPAT_MODES}
          onValue={(value) => setDraft((d) => ({ ...d, aiConnectionProvider: value, provider: value }))}
        />
      )}
      {mode === "byok" && (
        <Choice
          label="Model provider"
          value={draft.aiConnectionProvider}
          options={PROVIDER_PRESETS.map((preset) => [preset.id, preset.label])}
          onValue={(id) => setDraft((d) => applyProviderPreset(d, id))}
        />
      )}
      {mode === "harlix_managed" && (
        <CheckBox
          checked={draft.aiConnectionAcknowledgedUnavailable}
          onChange={(checked) => setDraft((d) => ({ ...d, aiConnectionAcknowledgedUnavailable: checked }))}
        >
          Harlix Agent Credits are not available on this machine yet. I understand Drel will need a valid Harlix token or another AI connection
          before chat can complete.
        </CheckBox>
      )}
      <ConnectionCommonFields {...props} />
      <Field label="Overlay hotkey" value={draft.hotkey} onValue={(hotkey) => setDraft((d) => ({ ...d, hotkey }))} />
    </div>
  );
}
