// The glow behind a screen's heading: a disc of light blurred by a Gaussian. The blurred disc is
// drawn as a radial gradient whose stops follow the blur's exact profile. Engines without a GPU
// blur a filter again for every tile they draw, which made the glow the costliest part of a
// screen's first picture; a gradient is drawn at a fraction of that, and looks the same.

// The modified Bessel function I0, scaled by e^-x (x ≥ 0), after Abramowitz and Stegun 9.8.1–2.
function besselI0Scaled(x: number): number {
  if (x <= 3.75) {
    const t = (x / 3.75) ** 2;
    const i0 = 1 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    return i0 * Math.exp(-x);
  }
  const t = 3.75 / x;
  const p =
    0.39894228 +
    t * (0.01328592 + t * (0.00225319 + t * (-0.00157565 + t * (0.00916281 + t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
  return p / Math.sqrt(x);
}

// How much of a disc of radius `radius` a Gaussian of deviation `sigma` centred `r` from the disc's
// centre covers: the blurred disc's coverage at distance r (1 deep inside, 0 far outside).
export function blurredDiscCoverage(r: number, radius: number, sigma: number): number {
  // ∫₀^R ρ/σ² · exp(−(r² + ρ²)/2σ²) · I0(rρ/σ²) dρ, by Simpson's rule, with the exponentials
  // folded together so that nothing overflows.
  const n = 400;
  const h = radius / n;
  const s2 = sigma * sigma;
  const f = (rho: number) => (rho / s2) * Math.exp(-((r - rho) ** 2) / (2 * s2)) * besselI0Scaled((r * rho) / s2);
  let sum = f(0) + f(radius);
  for (let i = 1; i < n; i++) sum += (i % 2 ? 4 : 2) * f(i * h);
  return Math.min(1, (sum * h) / 3);
}

// Stops of the blurred disc's gradient, every `step` px from the centre out to `extent`.
export function blurredDiscStops(radius: number, sigma: number, extent: number, step: number): [number, number][] {
  const stops: [number, number][] = [];
  for (let r = 0; r < extent + step; r += step) stops.push([Math.min(r, extent), blurredDiscCoverage(Math.min(r, extent), radius, sigma)]);
  return stops;
}
