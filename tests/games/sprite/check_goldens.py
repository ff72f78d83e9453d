#!/usr/bin/env python3
"""Checks the sprite2 goldens (sprite2.test, and drawbg2 in screen.test) and
the key-colour gradient of sprites.test against models written here from
their rules, not from the engine's code. Sprite2: destination pixel
(x + dx, y + dy) within the square of radius r around the centre shows
source pixel (floor(u), floor(v)) with u = kx (c dx + s dy) + w / 2 and
v = ky (-s dx + c dy) + h / 2. At the right angles the comparison is exact;
at other angles pixels within rounding of a source edge are left out (the
engine steps in 16.16 fixed point). Run it after regenerating the goldens;
it fails on the first picture that differs."""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def read_bmp(path):
    data = open(path, "rb").read()
    w, h = struct.unpack("<ii", data[18:26])
    off = struct.unpack("<I", data[10:14])[0]
    stride = (w * 3 + 3) // 4 * 4
    px = {}
    for y in range(h):
        row = off + (h - 1 - y) * stride
        for x in range(w):
            b, g, r = data[row + 3 * x:row + 3 * x + 3]
            px[x, y] = (r, g, b)
    return w, h, px


def read_png(path):
    data = open(path, "rb").read()
    i, idat = 8, b""
    while i < len(data):
        n, kind = struct.unpack(">I4s", data[i:i + 8])
        chunk = data[i + 8:i + 8 + n]
        if kind == b"IHDR":
            w, h, _, colour = struct.unpack(">IIBB", chunk[:10])
        elif kind == b"IDAT":
            idat += chunk
        i += 12 + n
    raw = zlib.decompress(idat)
    bpp = 3 if colour == 2 else 4
    stride = w * bpp
    prev, pos, px = bytearray(stride), 0, {}
    for y in range(h):
        f = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 255
        for x in range(w):
            px[x, y] = tuple(line[x * bpp:x * bpp + 3])
        prev = line
    return w, h, px


def draw(canvas, size, src, cx, cy, sx, sy, angle, edges):
    """Draws an opaque COPY picture; adds pixels near a source edge to edges."""
    W, H = size
    w, h, px = src
    a = int(math.fmod(angle, 360))
    if a % 90 == 0:
        c, s = [(1, 0), (0, -1), (-1, 0), (0, 1)][(a // 90) % 4]
    else:
        phi = -a * 2 * math.pi / 360
        c, s = math.cos(phi), math.sin(phi)
    kx, ky = 100 / sx, 100 / sy
    r = math.floor(0.5 * math.sqrt((sx * w / 100) ** 2 + (sy * h / 100) ** 2))
    # The square reaches x + r and y + r (inclusive).
    for y in range(max(0, cy - r), min(H - 1, cy + r) + 1):
        for x in range(max(0, cx - r), min(W - 1, cx + r) + 1):
            dx, dy = x - cx, y - cy
            u = kx * (c * dx + s * dy) + w / 2
            v = ky * (-s * dx + c * dy) + h / 2
            if a % 90 and any(abs(t - round(t)) < 2e-3 for t in (u, v)):
                edges.add((x, y))
            if 0 <= u < w and 0 <= v < h:
                canvas[x, y] = px[math.floor(u), math.floor(v)]


def check(name, golden, size, records, region=lambda p: True):
    W, H = size
    canvas = {(x, y): (0, 0, 0) for x in range(W) for y in range(H)}
    edges = set()
    for r in records:
        draw(canvas, size, *r, edges)
    _, _, shot = read_png(golden)
    bad = [p for p in sorted(canvas) if region(p) and p not in edges and canvas[p] != shot[p]]
    if bad:
        print(f"FAIL {name}: {len(bad)} pixels differ, first at {bad[0]}: model {canvas[bad[0]]}, golden {shot[bad[0]]}")
        sys.exit(1)
    print(f"ok   {name}")


def gradient_model():
    """The gradient case of sprites.test: key-coloured pixels of rows i … j get
    ((s - k) c1 + k c2) / s at row i + k, s = j - i; alpha pictures get the
    mask value m at their partners and are drawn as T[c][255 - m]."""
    data = os.path.join(HERE, "data")
    canvas = {(x, y): (0, 0, 0) for x in range(64) for y in range(48)}

    def ramp(px, w, h, key, c1, c2):
        rows = [y for y in range(h) if any(px[x, y] == key for x in range(w))]
        i, j = rows[0], rows[-1]
        out = dict(px)
        for y in range(i, j + 1):
            k, span = y - i, j - i
            col = tuple(((span - k) * a + k * b) // span for a, b in zip(c1, c2))
            for x in range(w):
                if px[x, y] == key:
                    out[x, y] = col
                    out[x + w, y] = (0, 0, 0)   # the mask partner (alpha pictures)
        return out

    w, h, px = read_bmp(os.path.join(data, "keyed.bmp"))
    px = ramp(px, w, h, (220, 40, 40), (0, 0, 255), (255, 255, 0))
    for (x, y), c in px.items():
        if x < w:
            canvas[4 + x, 4 + y] = c          # COPY
    w, h, px = read_bmp(os.path.join(data, "alpha.bmp"))
    w //= 2
    px = ramp(px, w, h, (255, 220, 0), (0, 255, 0), (255, 0, 0))
    for y in range(h):
        for x in range(w):
            m = px[x + w, y][2]
            canvas[30 + x, 20 + y] = tuple(c * (255 - m) // 255 for c in px[x, y])
    return canvas


def main():
    data = os.path.join(HERE, "data")
    arrow = read_bmp(os.path.join(data, "arrow.bmp"))
    smooth = read_bmp(os.path.join(data, "smooth.bmp"))
    check("sprite2 right angles", os.path.join(HERE, "golden", "sprite2-right-angles.png"), (64, 48),
          [(arrow, 12, 12, 100, 100, 0), (arrow, 40, 12, 100, 100, 90), (arrow, 12, 36, 100, 100, 180),
           (arrow, 40, 36, 100, 100, 270)])
    # The top rows only: the alpha picture below is not modelled.
    check("sprite2 thirty degrees and scale", os.path.join(HERE, "golden", "sprite2-thirty.png"), (64, 48),
          [(smooth, 16, 16, 100, 100, 30), (smooth, 46, 16, 200, 50, -30)], lambda p: p[1] < 24)
    screen = os.path.join(HERE, "..", "screen")
    full = read_bmp(os.path.join(screen, "data", "full.bmp"))
    sprite = read_bmp(os.path.join(screen, "data", "sprite.bmp"))
    cw, ch = sprite[0] // 2, sprite[1]

    def outside_sprites(p):
        x, y = p
        return not ((4 <= x < 4 + cw and 4 <= y < 4 + ch) or (60 <= x < 60 + cw and 40 <= y < 40 + ch))

    shot = read_png(os.path.join(HERE, "golden", "gradient.png"))[2]
    model = gradient_model()
    bad = [p for p in sorted(model) if model[p] != shot[p]]
    if bad:
        print(f"FAIL key-colour gradient: {len(bad)} pixels differ, first at {bad[0]}: model {model[bad[0]]}, "
              f"golden {shot[bad[0]]}")
        sys.exit(1)
    print("ok   key-colour gradient")
    check("drawbg2 halved and turned", os.path.join(screen, "golden", "drawn.png"), (80, 60),
          [(full, 40, 30, 50, 50, 90)], outside_sprites)


if __name__ == "__main__":
    main()
