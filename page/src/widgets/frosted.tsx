import { createContext, useContext, useEffect, useState, type ReactNode } from "react";

// The full glass surface blurs what lies behind it by 15 px. Where the widget floats over a still
// background, a backdrop filter would blur that background afresh on every frame; instead the
// background is blurred once into a picture that is drawn with the rest of the panel's surface
// behind it (WelcomeDecorations, glassSurface.ts).

// Set where the panel's surface is drawn outside it: renders what the panel itself then holds of
// it; none where the panel draws its own surface and blurs live.
export const FrostedBackdropContext = createContext<(() => ReactNode) | null>(null);

export function useFrostedBackdrop(): (() => ReactNode) | null {
  return useContext(FrostedBackdropContext);
}

const CARD = { width: 880, height: 560 };
// Blurring at a quarter of the size and showing it enlarged is what the engines do for large
// blurs: a 15 px blur leaves nothing finer than a few pixels.
const SCALE = 4;
const SIGMA = 15;

// The card's background behind the photo layer, and the layer's two shades.
const CARD_FILL = "#0b0b10";
const SHADES: [number, number, number, number, [number, string][]][] = [
  [0, 0, CARD.width, 0, [[0, "#0b0b10"], [0.42, "rgba(11,11,16,0.92)"], [1, "rgba(11,11,16,0.35)"]]],
  [0, 0, 0, CARD.height, [[0, "rgba(11,11,16,0)"], [0.55, "rgba(11,11,16,0)"], [1, "rgba(11,11,16,0.95)"]]],
];

const made = new Map<string, Promise<string | null>>();
// The pictures already made, so that a screen shown again has its picture at its first render.
const ready = new Map<string, string | null>();

// The photo at its opacity on the card, under the shades, blurred by 15 px, as a picture address;
// null where the engine cannot draw it (the caller then keeps the live blur).
export function blurredBackground(photo: string, opacity: number): Promise<string | null> {
  const key = `${photo} ${opacity}`;
  let p = made.get(key);
  if (!p) {
    p = draw(photo, opacity).catch(() => null);
    void p.then((url) => ready.set(key, url));
    made.set(key, p);
  }
  return p;
}

async function draw(photo: string, opacity: number): Promise<string | null> {
  const img = new Image();
  img.src = photo;
  await img.decode();
  const w = CARD.width / SCALE;
  const h = CARD.height / SCALE;
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) return null;
  ctx.fillStyle = CARD_FILL;
  ctx.fillRect(0, 0, w, h);
  ctx.globalAlpha = opacity;
  ctx.imageSmoothingQuality = "high";
  ctx.drawImage(img, 0, 0, w, h);
  ctx.globalAlpha = 1;
  for (const [x0, y0, x1, y1, stops] of SHADES) {
    const g = ctx.createLinearGradient(x0 / SCALE, y0 / SCALE, x1 / SCALE, y1 / SCALE);
    for (const [at, colour] of stops) g.addColorStop(at, colour);
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, w, h);
  }
  const pixels = ctx.getImageData(0, 0, w, h);
  gaussianBlur(pixels, SIGMA / SCALE);
  ctx.putImageData(pixels, 0, 0);
  return canvas.toDataURL("image/png");
}

// Three box blurs in a row, each way, approximate a Gaussian blur (what browsers do for a large
// blur radius); edges repeat their last pixel.
export function gaussianBlur(image: { data: Uint8ClampedArray; width: number; height: number }, sigma: number): void {
  const d = Math.floor((sigma * 3 * Math.sqrt(2 * Math.PI)) / 4 + 0.5);
  const { data, width, height } = image;
  const a = new Float32Array(width * height);
  const b = new Float32Array(width * height);
  for (let c = 0; c < 4; c++) {
    for (let i = 0; i < width * height; i++) a[i] = data[i * 4 + c];
    for (let pass = 0; pass < 3; pass++) {
      boxBlur(a, b, height, width, d, 1, width);
      boxBlur(b, a, width, height, d, width, 1);
    }
    for (let i = 0; i < width * height; i++) data[i * 4 + c] = a[i];
  }
}

// Blurs each line of `src` into `dst` with a box of width d (a line runs `count` pixels with
// `step` between them; lines are `stride` apart).
function boxBlur(src: Float32Array, dst: Float32Array, lines: number, count: number, d: number, step: number, stride: number) {
  const before = Math.floor(d / 2);
  const after = d - 1 - before;
  for (let l = 0; l < lines; l++) {
    const base = l * stride;
    const at = (i: number) => src[base + Math.min(count - 1, Math.max(0, i)) * step];
    let sum = 0;
    for (let i = -before; i <= after; i++) sum += at(i);
    for (let i = 0; i < count; i++) {
      dst[base + i * step] = sum / d;
      sum += at(i + after + 1) - at(i - before);
    }
  }
}

// The picture of `blurredBackground`: undefined while it is being made, null where it cannot be.
export function useBlurredBackground(photo: string, opacity: number): string | null | undefined {
  const [url, setUrl] = useState<string | null | undefined>(() => ready.get(`${photo} ${opacity}`));
  useEffect(() => {
    let live = true;
    void blurredBackground(photo, opacity).then((u) => live && setUrl(u));
    return () => {
      live = false;
    };
  }, [photo, opacity]);
  return url;
}
