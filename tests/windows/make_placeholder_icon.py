#!/usr/bin/env python3
"""Writes a 32x32 placeholder icon (a teal disc) for builds where icons/ has no .ico yet."""
import struct
import sys

SIZE = 32


def pixels():
    rows = []
    for y in range(SIZE - 1, -1, -1):  # bottom-up, as the icon bitmap wants
        row = bytearray()
        for x in range(SIZE):
            dx, dy = x - SIZE / 2 + 0.5, y - SIZE / 2 + 0.5
            inside = dx * dx + dy * dy <= (SIZE / 2 - 1) ** 2
            row += bytes((0x9C, 0xA8, 0x14, 0xFF)) if inside else bytes(4)  # BGRA
        rows.append(bytes(row))
    return b"".join(rows)


def main(out):
    xor = pixels()
    and_mask = bytes(SIZE * SIZE // 8)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = header + xor + and_mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    with open(out, "wb") as f:
        f.write(directory + image)


if __name__ == "__main__":
    main(sys.argv[1])
