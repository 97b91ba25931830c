// The Chromium behind the stand-in web-view runtime. The stand-in DLL (under Wine) connects over
// loopback, one connection per web view, and this process gives each web view a page of its own in a
// headless Chromium, doing what the WebView2 runtime does around it:
//   - every navigation of the top-level document waits for the host's NavigationStarting verdict, and
//     every navigation of a frame inside it for its FrameNavigationStarting verdict;
//   - every request is answered by the host's WebResourceRequested handler, exactly as it answers
//     (status, headers, body); nothing goes to the network;
//   - the host's document-created scripts run in every new document, after window.chrome.webview;
//   - chrome.webview.postMessage of the top-level document reaches WebMessageReceived with the URL of
//     the frame that sent it; the host's web messages arrive as `message` events;
//   - a new window (window.open, target=_blank) waits for the host's NewWindowRequested verdict;
//   - the page is laid out in the view's pixels over the window's scale times the host's zoom factor,
//     and drawn at that device scale; a click on the view lands at the same point of the page.
// The test talks to this process on stdin/stdout, one JSON object a line: {"id", "op", ...} in,
// {"id", "ok", "value"|"error"} out; what the relay notices on its own goes out as {"note": {...}}.
//
//   node webview_relay.mjs [--chromium PATH]
// prints {"port": N} first.
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { createInterface } from "node:readline";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { mkdirSync, writeFileSync } from "node:fs";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(resolve(here, "../../page/package.json"));
const { chromium } = require("playwright-core");

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  return at >= 0 ? argv[at + 1] : fallback;
};

const out = (record) => process.stdout.write(JSON.stringify(record) + "\n");
const note = (record) => out({ note: record });

// window.chrome.webview as the runtime documents it: an EventTarget with postMessage (the message
// converted to JSON, posted asynchronously) and `message` events whose data is the host's message and
// whose source is chrome.webview itself. It exists in every frame; only the top-level document's
// messages reach WebMessageReceived (the relay drops a child frame's: this host has no frame handlers).
const webviewScript = `(() => {
  const binding = window.__korvalixRelayPost;
  class WebView extends EventTarget {
    postMessage(message) {
      const json = JSON.stringify(message);
      if (json === undefined) throw new TypeError("postMessage: the message cannot be converted to JSON");
      binding(json);
    }
  }
  const webview = new WebView();
  if (!window.chrome) Object.defineProperty(window, "chrome", { value: {}, configurable: true });
  Object.defineProperty(window.chrome, "webview", { value: webview, enumerable: true });
  Object.defineProperty(window, "__korvalixRelayDeliver", {
    value: (json) => {
      const event = new MessageEvent("message", { data: JSON.parse(json) });
      Object.defineProperty(event, "source", { value: webview });
      webview.dispatchEvent(event);
    },
  });
})();`;

// Playwright's resource types that name one of the runtime's resource contexts; the rest are "other".
const contexts = new Set(["document", "stylesheet", "image", "media", "font", "script", "xhr", "fetch", "manifest"]);

class View {
  constructor(relay, socket, id) {
    this.relay = relay;
    this.socket = socket;
    this.id = id;
    this.asked = new Map();
    this.lastAsk = 0;
    this.ordered = Promise.resolve();
    this.hostNavigation = null;
    this.violations = [];
    this.newPages = [];
    this.popupVerdicts = [];
    this.ready = this.open();
  }

