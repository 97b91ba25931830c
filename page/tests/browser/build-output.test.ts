import { describe, expect, it } from "vitest";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { distDir } from "./harness";

const assets = readdirSync(join(distDir, "assets"));
const html = readFileSync(join(distDir, "setup.html"), "utf8");

// Width and height from a JPEG's frame header or a PNG's IHDR chunk.
function pixelSize(file: string): [number, number] {
  const b = readFileSync(join(distDir, "assets", file));
  if (b[0] === 0x89 && b.toString("ascii", 1, 4) === "PNG") return [b.readUInt32BE(16), b.readUInt32BE(20)];
  let i = 2;
  while (i < b.length) {
    const marker = b[i + 1];
    const len = b.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xc3) return [b.readUInt16BE(i + 7), b.readUInt16BE(i + 5)];
    i += 2 + len;
  }
  throw new Error(`no frame header in ${file}`);
}

describe("built page", () => {
  it("has one module script, one style sheet and an empty root", () => {
    expect(html).toMatch(/<html lang="tr" class="dark">/);
    expect(html).toMatch(/<title>Korvalix Kurulum<\/title>/);
    expect(html.match(/<script\b[^>]*>/g)).toEqual([
      expect.stringMatching(/^<script type="module" crossorigin src="\/assets\/setup-[A-Za-z0-9_-]{8}\.js">$/),
    ]);
    expect(html.match(/<link\b[^>]*>/g)).toEqual([
      expect.stringMatching(/^<link rel="stylesheet" crossorigin href="\/assets\/setup-[A-Za-z0-9_-]{8}\.css">$/),
    ]);
    expect(html).toMatch(/<div id="root"><\/div>/);
  });

  it("names every file with an eight-character build tag and keeps the design preview apart", () => {
    for (const f of assets) expect(f).toMatch(/^[A-Za-z0-9_.-]+-[A-Za-z0-9_-]{8}\.(js|css|jpg|png|woff2)$/);
    expect(assets.filter((f) => f.endsWith(".js")).map((f) => f.replace(/-[A-Za-z0-9_-]{8}\.js$/, "")).sort()).toEqual([
      "SetupGallery",
      "setup",
    ]);
  });

  it("carries the fonts for Latin and extended Latin", () => {
    const fonts = assets.filter((f) => f.endsWith(".woff2")).map((f) => f.replace(/-[A-Za-z0-9_-]{8}\.woff2$/, ""));
    expect(fonts).toEqual(expect.arrayContaining(["inter-latin-wght-normal", "inter-latin-ext-wght-normal"]));
    expect(fonts.filter((f) => f.startsWith("plus-jakarta-sans-latin-ext-"))).toHaveLength(7);
    expect(fonts.filter((f) => /^plus-jakarta-sans-latin-\d/.test(f))).toHaveLength(7);
  });

  it("has the background photos at twice the window's size", () => {
    const photos = assets.filter((f) => f.startsWith("splash-"));
    expect(photos.map((f) => f.replace(/-[A-Za-z0-9_-]{8}\.jpg$/, "")).sort()).toEqual([
      "splash-done",
      "splash-installed",
      "splash-installing",
      "splash-notice",
      "splash-options",
      "splash-uninstall",
      "splash-welcome",
    ]);
    for (const f of photos) expect(pixelSize(f)).toEqual([1760, 1120]);
  });
});
