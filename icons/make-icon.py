#!/usr/bin/env python3
"""Draws the application icon (a rounded tile with a K) and writes it as an .ico file.

  make-icon.py                      icons/icon.ico: the single 32 x 32 uncompressed 32-bit image the
                                    program reads at start (committed; run again after changing the
                                    drawing)
  make-icon.py OUT SIZE [SIZE ...]  OUT with one image per size, the same drawing scaled (the
                                    Windows program's icon group; 256 is stored as PNG, as Windows
                                    expects for that size)

The drawing is laid out on a 32-unit grid and sampled at each pixel of the wanted size.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

GRID = 32


def inside_rounded_square(x, y, radius=7.0, margin=1.0):
    lo, hi = margin, GRID - margin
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


def pixel(px, py, size):
    # Supersampling per axis for smooth edges; large sizes have pixels enough of their own.
    sub = 4 if size <= 64 else 2
    unit = GRID / size
    tile = letter = 0
    for sy in range(sub):
        for sx in range(sub):
            x = (px + (sx + 0.5) / sub) * unit
            y = (py + (sy + 0.5) / sub) * unit
            if inside_rounded_square(x, y):
                tile += 1
                if in_letter(x, y):
                    letter += 1
    n = sub * sub
    if tile == 0:
        return (0, 0, 0, 0)
    # Diagonal gradient: deep violet at the top left to cyan at the bottom right.
    t = (px + py) / (2 * (size - 1))
    bg = (int(94 + (34 - 94) * t), int(44 + (190 - 44) * t), int(237 + (230 - 237) * t))
    k = letter / tile
    rgb = tuple(int(round(c * (1 - k) + 255 * k)) for c in bg)
    return rgb + (int(round(255 * tile / n)),)


def rows_of(size):
    return [[pixel(x, y, size) for x in range(size)] for y in range(size)]


def bitmap_image(size):
    """A 32-bit bitmap with an all-opaque mask (alpha decides), bottom row first."""
    rows = rows_of(size)
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = (size + 31) // 32 * 4
    and_mask = b"\0" * (mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    return header + xor + and_mask


def png_image(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows_of(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(sizes):
    images = [png_image(s) if s >= 256 else bitmap_image(s) for s in sizes]
    directory = struct.pack("<HHH", 0, 1, len(sizes))
    offset = len(directory) + 16 * len(sizes)
    for size, image in zip(sizes, images):
        edge = 0 if size >= 256 else size  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + b"".join(images)


def main(args):
    if args:
        out, sizes = Path(args[0]), sorted(int(s) for s in args[1:])
        if not sizes or any(s < 1 or s > 256 for s in sizes):
            sys.exit("make-icon.py: sizes from 1 to 256 expected")
    else:
        out, sizes = Path(__file__).with_name("icon.ico"), [GRID]
    out.write_bytes(ico(sizes))
    print(f"wrote {out} ({out.stat().st_size} bytes)")


if __name__ == "__main__":
    main(sys.argv[1:])
