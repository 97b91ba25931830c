import { describe, expect, it } from "vitest";
import { blurredDiscCoverage, blurredDiscStops } from "../../src/ui/glow";

// The blurred disc by brute force: the Gaussian's weight over a fine grid of the disc's points.
function bruteCoverage(r: number, radius: number, sigma: number): number {
  const step = 1;
  let sum = 0;
  for (let x = -radius; x <= radius; x += step)
    for (let y = -radius; y <= radius; y += step)
      if (x * x + y * y <= radius * radius) sum += Math.exp(-((x - r) ** 2 + y * y) / (2 * sigma * sigma));
  return (sum * step * step) / (2 * Math.PI * sigma * sigma);
}

describe("the glow's blurred disc", () => {
  it.each([0, 70, 140, 200, 210, 220, 280, 350, 420, 495])("matches the blur by brute force %d px from the centre", (r) => {
    // One level of an 8-bit channel at full opacity is 1/255; the glow is drawn at 16 %.
    expect(Math.abs(blurredDiscCoverage(r, 210, 70) - bruteCoverage(r, 210, 70))).toBeLessThan(1 / 255);
  });

  it("is half covered at the disc's edge once the blur is small, and full or empty far from it", () => {
    expect(blurredDiscCoverage(100, 100, 1)).toBeCloseTo(0.5, 2);
    expect(blurredDiscCoverage(50, 100, 1)).toBeCloseTo(1, 6);
    expect(blurredDiscCoverage(150, 100, 1)).toBeCloseTo(0, 6);
  });

  it("gives stops from the centre out to the extent, falling all the way", () => {
    const stops = blurredDiscStops(210, 70, 495, 8);
    expect(stops[0][0]).toBe(0);
    expect(stops[stops.length - 1][0]).toBe(495);
    for (let i = 1; i < stops.length; i++) {
      expect(stops[i][0]).toBeGreaterThan(stops[i - 1][0]);
      expect(stops[i][1]).toBeLessThanOrEqual(stops[i - 1][1]);
    }
    // Linear steps between stops stay within a level of the curve they stand for.
    for (let i = 1; i < stops.length; i++) {
      const [a, ca] = stops[i - 1];
      const [b, cb] = stops[i];
      const mid = (a + b) / 2;
      expect(Math.abs((ca + cb) / 2 - blurredDiscCoverage(mid, 210, 70))).toBeLessThan(1 / 255);
    }
  });
});
