// The shell's end of the bridge, run in a script world of its own and only in the app's own page:
// the native channel is visible in that world alone, so no other page, frame or script can post
// to it. Every message names the security origin of the document that sends it.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.korvalix;
  const post = (message) => channel.postMessage(JSON.stringify({ ...message, origin: self.origin }));
  const tell = (type, detail) =>
    document.dispatchEvent(new CustomEvent("korvalix-bridge:" + type, { detail: JSON.stringify(detail) }));

  document.addEventListener("korvalix-bridge:send", (e) => {
    let call;
    try {
      call = JSON.parse(e.detail);
    } catch {
      return;
    }
    post(call.message).then(
      (value) => tell("reply", { id: call.id, ok: true, value }),
      (err) => tell("reply", { id: call.id, ok: false, value: String(err && err.message !== undefined ? err.message : err) }),
    );
  });

  // The shell delivers events here (into this world); the page's listeners get them as DOM events.
  Object.defineProperty(window, "__korvalixDeliver", {
    value: (event, payload) => tell("event", { event, payload }),
  });

  // Elements marked data-drag-region move the window on a primary-button press. A press on a
  // control inside the region (the title bar's buttons) stays a click.
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = e.target.closest("[data-drag-region]");
    if (!region) return;
    const control = e.target.closest("button, a, input, select, textarea, label, [role='button']");
    if (control && region.contains(control)) return;
    e.preventDefault();
    post({ kind: "drag" }).catch((err) => console.error(err));
  });
})();
