// The page's side of the bridge: window.korvalixHost. The native channel lives in the shell's own
// script world, out of the page's reach; the two worlds share only the document, so calls and
// answers cross as DOM events carrying JSON text.
(() => {
  "use strict";
  const pending = new Map();
  const listeners = new Map();
  let next = 1;

  const send = (message) =>
    new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent("korvalix-bridge:send", { detail: JSON.stringify({ id, message }) }));
    });

  document.addEventListener("korvalix-bridge:reply", (e) => {
    const { id, ok, value } = JSON.parse(e.detail);
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(new Error(value));
  });

  document.addEventListener("korvalix-bridge:event", (e) => {
    const { event, payload } = JSON.parse(e.detail);
    const handlers = listeners.get(event);
    if (!handlers) return;
    const value = JSON.parse(payload);
    for (const handler of [...handlers]) {
      try {
        handler(value);
      } catch (err) {
        console.error(err);
      }
    }
  });

  const host = {
    invoke(name, args) {
      return send({ kind: "invoke", name: String(name), args: args ?? {} }).then((text) => JSON.parse(text));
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
})();
