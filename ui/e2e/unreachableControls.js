// What of the overlay a user cannot reach. Every control of mission control, the project
// sync panel, each panel and the status bar is scrolled into view inside its own box; then
// the element at its centre must be the control (or inside it), and the control must lie
// inside the window. Answers { checked, faults }, each a list of "<box>: <control>" lines.
// Plain script, run as it is by the component tests and by the real-window test.
(() => {
  const boxes = [".mission-control", ".project-sync-panel", ".chat-panel", ".terminal-panel", ".files-panel", ".status-bar"];
  const controls = "button, input, textarea, select, a[href], .file-row, .terminal-host";
  const describe = (element) =>
    (element.innerText || element.getAttribute("aria-label") || element.placeholder || element.value || element.className)
      .trim()
      .replace(/\s+/g, " ")
      .slice(0, 48);
  const scrolledOutside = (box) => {
    if (window.scrollX !== 0 || window.scrollY !== 0) return "the page";
    for (let node = box.parentElement; node; node = node.parentElement) {
      if (node.scrollTop !== 0 || node.scrollLeft !== 0) return node.className || node.tagName;
    }
    return null;
  };

  const checked = [];
  const faults = [];
  for (const selector of boxes) {
    const box = document.querySelector(selector);
    if (!box) continue;
    const name = selector.slice(1);
    // The terminal widget's own inner elements are the terminal's business, not the layout's.
    const own = [...box.querySelectorAll(controls)].filter((element) => !element.closest(".xterm"));
    for (const control of own) {
      const line = `${name}: ${describe(control)}`;
      checked.push(line);
      control.scrollIntoView({ block: "nearest", inline: "nearest" });
      const outside = scrolledOutside(box);
      if (outside) faults.push(`${line}: reaching it scrolled ${outside}`);
      const r = control.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) {
        faults.push(`${line}: not shown`);
        continue;
      }
      if (r.left < 0 || r.top < 0 || r.right > window.innerWidth || r.bottom > window.innerHeight) {
        faults.push(`${line}: outside the window (${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)})`);
        continue;
      }
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!hit || !(hit === control || control.contains(hit))) {
        const cover = hit ? hit.closest(boxes.join(", ")) ?? hit : null;
        faults.push(`${line}: covered by ${cover ? cover.className || cover.tagName : "nothing"}`);
      }
    }
  }
  return { checked, faults };
})