  async open() {
    // The view's size and scale are the host's (see "bounds"), not Playwright's.
    this.context = await this.relay.browser.newContext({
      viewport: null,
      serviceWorkers: "block",
      acceptDownloads: false,
    });
    this.page = await this.context.newPage();
    this.cdp = await this.context.newCDPSession(this.page);
    this.scale = 1;
    await this.metrics(880, 560, 1);
    await this.page.exposeBinding("__korvalixRelayPost", (source, json) => this.fromPage(source.frame, json));
    await this.page.exposeBinding("__korvalixRelayViolation", (source, v) => this.violations.push(v));
    await this.page.addInitScript(webviewScript);
    // What the policy refuses, as the page's own reports of it.
    await this.page.addInitScript(() =>
      document.addEventListener("securitypolicyviolation", (e) =>
        window.__korvalixRelayViolation({ directive: e.effectiveDirective, blocked: e.blockedURI }),
      ),
    );
    await this.context.route("**/*", (route, request) => this.route(route, request).catch((e) => this.fault(e)));
    this.context.on("page", (p) => {
      if (p !== this.page) this.popup(p);
    });
    this.page.on("load", () => this.send({ t: "loaded", uri: this.page.url() }));
    this.page.on("pageerror", (e) => note({ view: this.id, pageError: String(e) }));
    this.page.on("console", (m) => {
      if (m.type() === "error") note({ view: this.id, consoleError: m.text() });
    });
  }

  fault(e) {
    note({ view: this.id, relayError: String(e && e.stack ? e.stack : e) });
  }

  send(message) {
    if (!this.socket.destroyed) this.socket.write(JSON.stringify(message) + "\n");
  }

  // A question to the runtime; its answer comes back with the same id.
  ask(message) {
    const id = ++this.lastAsk;
    return new Promise((resolve) => {
      this.asked.set(id, { resolve });
      this.send({ ...message, id });
    });
  }

  // What the runtime sends: answers, and the host's calls in the order it made them.
  fromRuntime(m) {
    if (m.t === "answer") {
      const waiting = this.asked.get(m.id);
      this.asked.delete(m.id);
      if (waiting) waiting.resolve(m);
      return;
    }
    this.ordered = this.ordered.then(() => this.hostCall(m)).catch((e) => this.fault(e));
  }

  async hostCall(m) {
    await this.ready;
    switch (m.t) {
      case "script":
        await this.page.addInitScript(m.text);
        break;
      case "navigate":
        // Not awaited: the navigation waits for the host's own verdict and files.
        this.hostNavigation = m.uri;
        this.page.goto(m.uri, { waitUntil: "commit" }).catch((e) => note({ view: this.id, navigateFailed: m.uri, error: String(e).split("\n")[0] }));
        break;
      case "post":
        // To the document there now; one that is going away drops it, as the runtime does.
        await this.page
          .mainFrame()
          .evaluate((json) => window.__korvalixRelayDeliver(json), m.json)
          .catch((e) => note({ view: this.id, postDropped: String(e).split("\n")[0] }));
        break;
      case "bounds": {
        // As the runtime does: one CSS pixel is the window's scale times the zoom factor in the
        // view's pixels, for the layout and for the drawing alike.
        const scale = (m.dpi > 0 ? m.dpi / 96 : 1) * (m.zoom > 0 ? m.zoom : 1);
        const [l, t, r, b] = m.rect;
        if (r > l && b > t) {
          this.scale = scale;
          await this.metrics(Math.round((r - l) / scale), Math.round((b - t) / scale), scale);
        }
        break;
      }
      case "mouse": {
        // A press or release on the view, in its pixels: a real input event at that point of the page.
        await this.page.mouse.move(m.x / this.scale, m.y / this.scale);
        await (m.event === "down" ? this.page.mouse.down() : this.page.mouse.up());
        break;
      }
      case "background": {
        const [a, r, g, b] = m.argb;
        this.background = { r, g, b, a: a / 255 };
        await this.cdp.send("Emulation.setDefaultBackgroundColorOverride", { color: this.background });
        break;
      }
      default:
        note({ view: this.id, unknownCall: m });
    }
  }

