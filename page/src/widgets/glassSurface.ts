// The full glass surface of a welcome widget (its drop shadow, the blurred background seen through
// it, its fill, sheen, tint, inner top line and gradient border: the .ov-glass rules of
// widgets.css) drawn once into a canvas behind the panel. Where the engine draws without a
// compositor, a floating widget is painted again at each of its steps, and these layers (a blurred
// shadow, rounded clips, a masked border, all rotated) are almost all of that cost; one picture is
// cheap to paint again. It is shown as an image, not as the canvas itself: a canvas gets a layer
// of its own in Chromium, and the panel over it another, each composited at every step.

export interface GlassPlace {
  zoom: number;
  rotation: number;
  x: number;
  y: number;
  centred: boolean;
}

// Room around the panel for its shadow (0 14px 36px -6px), as the engines bound a box shadow: three
// standard deviations of the blur past the shrunk box, moved down by the offset. The picture covers
// exactly what the shadow did, so the widget keeps its bounds and is drawn on the same pixels.
const REACH = (3 * 36) / 2 - 6;
const AROUND = { left: REACH, right: REACH, top: REACH - 14, bottom: REACH + 14 };

const SHADOW = { colour: "#0000006b", y: 14, blur: 36, spread: -6 };

function roundRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number) {
  const q = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.moveTo(x + q, y);
  ctx.arcTo(x + w, y, x + w, y + h, q);
  ctx.arcTo(x + w, y + h, x, y + h, q);
  ctx.arcTo(x, y + h, x, y, q);
  ctx.arcTo(x, y, x + w, y, q);
  ctx.closePath();
}

// The colour at no opacity, so that a gradient towards it fades without darkening.
function clear(colour: string): string {
  const m = colour.match(/rgba?\(([^,]+),([^,]+),([^,)]+)/);
  return m ? `rgba(${m[1]},${m[2]},${m[3]},0)` : "rgba(0,0,0,0)";
}

// Draws the surface of `panel` (its border box `w` × `h`) into `img`, which is placed beside the
// panel in the same box and covers it and its shadow.
export function drawGlassSurface(
  img: HTMLImageElement,
  panel: HTMLElement,
  [w, h]: [number, number],
  place: GlassPlace,
  backdrop: CanvasImageSource | null,
): void {
  const a = AROUND;
  const [cw, ch] = [w + a.left + a.right, h + a.top + a.bottom];
  const k = place.zoom * (window.devicePixelRatio || 1);
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(cw * k));
  canvas.height = Math.max(1, Math.round(ch * k));
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  const [kx, ky] = [canvas.width / cw, canvas.height / ch];
  const style = getComputedStyle(panel);
  const r = parseFloat(style.borderTopLeftRadius) || 0;
  const fill = parseFloat(style.getPropertyValue("--ov-fill"));
  const tint = panel.dataset.glassTint;
  ctx.setTransform(kx, 0, 0, ky, a.left * kx, a.top * ky);

  // The drop shadow, outside the panel only (as a box shadow is).
  ctx.save();
  ctx.beginPath();
  ctx.rect(-a.left, -a.top, cw, ch);
  roundRect(ctx, 0, 0, w, h, r);
  ctx.clip("evenodd");
  ctx.shadowColor = SHADOW.colour;
  ctx.shadowBlur = SHADOW.blur * k;
  ctx.shadowOffsetY = SHADOW.y * ky;
  ctx.fillStyle = "#000";
  ctx.beginPath();
  const s = -SHADOW.spread;
  roundRect(ctx, s, s, w - 2 * s, h - 2 * s, Math.max(0, r - s));
  ctx.fill();
  ctx.restore();

  ctx.save();
  ctx.beginPath();
  roundRect(ctx, 0, 0, w, h, r);
  ctx.clip();
  if (backdrop) {
    // The card's blurred picture carried back from the panel's corner to the card's through the
    // slot's zoom, rotation and place.
    ctx.save();
    if (place.centred) ctx.translate(w / 2, h / 2);
    ctx.scale(1 / place.zoom, 1 / place.zoom);
    ctx.rotate((-place.rotation * Math.PI) / 180);
    ctx.translate(-place.x, -place.y);
    ctx.drawImage(backdrop, 0, 0, 880, 560);
    ctx.restore();
  }
  ctx.fillStyle = `rgba(10, 14, 22, ${Number.isFinite(fill) ? fill : 0.66})`;
  ctx.fillRect(0, 0, w, h);
  const sheen = ctx.createLinearGradient(0, 0, 0, h);
  sheen.addColorStop(0, "rgba(255, 255, 255, 0.0902)");
  sheen.addColorStop(0.5, "rgba(255, 255, 255, 0)");
  ctx.fillStyle = sheen;
  ctx.fillRect(0, 0, w, h);
  if (tint) {
    const g = ctx.createLinearGradient(0, 0, w, 0);
    g.addColorStop(0, tint);
    g.addColorStop(0.65, clear(tint));
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, w, h);
  }
  // The inner top line (inset 0 1px #ffffff1a).
  ctx.beginPath();
  roundRect(ctx, 0, 0, w, h, r);
  roundRect(ctx, 0, 1, w, h, r);
  ctx.fillStyle = "rgba(255, 255, 255, 0.102)";
  ctx.fill("evenodd");
  // The 1 px border, a 135-degree gradient over the panel.
  const half = ((w + h) * Math.SQRT1_2) / 2;
  const d = half * Math.SQRT1_2;
  const edge = ctx.createLinearGradient(w / 2 - d, h / 2 - d, w / 2 + d, h / 2 + d);
  edge.addColorStop(0, "rgba(255, 255, 255, 0.4196)");
  edge.addColorStop(0.5, "rgba(255, 255, 255, 0.0706)");
  edge.addColorStop(1, "rgba(255, 255, 255, 0.1804)");
  ctx.beginPath();
  roundRect(ctx, 0, 0, w, h, r);
  roundRect(ctx, 1, 1, w - 2, h - 2, Math.max(0, r - 1));
  ctx.fillStyle = edge;
  ctx.fill("evenodd");
  ctx.restore();

  img.style.left = `${panel.offsetLeft - a.left}px`;
  img.style.top = `${panel.offsetTop - a.top}px`;
  img.style.width = `${cw}px`;
  img.style.height = `${ch}px`;
  img.src = canvas.toDataURL("image/png");
  // Until the blurred picture has come, the surface is drawn without it.
  img.dataset.glassBackdrop = backdrop ? "drawn" : "waiting";
}
