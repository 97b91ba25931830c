#!/usr/bin/env python3
"""Draws the application icon (a 32 x 32 rounded tile with a K) and writes icons/icon.ico.

The icon is a single uncompressed 32-bit image, the form the program reads at start.
Run it again after changing the drawing; the .ico is committed.
"""
import math
import struct
from pathlib import Path

SIZE = 32
SUPER = 4  # supersampling per axis for smooth edges


def inside_rounded_square(x, y, radius=7.0, margin=1.0):
    lo, hi = margin, SIZE - margin
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and lo <= x <= hi and lo <= y <= hi


def dist_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def in_letter(x, y):
    strokes = [(11.5, 8.5, 11.5, 23.5), (21.5, 8.5, 12.5, 16.5), (14.5, 15.0, 21.5, 23.5)]
    return any(dist_to_segment(x, y, *s) <= 1.9 for s in strokes)


def pixel(px, py):
    tile = letter = 0
    for sy in range(SUPER):
        for sx in range(SUPER):
            x = px + (sx + 0.5) / SUPER
            y = py + (sy + 0.5) / SUPER
            if inside_rounded_square(x, y):
                tile += 1
                if in_letter(x, y):
                    letter += 1
    n = SUPER * SUPER
    if tile == 0:
        return (0, 0, 0, 0)
    # Diagonal gradient: deep violet at the top left to cyan at the bottom right.
    t = (px + py) / (2 * (SIZE - 1))
    bg = (int(94 + (34 - 94) * t), int(44 + (190 - 44) * t), int(237 + (230 - 237) * t))
    k = letter / tile
    rgb = tuple(int(round(c * (1 - k) + 255 * k)) for c in bg)
    return rgb + (int(round(255 * tile / n)),)


def main():
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    and_mask = b"\0" * (SIZE * 4)  # 32 bits a row, all opaque: alpha decides
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = header + xor + and_mask
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    out = Path(__file__).with_name("icon.ico")
    out.write_bytes(icondir + entry + image)
    print(f"wrote {out} ({out.stat().st_size} bytes)")


if __name__ == "__main__":
    main()
