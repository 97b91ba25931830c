// The GTK shell's end of the bridge, run in a script world of its own and only in the app's own
// page: the native channel is visible in this world alone, so no other page, frame or script can
// post to it, and the origin each message names is that of the document that sends it.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.korvalix;
  document.addEventListener("korvalix-bridge:send", (e) => {
    if (typeof e.detail === "string") channel.postMessage({ origin: self.origin, message: e.detail });
  });
  // The shell hands replies and events in here; the page's side gets them as DOM events.
  Object.defineProperty(window, "__korvalixDeliver", {
    value: (text) => document.dispatchEvent(new CustomEvent("korvalix-bridge:message", { detail: text })),
  });
})();
