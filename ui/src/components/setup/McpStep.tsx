import type { McpServerSpec } from "../../logic/mcpSelection";
import type { McpReadiness } from "../../state/mission";
import { ToolList } from "../forms/ToolList";
import { StepActions } from "./StepActions";

interface McpStepProps {
  catalog: McpServerSpec[];
  enabled: string[];
  readiness: ReadonlyMap<string, McpReadiness>;
  loading: boolean;
  toggle(id: string): void;
  back(): void;
  next(): void;
}

export function McpStep({ catalog, enabled, readiness, loading, toggle, back, next }: McpStepProps) {
  return (
    <div class="setup-step">
      <p>Pick the tools Drel can use. You can change this later.</p>
      <p class="setup-tiny" role="status" aria-live="polite">
        {loading ? "Checking readiness…" : "Risk, scope, and readiness shown for each tool."}
      </p>
      <ToolList look="wizard" catalog={catalog} enabled={enabled} readiness={readiness} onToggle={toggle} />
      <StepActions back={back} next={next} />
    </div>
  );
}
