import { createServer, type Server } from "node:http";
import { mkdirSync, readFileSync, existsSync, writeFileSync } from "node:fs";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Disposable, type Locator, type Page } from "playwright-core";
import { inject } from "vitest";
import { motionTimings } from "../../src/ui/tokens";
import { fillDevelopmentDefaults } from "../../build-settings";

const here = dirname(fileURLToPath(import.meta.url));
export const distDir = resolve(here, "../../dist-setup");
export const shotDir = resolve(here, "../../../test-output/page");

const types: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".jpg": "image/jpeg",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
};

export interface Served {
  url: string;
  requested: string[];
  close(): Promise<void>;
}

// Serves the built page the way the shell does: by path, nothing outside the build folder, with the
// settings a development build fills in.
export async function serveDist(): Promise<Served> {
  if (!existsSync(join(distDir, "setup.html"))) throw new Error("dist-setup is missing: run `npm run build` first");
  const requested: string[] = [];
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    requested.push(path);
    const file = normalize(join(distDir, path));
    if (!file.startsWith(distDir) || !existsSync(file) || path.endsWith("/")) {
      res.writeHead(404).end();
      return;
    }
    // The build's file names carry a hash of their content: every page of a test file may take them
    // from the browser's cache, as the program's own scheme lets the web view do.
    const cache = path.startsWith("/assets/") ? { "cache-control": "max-age=31536000, immutable" } : {};
    res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream", ...cache });
    const ext = extname(file);
    res.end(ext === ".html" || ext === ".js" || ext === ".css" ? fillDevelopmentDefaults(readFileSync(file, "utf8")) : readFileSync(file));
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  const addr = server.address();
  const port = typeof addr === "object" && addr ? addr.port : 0;
  return {
    url: `http://127.0.0.1:${port}/setup.html`,
    requested,
    close: () => new Promise((r) => server.close(() => r())),
  };
}

// Stand-in for the shell's bridge: records every command, answers from a table the test sets,
// and lets the test publish states as the native side would. The commands named in `hold` wait
// for the test's word (__resolve), oldest call first.
function bridge(config: { answers: Record<string, unknown>; hold: string[] }) {
  const w = window as unknown as Record<string, any>;
  const rec = { calls: [] as { name: string; args: unknown }[], handlers: [] as ((p: unknown) => void)[], pending: {} as Record<string, ((v: unknown) => void)[]> };
  w.__host = rec;
  w.__answers = config.answers;
  w.korvalixHost = {
    invoke(name: string, args: object) {
      rec.calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (config.hold.includes(name)) {
        return new Promise((r) => (rec.pending[name] ??= []).push(r));
      }
      const a = w.__answers[name];
      if (a && typeof a === "object" && "__reject" in a) return Promise.reject(new Error("refused"));
      return Promise.resolve(a === undefined ? null : a);
    },
    listen(event: string, handler: (p: unknown) => void) {
      rec.calls.push({ name: `listen:${event}`, args: {} });
      if (event === "setup://state") rec.handlers.push(handler);
      return () => {};
    },
    minimize() {
      rec.calls.push({ name: "minimize", args: {} });
    },
  };
  w.__onlyView = (key: string) => {
    const views = [...document.querySelectorAll("[data-view]")];
    return views.length === 1 && views[0].getAttribute("data-view") === key;
  };
  w.__emit = (state: unknown) => rec.handlers.forEach((h) => h(JSON.parse(JSON.stringify(state))));
  w.__resolve = (name: string, value: unknown) => rec.pending[name]?.shift()?.(value);
  // The browser's own animations (CSS animations and transitions, and the Web Animations the motion
  // library starts) follow the page's fake clock as well. Each is held when first seen and from then
  // on set to the time the fake clock has moved since; a finite one that has reached its end is
  // finished. One first seen has run for no more than the fake time since the last look (its own
  // clock may say otherwise: the motion library times its animations by the fake clock).
  document.addEventListener("DOMContentLoaded", () => (w.__lastFollow ??= performance.now()));
  w.__followClock = () => {
    const now = performance.now();
    const since = Math.max(0, now - (w.__lastFollow ?? now));
    w.__lastFollow = now;
    for (const a of document.getAnimations() as (Animation & { __t0?: number })[]) {
      if (a.playState === "finished" || a.playState === "idle") continue;
      if (a.__t0 === undefined) {
        a.__t0 = now - Math.min(since, Math.max(0, Number(a.currentTime ?? 0)));
        a.pause();
      }
      const t = now - a.__t0;
      const end = Number(a.effect?.getComputedTiming().endTime ?? Infinity);
      if (Number.isFinite(end) && t >= end) a.finish();
      else a.currentTime = t;
    }
  };
}

