// The page's only way to the native side: commands, events, minimizing and dragging the window,
// over WebView2 web messages with replies. Only the program's own page gets it.
(() => {
  "use strict";
  if (window !== window.top || location.origin !== "https://korvalix.localhost") return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const post = webview.postMessage.bind(webview);
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  const send = (message) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      post(Object.assign({}, message, { id }));
    });

  webview.addEventListener("message", (e) => {
    const m = e.data;
    if (!m || typeof m !== "object") return;
    if (m.kind === "reply") {
      const p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      if (m.ok) p.resolve(m.value);
      else p.reject(new Error(String(m.error)));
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
        send({ kind: "listen", event: name }).catch((e) => console.error(e));
      }
      handlers.add(handler);
      return () => {
        handlers.delete(handler);
      };
    },
    minimize() {
      send({ kind: "minimize" }).catch((e) => console.error(e));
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

  // A link or file dropped onto the window opens nothing.
  for (const type of ["dragover", "drop"]) window.addEventListener(type, (e) => e.preventDefault());
})();
