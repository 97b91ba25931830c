import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

// The float's eased legs as the design gives them: [start %, from px, to px, easing].
const legs: [number, number, number, [number, number, number, number]][] = [
  [0, 0, -4, [0.33, 1, 0.68, 1]],
  [25, -4, 0, [0.32, 0, 0.67, 0]],
  [50, 0, 4, [0.33, 1, 0.68, 1]],
  [75, 4, 0, [0.32, 0, 0.67, 0]],
];

// Progress of a cubic-bezier easing at time x (0…1), by bisection on its curve parameter.
function eased([x1, y1, x2, y2]: [number, number, number, number], x: number): number {
  const at = (a: number, b: number, s: number) => 3 * a * s * (1 - s) ** 2 + 3 * b * s * s * (1 - s) + s ** 3;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 60; i++) {
    const m = (lo + hi) / 2;
    if (at(x1, x2, m) < x) lo = m;
    else hi = m;
  }
  return at(y1, y2, (lo + hi) / 2);
}

function smooth(percent: number): number {
  const [start, from, to, easing] = legs.findLast(([s]) => s <= percent)!;
  return from + (to - from) * eased(easing, (percent - start) / 25);
}

// The keyframes of the style sheet: [%, px], each held until the next.
function keyframes(): [number, number][] {
  const css = readFileSync(new URL("../../src/index.css", import.meta.url), "utf8");
  const block = css.slice(css.indexOf("@keyframes onb-float"), css.indexOf("@keyframes kv-pulse"));
  return [...block.matchAll(/([\d.]+)% \{\s*transform: translateY\((-?\d+)px\);\s*(animation-timing-function: step-end;)?/g)].map(
    (m) => [Number(m[1]), Number(m[2])],
  );
}

describe("welcome float", () => {
  it("is at every moment the eased curve's nearest whole pixel, and ends where it starts", () => {
    const frames = keyframes();
    expect(frames[0]).toEqual([0, 0]);
    expect(frames.at(-1)).toEqual([100, 0]);
    for (let percent = 0; percent < 100; percent += 0.01) {
      const want = smooth(percent);
      // Right at the middle between two pixels either is right.
      if (Math.abs(Math.abs(want % 1) - 0.5) < 0.02) continue;
      const [, held] = frames.findLast(([p]) => p <= percent + 1e-9)!;
      expect(held, `at ${percent.toFixed(2)} %`).toBe(Math.round(want) || 0);
    }
  });
});