export interface Harness {
  context: BrowserContext;
  served: Served;
  // The file's one tab and the stand-in bridge its current document was opened with.
  page?: Page;
  script?: Disposable;
  close(): Promise<void>;
}

// The run's one Chromium (browser.setup.ts), connected to once per test file.
let browser: Promise<Browser> | undefined;

// The moment every test's page clock starts at: the page's time moves only when a test moves it
// (advance), so what a test sees does not depend on how fast the machine is.
export const START = Date.parse("2026-03-02T10:00:00Z");

// `scale`: device pixels per CSS pixel, as on a display set to that scale.
export async function startHarness(scale = 1): Promise<Harness> {
  const served = await serveDist();
  browser ??= chromium.connect(inject("browserEndpoint"));
  const context = await (await browser).newContext({ viewport: { width: 880, height: 560 }, deviceScaleFactor: scale });
  await context.clock.install({ time: START });
  await context.clock.pauseAt(START + 1000);
  return {
    context,
    served,
    async close() {
      await context.close();
      await served.close();
    },
  };
}

export interface OpenOptions {
  answers?: Record<string, unknown>;
  // Commands whose answers wait for `resolveHeld`; `deferState` holds setup_state.
  hold?: string[];
  deferState?: boolean;
  reducedMotion?: boolean;
}

// Loads the page afresh for a test, in the file's one tab: a new document with its own bridge, routes
// and media settings, as a new tab would have, without the cost of starting one for every test.
export async function openPage(h: Harness, opts: OpenOptions = {}): Promise<Page> {
  if (!h.page || h.page.isClosed()) h.page = await h.context.newPage();
  const page = h.page;
  await h.script?.dispose();
  await page.unrouteAll({ behavior: "ignoreErrors" });
  await page.emulateMedia({ reducedMotion: opts.reducedMotion ? "reduce" : "no-preference" });
  h.script = await page.addInitScript(bridge, {
    answers: opts.answers ?? {},
    hold: [...(opts.hold ?? []), ...(opts.deferState ? ["setup_state"] : [])],
  });
  await page.goto(h.served.url);
  await page.waitForSelector("[data-testid=window-card]");
  return page;
}

export type Call = { name: string; args: unknown };

export async function calls(page: Page): Promise<Call[]> {
  return page.evaluate(() => (window as any).__host.calls as Call[]);
}

export async function commands(page: Page): Promise<Call[]> {
  return (await calls(page)).filter((c) => c.name.startsWith("setup_") && c.name !== "setup_state" && c.name !== "setup_check_folder");
}

// Answers the oldest held call of the command `name` with `value`.
export async function resolveHeld(page: Page, name: string, value: unknown): Promise<void> {
  await page.evaluate(([n, v]) => (window as any).__resolve(n, v), [name, value] as const);
}

