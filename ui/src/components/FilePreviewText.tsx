import { useEffect, useRef, useState } from "preact/hooks";
import { previewPartEnd } from "../logic/previewParts";

// The preview's text, drawn a part at a time: the first part at once, the next whenever what
// is drawn ends within a box's height below the view (after a part is painted, so a wide box
// is filled, and as the user scrolls). Each part is a text node of its own, so drawing one
// lays out only it and not all the text before it. The caller keys it by file, so another
// file starts again from its first part.
export function FilePreviewText({ text }: { text: string }) {
  const [ends, setEnds] = useState(() => [previewPartEnd(text, 0)]);
  const box = useRef<HTMLPreElement>(null);
  const drawn = ends[ends.length - 1];
  const drawNextIfNear = () => {
    const element = box.current;
    if (element && drawn < text.length && element.scrollTop + 2 * element.clientHeight >= element.scrollHeight)
      setEnds([...ends, previewPartEnd(text, drawn)]);
  };
  useEffect(drawNextIfNear, [drawn]);
  return (
    <pre class="file-preview" ref={box} onScroll={drawNextIfNear}>
      {ends.map((end, index) => text.slice(index === 0 ? 0 : ends[index - 1], end))}
    </pre>
  );
}
