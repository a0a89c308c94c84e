#!/usr/bin/env python3
"""Draws the application icon and writes it as a Windows .ico file.

Two interlocking rings (a link) in the accent colour on a dark rounded tile, drawn
with 4x4 supersampling at 16, 32, 48 and 256 pixels, 32 bits per pixel. The small
images are stored as bottom-up DIBs with an AND mask, the 256 px image as PNG, the
forms every Windows version since Vista reads.

    scripts/gen-app-icon.py src/linkloom/res/linkloom.ico
"""
import math
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)
TILE = (0x20, 0x20, 0x20)
ACCENT = (0xB8, 0xF0, 0x00)
LIGHT = (0xF0, 0xF0, 0xF0)
SUPERSAMPLE = 4


def coverage(size, inside):
    """Fraction of each pixel's subsamples for which inside(x, y) holds (unit square)."""
    out = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    hits += inside(x, y)
            row.append(hits / (n * n))
        out.append(row)
    return out


def in_tile(x, y):
    r = 0.18
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, radius, width):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        return abs(d - radius) <= width / 2
    return inside


def draw(size):
    """RGBA rows, top row first."""
    width = 0.11 if size > 16 else 0.14
    tile = coverage(size, in_tile)
    left = coverage(size, ring(0.39, 0.5, 0.2, width))
    right = coverage(size, ring(0.61, 0.5, 0.2, width))
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            a = tile[y][x]
            colour = TILE
            # The right ring passes over the left one in the upper half, under it below.
            over, under = (right, left) if y < size / 2 else (left, right)
            for cov, rgb in ((under[y][x], LIGHT if under is left else ACCENT),
                             (over[y][x], LIGHT if over is left else ACCENT)):
                colour = tuple(round(c * (1 - cov) + r * cov) for c, r in zip(colour, rgb))
            row.append((*colour, round(a * 255)))
        rows.append(row)
    return rows


def dib(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)
    return header + pixels + mask


def png(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    images = [(s, png(draw(s)) if s == 256 else dib(draw(s))) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
