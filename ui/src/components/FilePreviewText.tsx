import { useState } from "preact/hooks";
import { previewPartEnd } from "../logic/previewParts";

// The preview's text, drawn a part at a time: the first part at once, the next whenever the
// user scrolls within a box's height of the end of what is drawn. The caller keys it by file,
// so another file starts again from its first part.
export function FilePreviewText({ text }: { text: string }) {
  const [drawn, setDrawn] = useState(() => previewPartEnd(text, 0));
  const onScroll = (event: Event) => {
    const box = event.currentTarget as HTMLElement;
    if (drawn < text.length && box.scrollTop + 2 * box.clientHeight >= box.scrollHeight) setDrawn(previewPartEnd(text, drawn));
  };
  return (
    <pre class="file-preview" onScroll={onScroll}>
      {drawn < text.length ? text.slice(0, drawn) : text}
    </pre>
  );
}
