// Renders the page's pictures (abstract gradients and shapes, our own artwork) with Chromium's canvas
// and writes them into src/assets. Run once with `npm run artwork`; the outputs are committed.
import { chromium } from "playwright-core";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const out = join(dirname(fileURLToPath(import.meta.url)), "..", "src", "assets");

// name, width, height, kind, palette [base, accent1, accent2, accent3], seed
const pictures = [
  ["splash-welcome.jpg", 1760, 1120, "splash", ["#0d0e1c", "#6d5cff", "#b5baff", "#0c95f5"], 11],
  ["splash-options.jpg", 1760, 1120, "splash", ["#0c0d18", "#4b4fc9", "#8a7dff", "#2dd4bf"], 23],
  ["splash-installing.jpg", 1760, 1120, "splash", ["#090d18", "#1d4ed8", "#60a5fa", "#22d3ee"], 37],
  ["splash-done.jpg", 1760, 1120, "splash", ["#08120e", "#15803d", "#4ade80", "#facc15"], 41],
  ["splash-installed.jpg", 1760, 1120, "splash", ["#0e0c1a", "#7c3aed", "#b5baff", "#f472b6"], 53],
  ["splash-notice.jpg", 1760, 1120, "splash", ["#100e0b", "#b45309", "#f59e0b", "#b5baff"], 67],
  ["splash-uninstall.jpg", 1760, 1120, "splash", ["#140909", "#b91c1c", "#f87171", "#6d28d9"], 71],
  ["carousel-bg.jpg", 1600, 900, "splash", ["#0a0b16", "#312e81", "#0c95f5", "#b5baff"], 83],
  ["obj-baron.png", 256, 256, "emblem", ["#3b0764", "#a855f7", "#e9d5ff", "#22d3ee"], 5],
  ["obj-voidgrub.png", 256, 256, "emblem", ["#1e1b4b", "#6366f1", "#c4b5fd", "#f0abfc"], 7],
  ["obj-dragon-fire.png", 128, 128, "emblem", ["#450a0a", "#ef4444", "#fdba74", "#facc15"], 9],
  ["obj-dragon-water.png", 128, 128, "emblem", ["#082f49", "#0ea5e9", "#a5f3fc", "#60a5fa"], 13],
  ["vqp-coin.png", 598, 516, "coin", ["#713f12", "#eab308", "#fef08a", "#fde047"], 17],
];

