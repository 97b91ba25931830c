import { createServer, type Server } from "node:http";
import { mkdirSync, readFileSync, existsSync } from "node:fs";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { inject } from "vitest";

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

// Serves the built page the way the shell does: by path, nothing outside the build folder.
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
    res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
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
// and lets the test publish states as the native side would.
function bridge(config: { answers: Record<string, unknown>; deferState: boolean }) {
  const w = window as unknown as Record<string, any>;
  const rec = { calls: [] as { name: string; args: unknown }[], handlers: [] as ((p: unknown) => void)[], pending: {} as Record<string, (v: unknown) => void> };
  w.__host = rec;
  w.__answers = config.answers;
  w.korvalixHost = {
    invoke(name: string, args: object) {
      rec.calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (name === "setup_state" && config.deferState) {
        return new Promise((r) => (rec.pending[name] = r));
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
  w.__emit = (state: unknown) => rec.handlers.forEach((h) => h(JSON.parse(JSON.stringify(state))));
  w.__resolve = (name: string, value: unknown) => rec.pending[name]?.(value);
}

export interface Harness {
  context: BrowserContext;
  served: Served;
  close(): Promise<void>;
}

// The run's one Chromium (browser.setup.ts), connected to once per test file.
let browser: Promise<Browser> | undefined;

export async function startHarness(): Promise<Harness> {
  const served = await serveDist();
  browser ??= chromium.connect(inject("browserEndpoint"));
  const context = await (await browser).newContext({ viewport: { width: 880, height: 560 } });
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
  deferState?: boolean;
  reducedMotion?: boolean;
}

export async function openPage(h: Harness, opts: OpenOptions = {}): Promise<Page> {
  const page = await h.context.newPage();
  await page.emulateMedia({ reducedMotion: opts.reducedMotion ? "reduce" : "no-preference" });
  await page.addInitScript(bridge, { answers: opts.answers ?? {}, deferState: opts.deferState ?? false });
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

export async function clearCalls(page: Page): Promise<void> {
  await page.evaluate(() => ((window as any).__host.calls.length = 0));
}

export async function emit(page: Page, state: unknown): Promise<void> {
  await page.evaluate((s) => (window as any).__emit(s), state);
}

// Waits until only the given view is mounted: any leaving view has finished its exit.
export async function settled(page: Page, key: string): Promise<void> {
  await page.waitForFunction((k) => {
    const views = [...document.querySelectorAll("[data-view]")];
    return views.length === 1 && views[0].getAttribute("data-view") === k;
  }, key);
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
}

export async function shot(page: Page, name: string): Promise<void> {
  mkdirSync(shotDir, { recursive: true });
  await page.screenshot({ path: join(shotDir, `${name}.png`) });
}