  metrics(width, height, deviceScaleFactor) {
    return this.cdp.send("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor, mobile: false });
  }

  fromPage(frame, json) {
    if (frame !== this.page.mainFrame()) {
      note({ view: this.id, frameMessageDropped: frame.url() });
      return;
    }
    this.send({ t: "message", source: frame.url(), json });
  }

  async route(route, request) {
    let frame = null;
    try {
      frame = request.frame();
    } catch {
      // a new window's first navigation (or a worker's request): no frame yet
    }
    const url = request.url();
    if (!frame && request.isNavigationRequest()) return this.popupNavigation(route, url);
    const mainDocument = request.isNavigationRequest() && frame === this.page.mainFrame();
    if (mainDocument) {
      const byHost = this.hostNavigation === url;
      this.hostNavigation = null;
      const verdict = await this.ask({ t: "navigationStarting", uri: url, userInitiated: byHost, redirected: !!request.redirectedFrom() });
      if (verdict.cancel) return route.abort("aborted");
    } else if (request.isNavigationRequest() && frame.page() === this.page) {
      // A frame inside the document: the runtime's FrameNavigationStarting.
      const verdict = await this.ask({ t: "frameNavigationStarting", uri: url, userInitiated: false });
      if (verdict.cancel) return route.abort("aborted");
    }
    const headers = (await request.headersArray()).map(({ name, value }) => [name, value]);
    const served = await this.ask({
      t: "request",
      uri: url,
      method: request.method(),
      headers,
      context: contexts.has(request.resourceType()) ? request.resourceType() : "other",
      mainDocument,
    });
    if (!served.handled) {
      // The runtime would go to the network; there is none here but loopback.
      note({ view: this.id, unserved: url });
      return route.abort("internetdisconnected");
    }
    const merged = {};
    for (const [name, value] of served.headers) {
      const key = name.toLowerCase();
      merged[key] = key in merged ? `${merged[key]}, ${value}` : value;
    }
    await route.fulfill({ status: served.status, headers: merged, body: Buffer.from(served.body, "base64") });
  }

  // A window the page opens. Its first navigation comes before Playwright knows its frame, so the
  // verdict is asked from the route and matched to the new pages in the order both appear; a window
  // opened without an address (nothing to route) is asked about when it appears.
  async popupNavigation(route, url) {
    const verdict = this.ask({ t: "newWindow", uri: url, userInitiated: true });
    this.popupVerdicts.push(verdict);
    this.popupArrived();
    const answer = await verdict;
    note({ view: this.id, newWindow: url, handled: answer.handled, windowGiven: answer.windowGiven });
    // Handled without a window of the host's: nothing loads. Else a window of the runtime's own,
    // outside the host's reach: it stays open (a test sees it), offline.
    return route.abort(answer.handled || answer.windowGiven ? "aborted" : "internetdisconnected");
  }

  popup(page) {
    this.newPages.push(page);
    this.popupArrived();
    setTimeout(() => {
      if (this.newPages.includes(page) && page.url() === "about:blank") {
        this.popupVerdicts.push(this.ask({ t: "newWindow", uri: "about:blank", userInitiated: true }));
        this.popupArrived();
      }
    }, 300);
  }

  popupArrived() {
    while (this.newPages.length && this.popupVerdicts.length) {
      const page = this.newPages.shift();
      this.popupVerdicts.shift().then((answer) => {
        if (answer.handled || answer.windowGiven) page.close().catch(() => {});
      });
    }
  }

  async close() {
    for (const [, waiting] of this.asked) waiting.resolve({ cancel: true, handled: false });
    this.asked.clear();
    await this.context?.close().catch(() => {});
  }
}

// What the test may ask of a view.
const ops = {
  async wait(view, a) {
    await view.page.locator(a.selector).first().waitFor({ state: a.state ?? "visible", timeout: a.timeout });
    return true;
  },
  async click(view, a) {
    await view.page.locator(a.selector).first().click({ timeout: a.timeout });
    return true;
  },
  async setChecked(view, a) {
    await view.page.locator(a.selector).first().setChecked(a.value, { timeout: a.timeout });
    return true;
  },
  async evaluate(view, a) {
    return view.page.evaluate(a.expression);
  },
  // Once the view has settled: one view mounted, fonts loaded, every finite animation at its end.
  async screenshot(view, a) {
    mkdirSync(dirname(a.path), { recursive: true });
    await view.page.waitForFunction(
      () =>
        document.querySelectorAll("[data-view]").length === 1 &&
        document.getAnimations().every((x) => x.playState !== "running" || x.effect?.getTiming().iterations === Infinity),
      null,
      { timeout: a.timeout },
    );
    await view.page.evaluate(() => document.fonts.ready.then(() => undefined));
    // In the view's own pixels, at the scale and zoom the host gave (which Playwright does not know
    // of), with nothing drawn behind the page.
    await view.cdp.send("Emulation.setDefaultBackgroundColorOverride", { color: { r: 0, g: 0, b: 0, a: 0 } });
    try {
      const { data } = await view.cdp.send("Page.captureScreenshot", { format: "png" });
      writeFileSync(a.path, Buffer.from(data, "base64"));
    } finally {
      await view.cdp.send("Emulation.setDefaultBackgroundColorOverride", view.background ? { color: view.background } : {});
    }
    return a.path;
  },
  async pages(view) {
    return view.context.pages().map((p) => p.url());
  },
  async violations(view) {
    return view.violations;
  },
  // A click as the user makes it, on a link the test adds to the page (a real user gesture).
  async clickNewLink(view, a) {
    await view.page.evaluate(
      ({ href, target }) => {
        const link = document.createElement("a");
        link.href = href;
        link.target = target;
        link.textContent = "link";
        link.id = "korvalix-relay-link";
        link.style.cssText = "position:fixed;left:300px;top:300px;z-index:99999;display:block;padding:8px";
        document.body.append(link);
      },
      { href: a.href, target: a.target ?? "_blank" },
    );
    await view.page.locator("#korvalix-relay-link").click({ timeout: a.timeout });
    await view.page.evaluate(() => document.getElementById("korvalix-relay-link")?.remove());
    return true;
  },
  // The runtime's own steps: the host window's facts, a close request, a message the real engine
  // cannot send (another origin's document in the top-level frame).
  async runtime(view, a) {
    const { t, id, ...answer } = await view.ask(a.call);
    return answer;
  },
};

class Relay {
  constructor() {
    this.views = [];
    this.waiters = [];
  }