// Widths of the element's text drawn as the page draws it, with the font's contextual alternates
// off ("written") and on: the user's own text (paths, versions, host names) is drawn as written.
export async function alternatesOf(locator: Locator): Promise<{ shown: number; written: number; alternates: number }> {
  return locator.evaluate((el) => {
    const width = (calt: boolean | null) => {
      const copy = el.cloneNode(true) as HTMLElement;
      Object.assign(copy.style, { position: "absolute", left: "0", top: "0", width: "auto", maxWidth: "none", whiteSpace: "nowrap" });
      if (calt !== null) {
        copy.style.fontVariantLigatures = calt ? "contextual" : "no-contextual";
        copy.style.fontFeatureSettings = `"calt" ${calt ? 1 : 0}`;
      }
      el.parentElement!.append(copy);
      const w = copy.getBoundingClientRect().width;
      copy.remove();
      return w;
    };
    return { shown: width(null), written: width(false), alternates: width(true) };
  });
}

export async function clearCalls(page: Page): Promise<void> {
  await page.evaluate(() => ((window as any).__host.calls.length = 0));
}

export async function emit(page: Page, state: unknown): Promise<void> {
  await page.evaluate((s) => (window as any).__emit(s), state);
}

// Moves the page's clock on by `ms` (its timers fire and its animation frames run, one per 16 ms),
// and the browser's animations with it. An animation the page starts on the way follows from the
// end of the step, so a view change is over after a few steps of its own length.
export async function advance(page: Page, ms: number): Promise<void> {
  await step(page, ms, null);
}

// One step of `advance`; tells at its end whether the view `key` is the only one mounted.
async function step(page: Page, ms: number, key: string | null): Promise<boolean> {
  await page.clock.runFor(ms);
  return page.evaluate((k) => {
    (window as any).__followClock();
    return k !== null && (window as any).__onlyView(k);
  }, key);
}

const STEP = 100;

// Moves the clock on until only the given view is mounted (any leaving view has finished its exit)
// and its entry is over; fails when that takes more page time than a view change can.
export async function settled(page: Page, key: string): Promise<void> {
  let only = await page.evaluate((k) => (window as any).__onlyView(k), key);
  for (let t = 0; !only; t += STEP) {
    if (t > 2000) throw new Error(`the view ${key} did not settle within 2 s of page time (views: ${await mountedViews(page)})`);
    only = await step(page, STEP, key);
  }
  await advance(page, motionTimings.screen + STEP);
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
}

export const mountedViews = (page: Page) =>
  page.evaluate(() => [...document.querySelectorAll("[data-view]")].map((e) => e.getAttribute("data-view")).join(", "));

export async function shot(page: Page, name: string): Promise<void> {
  mkdirSync(shotDir, { recursive: true });
  // Playwright's screenshot packs its PNG tightly, which is most of what a picture costs here; these
  // are for people to look at, and the quickly packed PNG holds the same pixels.
  const cdp = await page.context().newCDPSession(page);
  try {
    const { data } = await cdp.send("Page.captureScreenshot", { format: "png", optimizeForSpeed: true });
    writeFileSync(join(shotDir, `${name}.png`), Buffer.from(data, "base64"));
  } finally {
    await cdp.detach();
  }
}

// The pixels the page draws in a box of the viewport (CSS pixels at scale 1), as RGBA rows.
export async function pixels(page: Page, box: { x: number; y: number; width: number; height: number }): Promise<{ width: number; data: number[] }> {
  const cdp = await page.context().newCDPSession(page);
  let data: string;
  try {
    ({ data } = await cdp.send("Page.captureScreenshot", { format: "png", clip: { ...box, scale: 1 } }));
  } finally {
    await cdp.detach();
  }
  return page.evaluate(async (png) => {
    const img = new Image();
    img.src = `data:image/png;base64,${png}`;
    await img.decode();
    const canvas = document.createElement("canvas");
    [canvas.width, canvas.height] = [img.naturalWidth, img.naturalHeight];
    const g = canvas.getContext("2d")!;
    g.drawImage(img, 0, 0);
    return { width: canvas.width, data: [...g.getImageData(0, 0, canvas.width, canvas.height).data] };
  }, data);
}
