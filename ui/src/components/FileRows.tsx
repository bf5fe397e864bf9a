import type { RefObject } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";

export interface FileItem {
  key: string;
  label: string;
  isDir: boolean;
  title?: string;
}

interface FileRowsProps {
  items: FileItem[];
  // The element that scrolls the list.
  scroller: RefObject<HTMLElement | null>;
  onOpen(index: number): void;
}

const ROW_HEIGHT = 20;
// Rows drawn beyond each edge of the view, so a quick scroll shows no gap.
const OVERSCAN = 10;

// Only the part of the list that lies in view, and the rows just outside it, is drawn; the
// list keeps the height of all its rows, so every row is reached by scrolling. Arrow keys,
// Page Up and Down, Home and End move the active row (kept in view) and Enter opens it.
export function FileRows({ items, scroller, onOpen }: FileRowsProps) {
  const list = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 0 });
  const [active, setActive] = useState(0);

  useLayoutEffect(() => {
    const body = scroller.current;
    if (!body) return;
    const measure = () => {
      const top = body.getBoundingClientRect().top - (list.current?.getBoundingClientRect().top ?? 0);
      setView({ top, height: body.clientHeight });
    };
    measure();
    body.addEventListener("scroll", measure, { passive: true });
    const resized = new ResizeObserver(measure);
    resized.observe(body);
    return () => {
      body.removeEventListener("scroll", measure);
      resized.disconnect();
    };
  }, []);
  useLayoutEffect(() => setActive(0), [items]);

  const pageRows = Math.max(1, Math.floor(view.height / ROW_HEIGHT) - 1);
  const moveTo = (index: number) => {
    const next = Math.min(items.length - 1, Math.max(0, index));
    setActive(next);
    const body = scroller.current;
    const start = list.current;
    if (!body || !start) return;
    const rowTop = start.getBoundingClientRect().top - body.getBoundingClientRect().top + body.scrollTop + next * ROW_HEIGHT;
    if (rowTop < body.scrollTop) body.scrollTop = rowTop;
    else if (rowTop + ROW_HEIGHT > body.scrollTop + body.clientHeight) body.scrollTop = rowTop + ROW_HEIGHT - body.clientHeight;
  };
  const steps: Record<string, number> = {
    ArrowDown: active + 1,
    ArrowUp: active - 1,
    PageDown: active + pageRows,
    PageUp: active - pageRows,
    Home: 0,
    End: items.length - 1,
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter") onOpen(active);
    else if (event.key in steps) moveTo(steps[event.key]);
    else return;
    event.preventDefault();
  };

  const first = Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(items.length, Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN);
  const drawn = [];
  for (let index = first; index < last; index++) {
    const item = items[index];
    drawn.push(
      <div
        key={item.key}
        id={`file-row-${index}`}
        role="option"
        aria-selected={index === active}
        class={`file-row ${item.isDir ? "folder" : "file"}${index === active ? " active" : ""}`}
        title={item.title}
        style={{ position: "absolute", top: `${index * ROW_HEIGHT}px`, left: 0, right: 0, height: `${ROW_HEIGHT}px` }}
        onClick={() => (setActive(index), onOpen(index))}
      >
        {item.label}
      </div>,
    );
  }
  return (
    <div
      ref={list}
      class="file-rows"
      data-panel-main
      role="listbox"
      aria-label="Files"
      tabIndex={0}
      aria-activedescendant={`file-row-${active}`}
      style={{ position: "relative", height: `${items.length * ROW_HEIGHT}px` }}
      onKeyDown={onKeyDown}
    >
      {drawn}
    </div>
  );
}