  async start() {
    this.browser = await chromium.launch({
      executablePath: option("--chromium", "/usr/bin/chromium"),
      headless: true,
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
      ],
    });
    this.server = createServer((socket) => this.connected(socket));
    await new Promise((r) => this.server.listen(0, "127.0.0.1", r));
    out({ port: this.server.address().port });
    const input = createInterface({ input: process.stdin, crlfDelay: Infinity });
    input.on("line", (line) => this.control(line));
    input.on("close", () => this.stop());
  }

  connected(socket) {
    socket.setNoDelay(true);
    const view = new View(this, socket, this.views.length + 1);
    this.views.push(view);
    note({ view: view.id, connected: true });
    view.ready.catch((e) => view.fault(e));
    const lines = createInterface({ input: socket, crlfDelay: Infinity });
    lines.on("line", (line) => {
      let m;
      try {
        m = JSON.parse(line);
      } catch {
        note({ view: view.id, unreadable: line.slice(0, 200) });
        return;
      }
      view.fromRuntime(m);
    });
    socket.on("close", () => {
      note({ view: view.id, disconnected: true });
      view.close();
    });
    socket.on("error", () => {});
  }

  async control(line) {
    let m;
    try {
      m = JSON.parse(line);
    } catch {
      return;
    }
    try {
      const view = this.views[(m.view ?? this.views.length) - 1];
      if (!view) throw new Error(`no view ${m.view}`);
      await view.ready;
      const op = ops[m.op];
      if (!op) throw new Error(`unknown op ${m.op}`);
      out({ id: m.id, ok: true, value: (await op(view, m)) ?? null });
    } catch (e) {
      out({ id: m.id, ok: false, error: String(e && e.message ? e.message : e) });
    }
  }

  async stop() {
    this.server.close();
    for (const v of this.views) await v.close();
    await this.browser.close().catch(() => {});
    process.exit(0);
  }
}

await new Relay().start();
