import type { McpServerSpec } from "../../logic/mcpSelection";
import type { McpReadiness } from "../../state/mission";
import { ToolList } from "../forms/ToolList";

interface ToolsTabProps {
  catalog: McpServerSpec[];
  enabled: string[];
  readiness: ReadonlyMap<string, McpReadiness>;
  loading: boolean;
  recheck(): void;
  toggle(id: string): void;
}

export function ToolsTab({ catalog, enabled, readiness, loading, recheck, toggle }: ToolsTabProps) {
  return (
    <div class="settings-tab">
      <div class="settings-row spread">
        <span>Tools Drel can use. Changes apply on save.</span>
        <button type="button" class="small" disabled={loading} onClick={recheck}>
          {loading ? "Checking..." : "Recheck"}
        </button>
      </div>
      <ToolList look="settings" catalog={catalog} enabled={enabled} readiness={readiness} onToggle={toggle} />
    </div>
  );
}
