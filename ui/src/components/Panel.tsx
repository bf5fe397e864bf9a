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
  children: ComponentChildren;
}

// The frame every overlay panel shares: placed on its layout's side, a header with a hide button.
export function Panel(props: PanelProps) {
  const { layout } = props;
  const size = layout.side === "bottom" ? { height: `${layout.height ?? 300}px` } : { width: `${layout.width ?? props.defaultWidth}px` };
  return (
    <section class={`panel ${layout.side} ${props.name}-panel`} style={size}>
      <header class="panel-header" title={props.headerTooltip}>
        <span class="panel-title">{props.title}</span>
        <button class="panel-hide" type="button" title={props.hideTooltip} onClick={props.onHide}>
          {props.hideLabel}
        </button>
      </header>
      {props.children}
    </section>
  );
}
