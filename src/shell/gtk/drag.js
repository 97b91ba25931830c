// Elements marked data-drag-region move the window on a primary-button press. A press on a control
// inside the region (the title bar's buttons) stays a click.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.korvalix;
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = e.target.closest("[data-drag-region]");
    if (!region) return;
    const control = e.target.closest("button, a, input, select, textarea, label, [role='button']");
    if (control && region.contains(control)) return;
    e.preventDefault();
    channel.postMessage(JSON.stringify({ kind: "drag" })).catch((err) => console.error(err));
  });
})();
