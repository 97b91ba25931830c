// The page's costs in headless Chromium, for scripts/bench-page (which prints them beside the Linux
// window's): idle CPU of the welcome screen, click-to-pixels of two screen switches and of a check box
// on a settled screen, and whether the 3-second opening screen is fully drawn in time.
//   node scripts/bench-chromium.mjs ROUNDS OPENING_RUNS   → one JSON line on stdout
import { createServer } from "node:http";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(here, "../dist-setup");
const [rounds, openingRuns] = process.argv.slice(2).map(Number);
const ZOOM_MS = 8000; // the background photo's slow zoom after a switch

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".jpg": "image/jpeg", ".png": "image/png", ".woff2": "font/woff2" };
const server = createServer((req, res) => {
  const file = normalize(join(dist, decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname)));
  if (!file.startsWith(dist) || !existsSync(file)) return void res.writeHead(404).end();
  res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));

const MB = 1048576;
const state = (over) => ({
  screen: "welcome", mode: "install", busy: false, quick: false, step: null, progress: null, storePfn: null, retryAtMs: null,
  disk: null, installed: null, manifestVersion: "1.4.2",
  options: { location: "C:\\Users\\ada\\AppData\\Local\\Korvalix", desktopShortcut: true, startMenu: true, autoStart: true, launchAfter: true },
  sizes: { version: "1.4.2", downloadBytes: 150 * MB, installedBytes: 420 * MB },
  ...over,
});
const check = { path: "C:\\Users\\ada\\AppData\\Local\\Korvalix", writable: true, freeBytes: 120 * 1024 * MB, totalBytes: 480 * 1024 * MB };

// The shell's bridge, as the page sees it: commands answered, states published by the bench.
function bridge(check) {
  const handlers = [];
  window.korvalixHost = {
    invoke: (name) => Promise.resolve(name === "setup_check_folder" ? check : null),
    listen: (_e, h) => (handlers.push(h), () => {}),
    minimize() {},
  };
  window.__emit = (s) => handlers.forEach((h) => h(s));
}

const browserServer = await chromium.launchServer({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
});
const browser = await chromium.connect(browserServer.wsEndpoint());

// CPU seconds of the browser and every process below it.
function cpuSeconds() {
  const parent = {};
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      parent[d] = readFileSync(`/proc/${d}/stat`, "utf8").split(") ")[1].split(" ")[1];
    } catch {}
  }
  const tree = [String(browserServer.process().pid)];
  for (let i = 0; i < tree.length; i++) for (const [p, pp] of Object.entries(parent)) if (pp === tree[i]) tree.push(p);
  let ticks = 0;
  for (const p of tree) {
    try {
      const f = readFileSync(`/proc/${p}/stat`, "utf8").split(") ")[1].split(" ");
      ticks += Number(f[11]) + Number(f[12]);
    } catch {}
  }
  return ticks / 100;
}

