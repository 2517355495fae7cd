#!/usr/bin/env python3
"""Draws the tray icon: five tally marks on a rounded tile, 518 x 518 RGBA."""
import math
import struct
import sys
import zlib

SIZE = 518
TILE = (28, 110, 140)
MARK = (255, 255, 255)


def coverage_rounded_square(x, y, inset, radius):
    lo, hi = inset, SIZE - inset
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    d = math.hypot(x - cx, y - cy) - radius
    if x < lo or x > hi or y < lo or y > hi:
        d = max(d, 1.0)
    return min(max(0.5 - d, 0.0), 1.0)


def distance_to_segment(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - (ax + t * vx), py - (ay + t * vy))


STROKES = [(150 + 62 * i, 140, 150 + 62 * i, 378) for i in range(4)]
STROKES.append((112, 330, 410, 180))
HALF_WIDTH = 17


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    tile = coverage_rounded_square(px, py, 8, 110)
    if tile == 0.0:
        return (0, 0, 0, 0)
    d = min(distance_to_segment(px, py, *s) for s in STROKES)
    mark = min(max(HALF_WIDTH + 0.5 - d, 0.0), 1.0)
    rgb = tuple(round(t * (1 - mark) + m * mark) for t, m in zip(TILE, MARK))
    return rgb + (round(255 * tile),)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(path):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows.extend(pixel(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"sRGB", b"\x00")
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "icons/tray-icon.png")