function draw({ w, h, kind, palette, seed }) {
  let s = seed >>> 0;
  const rnd = () => ((s = (s * 1664525 + 1013904223) >>> 0) / 4294967296);
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  const g = c.getContext("2d");
  const [base, a1, a2, a3] = palette;
  if (kind === "splash") {
    g.fillStyle = base;
    g.fillRect(0, 0, w, h);
    g.globalCompositeOperation = "lighter";
    for (let i = 0; i < 9; i++) {
      const x = w * (0.35 + rnd() * 0.7), y = h * rnd(), r = Math.max(w, h) * (0.15 + rnd() * 0.35);
      const col = [a1, a2, a3][i % 3];
      const grad = g.createRadialGradient(x, y, 0, x, y, r);
      grad.addColorStop(0, col + "66");
      grad.addColorStop(1, col + "00");
      g.fillStyle = grad;
      g.fillRect(0, 0, w, h);
    }
    g.globalCompositeOperation = "source-over";
    // Sweeping ribbons.
    for (let i = 0; i < 14; i++) {
      g.beginPath();
      const y0 = h * rnd();
      g.moveTo(w * 0.3, y0);
      g.bezierCurveTo(w * 0.55, y0 - h * 0.4 * rnd(), w * 0.8, y0 + h * 0.4 * rnd(), w * 1.05, y0 - h * 0.2);
      g.strokeStyle = [a1, a2, a3][i % 3] + "30";
      g.lineWidth = 2 + rnd() * 10;
      g.stroke();
    }
    // Faceted shards.
    for (let i = 0; i < 26; i++) {
      const x = w * (0.45 + rnd() * 0.55), y = h * rnd(), r = 20 + rnd() * 90;
      g.beginPath();
      for (let k = 0; k < 3; k++) {
        const a = rnd() * Math.PI * 2;
        g.lineTo(x + Math.cos(a) * r, y + Math.sin(a) * r);
      }
      g.closePath();
      g.fillStyle = [a1, a2, a3][i % 3] + "22";
      g.fill();
    }
    // Fine grain keeps the gradients from banding.
    const img = g.getImageData(0, 0, w, h);
    for (let i = 0; i < img.data.length; i += 4) {
      const n = (rnd() - 0.5) * 10;
      img.data[i] += n; img.data[i + 1] += n; img.data[i + 2] += n;
    }
    g.putImageData(img, 0, 0);
    return c.toDataURL("image/jpeg", 0.84);
  }
  const cx = w / 2, cy = h / 2, R = Math.min(w, h) * 0.46;
  if (kind === "coin") {
    g.beginPath();
    g.ellipse(cx, cy, R, R * 0.98, 0, 0, Math.PI * 2);
    const grad = g.createLinearGradient(0, 0, w, h);
    grad.addColorStop(0, a3); grad.addColorStop(0.5, a1); grad.addColorStop(1, base);
    g.fillStyle = grad;
    g.fill();
    g.lineWidth = R * 0.08;
    g.strokeStyle = a2;
    g.stroke();
    g.beginPath();
    g.ellipse(cx, cy, R * 0.72, R * 0.7, 0, 0, Math.PI * 2);
    g.strokeStyle = base + "aa";
    g.lineWidth = R * 0.04;
    g.stroke();
    // A bold V.
    g.beginPath();
    g.moveTo(cx - R * 0.38, cy - R * 0.36);
    g.lineTo(cx, cy + R * 0.4);
    g.lineTo(cx + R * 0.38, cy - R * 0.36);
    g.lineWidth = R * 0.16;
    g.lineJoin = "round";
    g.lineCap = "round";
    g.strokeStyle = base;
    g.stroke();
    return c.toDataURL("image/png");
  }
  // emblem: a glowing gem in a ring
  const glow = g.createRadialGradient(cx, cy, 0, cx, cy, R);
  glow.addColorStop(0, a2 + "ff"); glow.addColorStop(0.55, a1 + "cc"); glow.addColorStop(1, base + "00");
  g.fillStyle = glow;
  g.beginPath(); g.arc(cx, cy, R, 0, Math.PI * 2); g.fill();
  const sides = 5 + Math.floor(rnd() * 3);
  g.beginPath();
  for (let k = 0; k < sides; k++) {
    const a = (k / sides) * Math.PI * 2 - Math.PI / 2;
    const r = R * (k % 2 ? 0.42 : 0.62);
    g.lineTo(cx + Math.cos(a) * r, cy + Math.sin(a) * r);
  }
  g.closePath();
  g.fillStyle = a3 + "ee";
  g.fill();
  g.lineWidth = Math.max(2, R * 0.05);
  g.strokeStyle = base;
  g.stroke();
  g.beginPath(); g.arc(cx, cy, R * 0.9, 0, Math.PI * 2);
  g.strokeStyle = a2 + "99"; g.lineWidth = Math.max(2, R * 0.04); g.stroke();
  return c.toDataURL("image/png");
}

const profile = mkdtempSync(join(tmpdir(), "korvalix-art-"));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const page = browser.pages()[0] ?? (await browser.newPage());
  for (const [name, w, h, kind, palette, seed] of pictures) {
    const url = await page.evaluate(draw, { w, h, kind, palette, seed });
    writeFileSync(join(out, name), Buffer.from(url.split(",")[1], "base64"));
    console.log(`${name} ${w}x${h}`);
  }
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
