// The page's only way to the native side, for both shells: window.korvalixHost with commands,
// events, minimizing and dragging the window. Messages and replies have one form (see
// page_host.h); only the transport differs, a few lines per shell:
// - WebView2: web messages through window.chrome.webview.
// - WebKitGTK: the native channel lives in the shell's own script world (gtk/channel.js), out of
//   the page's reach; the two worlds share only the document, so messages cross as DOM events
//   carrying JSON text.
(() => {
  "use strict";
  // The page's origin in this build's shell, written in when the page is embedded.
  const pageOrigin = "@PAGE_ORIGIN@";
  const webview = window.chrome && window.chrome.webview;
  const transport = webview
    ? {
        send: (message) => webview.postMessage(message),
        receive: (deliver) => webview.addEventListener("message", (e) => deliver(e.data)),
      }
    : {
        send: (message) =>
          document.dispatchEvent(new CustomEvent("korvalix-bridge:send", { detail: JSON.stringify(message) })),
        receive: (deliver) =>
          document.addEventListener("korvalix-bridge:message", (e) => {
            if (typeof e.detail === "string") deliver(JSON.parse(e.detail));
          }),
      };
  // Only the program's own page gets it (WebView2 runs this script in every document and frame).
  if (window !== window.top || location.origin !== pageOrigin) return;

  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  const send = (message) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      transport.send(Object.assign({}, message, { id }));
    });

  transport.receive((m) => {
    if (!m || typeof m !== "object") return;
    if (m.kind === "reply") {
      const call = pending.get(m.id);
      if (!call) return;
      pending.delete(m.id);
      if (m.ok) call.resolve(m.value);
      else call.reject(new Error(String(m.error)));
    } else if (m.kind === "draw") {
      // The host waits to hear that what it sent before has been drawn. The second animation frame
      // comes once the first, which holds it, has been painted; a hidden page paints nothing.
      const ask = m.ask;
      const answer = () => send({ kind: "drawn", ask }).catch((err) => console.error(err));
      if (document.visibilityState === "hidden") answer();
      else requestAnimationFrame(() => requestAnimationFrame(answer));
    } else if (m.kind === "event") {
      const handlers = listeners.get(m.event);
      if (!handlers) return;
      for (const handler of [...handlers]) {
        try {
          handler(m.payload);
        } catch (err) {
          console.error(err);
        }
      }
    }
  });

  const host = {
    invoke(name, args) {
      return send({ kind: "invoke", name: String(name), args: args ?? {} });
    },
    listen(event, handler) {
      const name = String(event);
      let handlers = listeners.get(name);
      if (!handlers) {
        handlers = new Set();
        listeners.set(name, handlers);
        send({ kind: "listen", event: name }).catch((err) => console.error(err));
      }
      handlers.add(handler);
      return () => {
        handlers.delete(handler);
      };
    },
    minimize() {
      send({ kind: "minimize" }).catch((err) => console.error(err));
    },
  };
  Object.defineProperty(window, "korvalixHost", { value: Object.freeze(host) });

  // Elements marked data-drag-region move the window on a primary-button press; a press on a
  // control inside the region (the title bar's buttons) stays a click.
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = e.target.closest("[data-drag-region]");
    if (!region) return;
    const control = e.target.closest("button, a, input, select, textarea, label, [role='button']");
    if (control && region.contains(control)) return;
    e.preventDefault();
    send({ kind: "drag" }).catch((err) => console.error(err));
  });
})();
