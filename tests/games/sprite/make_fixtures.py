#!/usr/bin/env python3
"""Writes the small procedural pictures of the sprite and transition game
tests as 24-bit BMP files (bottom-up rows, 54-byte header):

  sprite/data/      bg, keyed (colour-key modes), cells3, alpha, arrow, grey,
                    smooth
  transition/data/  old, new, wipe

Run it from anywhere; the output is committed next to the tests.
"""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SPRITE = os.path.join(HERE, "data")
TRANSITION = os.path.join(HERE, "..", "transition", "data")


def write_bmp(path, w, h, pixel):
    """pixel(x, y) -> (r, g, b), y counted from the top."""
    stride = (w * 3 + 3) // 4 * 4
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 0, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def bg(x, y):
    return (x * 4, y * 5, 64)


def keyed(x, y):
    # 16 x 12: a magenta border (top-left key), a green top-right pixel
    # (top-right key), a red body with a white mark near its top-left.
    if (x, y) == (15, 0):
        return (0, 255, 0)
    if x in (0, 15) or y in (0, 11):
        return (255, 0, 255)
    if 2 <= x <= 4 and 2 <= y <= 3:
        return (255, 255, 255)
    return (220, 40, 40)


def cells3(x, y):
    # Three 6 x 6 cells: red, green, blue, each with a black top-left pixel.
    if x % 6 == 0 and y == 0:
        return (0, 0, 0)
    return [(230, 30, 30), (30, 200, 30), (40, 60, 230)][x // 6]


def alpha(x, y):
    # 12 x 12 colour half (yellow, a blue bar in rows 4-5) and its mask: a
    # ramp from opaque (left) to transparent (right).
    if x < 12:
        return (40, 40, 255) if 4 <= y <= 5 else (255, 220, 0)
    m = (x - 12) * 255 // 11
    return (m, m, m)


def arrow(x, y):
    # 10 x 6, every pixel different, white at the top-left corner.
    if (x, y) == (0, 0):
        return (255, 255, 255)
    return (x * 25, y * 40, 200 - x * 10)


def grey(x, y):
    # 12 x 8 mid grey with a brighter left half, for additive and subtractive blends.
    return (120, 120, 120) if x < 6 else (60, 90, 30)


def smooth(x, y):
    # 16 x 12 gradient whose neighbours differ by at most 16 per channel.
    return (x * 16, y * 16, 128)


def old(x, y):
    return (20, 60 + (y // 6) % 2 * 100, 120 + x * 1)


def new(x, y):
    return (200 + (x + y) % 40, 100 + x, 40 + y * 2)


def wipe(x, y):
    # 20 x 15 radial mask: 0 in the centre, brighter outwards.
    d = math.hypot(x - 9.5, y - 7) / math.hypot(9.5, 7)
    v = min(255, int(d * 255))
    return (v, v, v)


def main():
    os.makedirs(SPRITE, exist_ok=True)
    os.makedirs(TRANSITION, exist_ok=True)
    write_bmp(os.path.join(SPRITE, "bg.bmp"), 64, 48, bg)
    write_bmp(os.path.join(SPRITE, "keyed.bmp"), 16, 12, keyed)
    write_bmp(os.path.join(SPRITE, "cells3.bmp"), 18, 6, cells3)
    write_bmp(os.path.join(SPRITE, "alpha.bmp"), 24, 12, alpha)
    write_bmp(os.path.join(SPRITE, "arrow.bmp"), 10, 6, arrow)
    write_bmp(os.path.join(SPRITE, "grey.bmp"), 12, 8, grey)
    write_bmp(os.path.join(SPRITE, "smooth.bmp"), 16, 12, smooth)
    write_bmp(os.path.join(TRANSITION, "old.bmp"), 80, 60, old)
    write_bmp(os.path.join(TRANSITION, "new.bmp"), 80, 60, new)
    write_bmp(os.path.join(TRANSITION, "wipe.bmp"), 20, 15, wipe)


if __name__ == "__main__":
    main()
