import type { ComponentChildren } from "preact";
import type { PanelLayout } from "../state/panels";

interface PanelProps {
  name: string;
  title: string;
  layout: PanelLayout;
  defaultWidth: number;
  hideLabel: string;
  hideTooltip: string;
  headerTooltip?: string;
  onHide(): void;
  // Controls of the header's own, before the hide button.
  actions?: ComponentChildren;
  // Kept on the page but not shown (the terminal keeps its session so).
  hidden?: boolean;
  children: ComponentChildren;
}

// The frame every overlay panel shares: placed on its layout's side, a header with a hide button.
export function Panel(props: PanelProps) {
  const { layout } = props;
  const size = layout.side === "bottom" ? { height: `${layout.height ?? 300}px` } : { width: `${layout.width ?? props.defaultWidth}px` };
  return (
    <section class={`panel ${layout.side} ${props.name}-panel`} style={size} hidden={props.hidden}>
      <header class="panel-header" title={props.headerTooltip}>
        <span class="panel-title">{props.title}</span>
        <span class="panel-actions">
          {props.actions}
          <button class="panel-hide" type="button" title={props.hideTooltip} onClick={props.onHide}>
            {props.hideLabel}
          </button>
        </span>
      </header>
      {props.children}
    </section>
  );
}
