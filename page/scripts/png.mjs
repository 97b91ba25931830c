import { inflateSync } from "node:zlib";

// A PNG picture (a buffer or its base64 text) as rows of RGB: { width, height, rgb }.
export function decodePng(png) {
  const b = typeof png === "string" ? Buffer.from(png, "base64") : png;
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
  return { width, height, rgb };
}

