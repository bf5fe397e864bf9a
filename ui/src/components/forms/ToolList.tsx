import { plainReason, readinessLabel, type McpServerSpec } from "../../logic/mcpSelection";
import type { McpReadiness } from "../../state/mission";

// The wizard and the settings dialog write a row's details a little differently.
const LOOKS = {
  wizard: { join: " · ", lead: "· ", reasonMark: "· ", tooltips: true, labelled: true },
  settings: { join: " - ", lead: "", reasonMark: "- ", tooltips: false, labelled: false },
};

interface ToolListProps {
  look: keyof typeof LOOKS;
  catalog: McpServerSpec[];
  enabled: string[];
  readiness: ReadonlyMap<string, McpReadiness>;
  onToggle(id: string): void;
}

export function ToolList({ look, catalog, enabled, readiness, onToggle }: ToolListProps) {
  const style = LOOKS[look];
  return (
    <div class={`tool-list ${look}`}>
      {catalog.map((entry) => {
        const ticked = enabled.includes(entry.id);
        // An unticked tool shows its readiness too, so the user sees why it was left out.
        const state = readiness.get(entry.id);
        const chip = state && readinessLabel(state.status);
        return (
          <div key={entry.id} class="tool-row" data-tool={entry.id}>
            <label class="tool-head">
              <input type="checkbox" checked={ticked} onChange={() => onToggle(entry.id)} />
              <strong>{entry.label}</strong>
              <span class="secondary">{`${style.lead}${entry.category}${style.join}${entry.transport.type}`}</span>
            </label>
            <div class="tool-chips">
              <span class="hotkey-hint" title={style.tooltips ? `Risk: ${entry.risk}` : undefined}>{`risk: ${entry.risk}`}</span>
              <span class="hotkey-hint" title={style.tooltips ? `Scope: ${entry.scope}` : undefined}>{`scope: ${entry.scope}`}</span>
              {state && chip && (
                <span
                  class={`hotkey-hint readiness-chip tone-${chip.tone}`}
                  title={style.tooltips ? (state.reasons ?? []).map(plainReason).join("; ") : undefined}
                >
                  {style.labelled ? chip.text : state.status}
                </span>
              )}
            </div>
            {state?.reasons?.map((reason, index) => (
              <div key={index} class="tool-reason">{`${style.reasonMark}${plainReason(reason)}`}</div>
            ))}
          </div>
        );
      })}
    </div>
  );
}