// A PNG of the screencast as rows of RGB.
function decodePng(b64) {
  const b = Buffer.from(b64, "base64");
  let i = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (i < b.length) {
    const n = b.readUInt32BE(i), kind = b.toString("ascii", i + 4, i + 8);
    if (kind === "IHDR") [width, height, type] = [b.readUInt32BE(i + 8), b.readUInt32BE(i + 12), b[i + 17]];
    if (kind === "IDAT") idat.push(b.subarray(i + 8, i + 8 + n));
    i += 12 + n;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const bpp = type === 6 ? 4 : 3, stride = width * bpp;
  const rgb = new Uint8Array(width * height * 3);
  let prev = new Uint8Array(stride);
  for (let y = 0, p = 0; y < height; y++) {
    const f = raw[p++], line = new Uint8Array(raw.subarray(p, p + stride));
    p += stride;
    for (let x = 0; x < stride; x++) {
      const a = x >= bpp ? line[x - bpp] : 0, up = prev[x], c = x >= bpp ? prev[x - bpp] : 0;
      if (f === 1) line[x] += a;
      else if (f === 2) line[x] += up;
      else if (f === 3) line[x] += (a + up) >> 1;
      else if (f === 4) {
        const pa = Math.abs(up - c), pb = Math.abs(a - c), pc = Math.abs(a + up - 2 * c);
        line[x] += pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
      }
    }
    for (let x = 0; x < width; x++) rgb.set(line.subarray(x * bpp, x * bpp + 3), (y * width + x) * 3);
    prev = line;
  }
  return { width, rgb };
}

// Share of the box's pixels within 40 of one of the colours in every channel.
function share(pic, [bx, by, bw, bh], colours) {
  let n = 0;
  for (let y = by; y < by + bh; y++)
    for (let x = bx; x < bx + bw; x++) {
      const i = (y * pic.width + x) * 3;
      if (colours.some(([r, g, b]) => Math.abs(pic.rgb[i] - r) <= 40 && Math.abs(pic.rgb[i + 1] - g) <= 40 && Math.abs(pic.rgb[i + 2] - b) <= 40)) n++;
    }
  return n / (bw * bh);
}

// The newest view's heading: its box and text colours (as the window tests look for it).
const heading = (page) =>
  page.evaluate(() => {
    const all = document.querySelectorAll("[data-view]");
    const h = all[all.length - 1].querySelector("h1");
    const r = h.getBoundingClientRect();
    const colours = [...new Set([h, ...h.querySelectorAll("*")].map((e) => getComputedStyle(e).color))];
    return { box: [r.left, r.top, r.width, r.height].map(Math.round), colours: colours.map((c) => c.match(/[\d.]+/g).slice(0, 3).map(Number)) };
  });

const settled = (page, key) =>
  page.waitForFunction((k) => {
    const v = document.querySelectorAll("[data-view]");
    return v.length === 1 && v[0].getAttribute("data-view") === k;
  }, key);

async function openPage() {
  const page = await browser.newPage({ viewport: { width: 880, height: 560 } });
  await page.route(/^https:\/\//, (r) => r.abort());
  await page.addInitScript(bridge, check);
  await page.goto(`http://127.0.0.1:${server.address().port}/setup.html`);
  await page.waitForSelector("[data-testid=window-card]");
  const cdp = await page.context().newCDPSession(page);
  const frames = [];
  cdp.on("Page.screencastFrame", (f) => {
    frames.push({ t: f.metadata.timestamp * 1000, data: f.data });
    cdp.send("Page.screencastFrameAck", { sessionId: f.sessionId }).catch(() => {});
  });
  // Pictures are taken only while a measurement runs: encoding them costs the browser time.
  const watch = async (fn, ms) => {
    frames.length = 0;
    await cdp.send("Page.startScreencast", { format: "png", maxWidth: 880, maxHeight: 560 });
    await page.waitForTimeout(150);
    const t0 = Date.now();
    await fn();
    await page.waitForTimeout(ms);
    await cdp.send("Page.stopScreencast");
    return { t0, frames: frames.filter((f) => f.t >= t0) };
  };
  return { page, watch };
}

// Milliseconds from t0 to the first frame passing `ok`, or null.
function firstFrame({ t0, frames }, ok) {
  for (const f of frames) if (ok(decodePng(f.data))) return f.t - t0;
  return null;
}

// The heading shown in its colours: 3 % of its box in those of its colours that the box did not
// show before (all of them when it showed each).
function headingDrawn(target, before) {
  const fresh = target.colours.filter((c) => share(before, target.box, [c]) < 0.01);
  const colours = fresh.length ? fresh : target.colours;
  return (pic) => share(pic, target.box, colours) >= 0.03;
}

async function picture(page, watch) {
  const shot = await watch(async () => {}, 300);
  if (shot.frames.length) return decodePng(shot.frames.at(-1).data);
  return decodePng((await page.screenshot({ type: "png" })).toString("base64"));
}

const out = {};
{
  const { page, watch } = await openPage();
  await page.evaluate((s) => window.__emit(s), state({}));
  await settled(page, "welcome");
  await page.waitForTimeout(ZOOM_MS + 1000);
  const a = cpuSeconds(), t = Date.now();
  await page.waitForTimeout(10_000);
  out.idle = (cpuSeconds() - a) / ((Date.now() - t) / 1000);

  const box = async (sel) => {
    const b = await page.locator(sel).first().boundingBox();
    return [b.x + b.width / 2, b.y + b.height / 2];
  };
  // The heading boxes of both screens, once.
  const welcomeHeading = await heading(page);
  await page.getByRole("button", { name: "Seçenekler" }).click();
  await settled(page, "options");
  const optionsHeading = await heading(page);
  await page.getByRole("button", { name: /Geri/ }).click();
  await settled(page, "welcome");

  out.toOptions = [];
  out.toWelcome = [];
  out.check = [];
  for (let r = 0; r < rounds; r++) {
    await page.waitForTimeout(ZOOM_MS + 500);
    let before = await picture(page, watch);
    const [sx, sy] = await box("button:has-text('Seçenekler')");
    out.toOptions.push(firstFrame(await watch(() => page.mouse.click(sx, sy), 2500), headingDrawn(optionsHeading, before)));
    await settled(page, "options");
    await page.waitForTimeout(ZOOM_MS + 500);
    const tick = page.locator("label", { hasText: "Masaüstü kısayolu" }).locator("span[aria-hidden]").first();
    const t = await tick.boundingBox();
    const tickBox = [Math.round(t.x) + 3, Math.round(t.y) + 3, 12, 12];
    const checked = await page.getByRole("checkbox", { name: "Masaüstü kısayolu" }).isChecked();
    // Ticked: the box fills with #b5baff; unticked: that fill goes.
    const filled = (pic) => share(pic, tickBox, [[181, 186, 255]]) >= 0.5;
    out.check.push(firstFrame(await watch(() => page.mouse.click(t.x + t.width / 2, t.y + t.height / 2), 1500), (pic) => filled(pic) !== checked));
    await page.waitForTimeout(500);
    before = await picture(page, watch);
    const [gx, gy] = await box("button:has-text('Geri')");
    out.toWelcome.push(firstFrame(await watch(() => page.mouse.click(gx, gy), 2500), headingDrawn(welcomeHeading, before)));
    await settled(page, "welcome");
  }
  await page.close();
}

// The opening screen after an install: the program closes 3 s after it is published.
out.openingDrawn = 0;
out.openingRuns = openingRuns;
for (let r = 0; r < openingRuns; r++) {
  const { page, watch } = await openPage();
  await page.evaluate((s) => window.__emit(s), state({ screen: "installing", step: "finish" }));
  await settled(page, "installing");
  await page.waitForTimeout(500);
  const before = await picture(page, watch);
  // The done heading's box and colours, from a copy of the screen that is not measured.
  const probe = await openPage();
  await probe.page.evaluate((s) => window.__emit(s), state({ screen: "doneLaunching" }));
  await settled(probe.page, "doneLaunching");
  const target = await heading(probe.page);
  await probe.page.close();
  // Fully drawn: the view alone, its heading at full opacity, and the confetti and the badge landed
  // (every running animation is either endless or the background photo's slow zoom).
  await page.evaluate((zoomMs) => {
    window.__settledAt = null;
    const look = () => {
      const v = document.querySelectorAll("[data-view]");
      let still = v.length === 1 && v[0].getAttribute("data-view") === "doneLaunching";
      for (let e = still ? v[0].querySelector("h1") : null; e; e = e.parentElement) if (parseFloat(getComputedStyle(e).opacity) < 1) still = false;
      still &&= document.getAnimations().every((a) => a.playState !== "running" || Number(a.effect?.getComputedTiming().endTime) >= zoomMs);
      if (still) window.__settledAt = performance.timeOrigin + performance.now();
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }, ZOOM_MS);
  const shot = await watch(() => page.evaluate((s) => window.__emit(s), state({ screen: "doneLaunching" })), 3000);
  const settledAt = await page.evaluate(() => window.__settledAt);
  const drawn = headingDrawn(target, before);
  if (settledAt !== null && settledAt <= shot.t0 + 3000 && shot.frames.some((f) => f.t >= settledAt && f.t <= shot.t0 + 3000 && drawn(decodePng(f.data))))
    out.openingDrawn++;
  await page.close();
}

await browser.close();
await browserServer.close();
server.close();
console.log(JSON.stringify(out));
