#!/usr/bin/env python3
"""Draws the program's icon: five tally marks on a rounded tile.

  make_tray_icon.py [PATH]      the tray image, 518 x 518 RGBA (icons/tray-icon.png)
  make_tray_icon.py --theme DIR the icon theme's files under DIR (icons/hicolor):
                                PNGs from 16 to 512, a scalable SVG and a
                                symbolic SVG for the tray
"""
import math
import os
import struct
import sys
import zlib

SIZE = 518
TILE = (28, 110, 140)
MARK = (255, 255, 255)
NAME = "dev.tallyjot.app"
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def coverage_rounded_square(x, y, inset, radius, scale):
    lo, hi = inset, SIZE - inset
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    d = math.hypot(x - cx, y - cy) - radius
    if x < lo or x > hi or y < lo or y > hi:
        d = max(d, 1.0 / scale)
    return min(max(0.5 - d * scale, 0.0), 1.0)


def distance_to_segment(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - (ax + t * vx), py - (ay + t * vy))


STROKES = [(150 + 62 * i, 140, 150 + 62 * i, 378) for i in range(4)]
STROKES.append((112, 330, 410, 180))
HALF_WIDTH = 17


def pixel(x, y, size):
    # Coordinates are those of the 518-pixel drawing; edges stay one device
    # pixel soft at every size.
    scale = size / SIZE
    px, py = (x + 0.5) / scale, (y + 0.5) / scale
    tile = coverage_rounded_square(px, py, 8, 110, scale)
    if tile == 0.0:
        return (0, 0, 0, 0)
    d = min(distance_to_segment(px, py, *s) for s in STROKES)
    mark = min(max((HALF_WIDTH - d) * scale + 0.5, 0.0), 1.0)
    rgb = tuple(round(t * (1 - mark) + m * mark) for t, m in zip(TILE, MARK))
    return rgb + (round(255 * tile),)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(size):
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows.extend(pixel(x, y, size))
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    out += chunk(b"sRGB", b"\x00")
    out += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    out += chunk(b"IEND", b"")
    return out


def scalable_svg():
    lines = "".join(
        f'  <line x1="{ax}" y1="{ay}" x2="{bx}" y2="{by}"/>\n' for ax, ay, bx, by in STROKES)
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
        f'viewBox="0 0 {SIZE} {SIZE}">\n'
        f'  <rect x="8" y="8" width="{SIZE - 16}" height="{SIZE - 16}" rx="110" '
        f'fill="#{TILE[0]:02x}{TILE[1]:02x}{TILE[2]:02x}"/>\n'
        f'  <g stroke="#ffffff" stroke-width="{2 * HALF_WIDTH}" stroke-linecap="round">\n'
        f'{lines}  </g>\n</svg>\n')


def symbolic_svg():
    # The marks alone, as filled shapes (the desktop recolours fills), on a
    # 16-pixel grid.
    bars = "".join(
        f'  <rect x="{x}" y="2" width="2" height="12" rx="1"/>\n' for x in (2.5, 5.5, 8.5, 11.5))
    angle = math.degrees(math.atan2(-7, 14))
    length = math.hypot(14, 7)
    slash = (f'  <rect x="{-length / 2:.3f}" y="-1" width="{length:.3f}" height="2" rx="1" '
             f'transform="translate(8 8) rotate({angle:.3f})"/>\n')
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">\n'
            '<g fill="#2e3436">\n' + bars + slash + '</g>\n</svg>\n')


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main(args):
    if args[:1] == ["--theme"]:
        root = args[1] if len(args) > 1 else "icons/hicolor"
        for size in THEME_SIZES:
            write(f"{root}/{size}x{size}/apps/{NAME}.png", png(size))
        write(f"{root}/scalable/apps/{NAME}.svg", scalable_svg().encode())
        write(f"{root}/symbolic/apps/{NAME}-symbolic.svg", symbolic_svg().encode())
    else:
        write(args[0] if args else "icons/tray-icon.png", png(SIZE))


if __name__ == "__main__":
    main(sys.argv[1:])
