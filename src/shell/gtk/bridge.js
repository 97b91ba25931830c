// The page's only way to the native side: commands, events and minimizing the window.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.korvalix;
  const send = (message) => channel.postMessage(JSON.stringify(message));
  const listeners = new Map();

  Object.defineProperty(window, "__korvalixDeliver", {
    value: (event, payload) => {
      const handlers = listeners.get(event);
      if (!handlers) return;
      const value = JSON.parse(payload);
      for (const handler of [...handlers]) {
        try {
          handler(value);
        } catch (e) {
          console.error(e);
        }
      }
    },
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
})();
