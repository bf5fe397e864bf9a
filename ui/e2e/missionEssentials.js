// What of mission control must show without scrolling it: its title, its primary action and
// the six tiles' values, each whole inside the box as it stands and inside the window.
// Answers a list of faults, each "<what>: <why>". Plain script, run as it is in both engines.
(() => {
  const box = document.querySelector(".mission-control");
  if (!box) return ["mission-control: not shown"];
  const faults = [];
  if (box.scrollTop !== 0) faults.push(`mission-control: scrolled by ${box.scrollTop}`);
  const frame = box.getBoundingClientRect();
  const parts = [
    ["title", box.querySelector(".mission-title")],
    ["primary action", box.querySelector(".mission-next")],
    ...[...box.querySelectorAll(".status-tile")].map((tile) => [
      `tile ${tile.querySelector(".status-tile-label").innerText}`,
      tile.querySelector(".status-tile-value"),
    ]),
  ];
  if (parts.length !== 8) faults.push(`mission-control: ${parts.length - 2} tiles`);
  for (const [name, element] of parts) {
    const r = element.getBoundingClientRect();
    const inside =
      r.width > 0 &&
      r.height > 0 &&
      r.top >= frame.top &&
      r.bottom <= frame.bottom &&
      r.left >= frame.left &&
      r.right <= frame.right &&
      r.bottom <= window.innerHeight &&
      r.right <= window.innerWidth;
    if (!inside) faults.push(`${name}: ${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)} outside ${Math.round(frame.left)},${Math.round(frame.top)} ${Math.round(frame.width)}x${Math.round(frame.height)}`);
  }
  return faults;
})
