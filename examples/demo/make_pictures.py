#!/usr/bin/env python3
"""Draws the demo game's pictures (640x480 game, 24-bit PNG files).

Everything is procedural and deterministic: running this again gives the same
bytes. Standing pictures and sprites are RGBA PNG files (used in alpha mode:
the engine splits each cell into its colour and mask halves). The click cursors are three-cell
pictures whose top-left pixel is the transparent colour.

Usage: make_pictures.py [OUT_DIR]   (default: the directory of this script)
"""

import math
import os
import random
import struct
import sys
import zlib

W, H = 640, 480


class Picture:
    def __init__(self, w, h, colour=(0, 0, 0)):
        self.w, self.h = w, h
        r, g, b = colour
        self.alpha = None   # rows of 0..255 for pictures with an alpha channel
        self.px = [[(r, g, b) for _ in range(w)] for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x]

    def blend(self, x, y, c, a):
        """Lays colour c over the pixel with opacity a (0..1)."""
        if 0 <= x < self.w and 0 <= y < self.h and a > 0:
            o = self.px[y][x]
            self.px[y][x] = tuple(int(round(o[i] * (1 - a) + c[i] * a)) for i in range(3))

    def save(self, path):
        if path.endswith(".png"):
            self.save_png(path)
        else:
            self.save_bmp(path)

    def save_png(self, path):
        """24-bit RGB PNG, no filter, fixed compression level (same bytes each run)."""
        raw = bytearray()
        for y, row in enumerate(self.px):
            raw.append(0)
            for x, (r, g, b) in enumerate(row):
                raw += bytes((r, g, b)) if self.alpha is None else bytes((r, g, b, self.alpha[y][x]))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        ihdr = struct.pack(">IIBBBBB", self.w, self.h, 8, 2 if self.alpha is None else 6, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                    + chunk(b"IEND", b""))

    def save_bmp(self, path):
        stride = (self.w * 3 + 3) // 4 * 4
        rows = []
        for y in range(self.h - 1, -1, -1):
            row = bytearray()
            for (r, g, b) in self.px[y]:
                row += bytes((b, g, r))
            row += b"\0" * (stride - self.w * 3)
            rows.append(bytes(row))
        data = b"".join(rows)
        header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(data), 0, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(header + info + data)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def vertical_gradient(p, stops, y0=0, y1=None):
    """Fills rows y0..y1 with a gradient through (position 0..1, colour) stops."""
    y1 = p.h if y1 is None else y1
    for y in range(y0, y1):
        t = (y - y0) / max(1, y1 - y0 - 1)
        for i in range(len(stops) - 1):
            (ta, ca), (tb, cb) = stops[i], stops[i + 1]
            if ta <= t <= tb:
                c = mix(ca, cb, (t - ta) / max(1e-9, tb - ta))
                break
        row = p.px[y]
        for x in range(p.w):
            row[x] = c


def disc(p, cx, cy, r, c, soft=1.0):
    for y in range(int(cy - r - 2), int(cy + r + 3)):
        for x in range(int(cx - r - 2), int(cx + r + 3)):
            d = math.hypot(x - cx, y - cy)
            a = min(1.0, max(0.0, (r - d) / soft + 0.5))
            p.blend(x, y, c, a)


def ellipse(p, cx, cy, rx, ry, c):
    for y in range(int(cy - ry - 1), int(cy + ry + 2)):
        for x in range(int(cx - rx - 1), int(cx + rx + 2)):
            d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
            if d <= 1.0:
                p.put(x, y, c)


def rect(p, x0, y0, x1, y1, c):
    for y in range(max(0, y0), min(p.h, y1)):
        row = p.px[y]
        for x in range(max(0, x0), min(p.w, x1)):
            row[x] = c


def glow(p, cx, cy, r, c, strength):
    for y in range(int(cy - r), int(cy + r) + 1):
        for x in range(int(cx - r), int(cx + r) + 1):
            d = math.hypot(x - cx, y - cy) / r
            if d < 1:
                p.blend(x, y, c, strength * (1 - d) ** 2)


def stars(p, rng, n, y_max, bright=(255, 255, 240)):
    for _ in range(n):
        x, y = rng.randrange(p.w), rng.randrange(y_max)
        a = rng.uniform(0.3, 1.0)
        p.blend(x, y, bright, a)
        if a > 0.85:
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                p.blend(x + dx, y + dy, bright, a * 0.4)


# -- Backgrounds ---------------------------------------------------------------

def title_background():
    p = Picture(W, H)
    vertical_gradient(p, [(0, (8, 10, 40)), (0.6, (40, 30, 90)), (1, (90, 60, 120))])
    rng = random.Random(7)
    stars(p, rng, 260, 330)
    glow(p, 480, 120, 110, (200, 200, 255), 0.35)
    disc(p, 480, 120, 46, (250, 246, 220), 1.5)
    shade = p.get(470, 60)                          # the night in front makes a crescent
    disc(p, 500, 106, 42, shade, 1.5)
    for x in range(W):                              # a row of hills
        top = int(400 + 22 * math.sin(x / 70.0) + 12 * math.sin(x / 23.0))
        for y in range(top, H):
            p.put(x, y, mix((20, 16, 40), (8, 6, 20), (y - top) / max(1, H - top)))
    return p


def street_background():
    p = Picture(W, H)
    vertical_gradient(p, [(0, (60, 40, 110)), (0.45, (230, 120, 90)), (0.7, (250, 190, 120)), (1, (250, 200, 140))])
    glow(p, 320, 330, 160, (255, 220, 160), 0.5)
    rng = random.Random(11)
    x = 0
    while x < W:                                    # buildings with lit windows
        bw = rng.randrange(50, 110)
        top = rng.randrange(180, 320)
        shade = rng.randrange(25, 50)
        rect(p, x, top, x + bw, H, (shade, shade - 10 if shade > 10 else 0, shade + 20))
        for wy in range(top + 12, 400, 22):
            for wx in range(x + 8, x + bw - 12, 18):
                if rng.random() < 0.45:
                    rect(p, wx, wy, wx + 8, wy + 12, (255, 214, 120))
        x += bw + rng.randrange(0, 8)
    rect(p, 0, 400, W, H, (44, 40, 52))             # the street
    for sx in range(20, W, 80):
        rect(p, sx, 436, sx + 40, 440, (200, 190, 170))
    return p


def room_background():
    p = Picture(W, H)
    vertical_gradient(p, [(0, (92, 74, 70)), (1, (70, 54, 52))], 0, 360)
    vertical_gradient(p, [(0, (120, 84, 56)), (1, (90, 60, 40))], 360, H)
    for y in range(360, H, 24):                     # floor boards
        rect(p, 0, y, W, y + 1, (70, 46, 30))
    # the window with the night outside
    rect(p, 380, 60, 580, 260, (60, 40, 30))
    win = Picture(184, 184)
    vertical_gradient(win, [(0, (10, 14, 50)), (1, (40, 40, 100))])
    stars(win, random.Random(5), 40, 184)
    disc(win, 130, 50, 18, (250, 246, 220), 1.2)
    for y in range(184):
        for x in range(184):
            p.put(388 + x, 68 + y, win.get(x, y))
    rect(p, 478, 68, 482, 252, (60, 40, 30))
    rect(p, 388, 158, 572, 162, (60, 40, 30))
    # a desk and a lamp glow
    rect(p, 60, 300, 300, 320, (110, 70, 40))
    rect(p, 80, 320, 96, 420, (90, 58, 34))
    rect(p, 264, 320, 280, 420, (90, 58, 34))
    glow(p, 120, 260, 140, (255, 200, 120), 0.45)
    ellipse(p, 120, 280, 26, 16, (240, 200, 120))
    rect(p, 116, 280, 124, 300, (80, 60, 40))
    return p


def morning_background():
    p = Picture(W, H)
    vertical_gradient(p, [(0, (120, 180, 240)), (0.7, (200, 230, 250)), (1, (230, 240, 250))])
    glow(p, 140, 110, 150, (255, 250, 210), 0.6)
    disc(p, 140, 110, 36, (255, 252, 230), 1.5)
    for (cx, cy, s) in ((420, 90, 1.0), (560, 140, 0.7), (300, 160, 0.6)):   # clouds
        for dx, dy, r in ((-30, 0, 24), (0, -10, 30), (30, 0, 24), (10, 8, 22)):
            disc(p, cx + dx * s, cy + dy * s, r * s, (255, 255, 255), 2.0)
    for x in range(W):
        top = int(360 + 30 * math.sin(x / 90.0 + 1) + 10 * math.sin(x / 31.0))
        for y in range(top, H):
            p.put(x, y, mix((110, 170, 90), (70, 130, 60), (y - top) / max(1, H - top)))
    return p


# -- Alpha-mode pictures -------------------------------------------------------

def alpha_picture(cells, cw, ch, draw):
    """Builds a picture of `cells` cells side by side, each cw wide, with an
    alpha channel (written as an RGBA PNG; the engine makes the mask halves).

    draw(cell, put) paints one cell; put(x, y, colour, opacity) is in cell
    coordinates. Untouched pixels are fully transparent.
    """
    p = Picture(cells * cw, ch, (0, 0, 0))
    cover = [[0.0] * (cells * cw) for _ in range(ch)]
    for c in range(cells):
        def put(x, y, colour, a=1.0, c=c):
            if 0 <= x < cw and 0 <= y < ch and a > 0:
                gx = c * cw + x
                o = p.get(gx, y)
                old = cover[y][gx]
                new = old + a * (1 - old)
                mixc = tuple(int(round((o[i] * old * (1 - a) + colour[i] * a) / new)) for i in range(3))
                p.put(gx, y, mixc)
                cover[y][gx] = new
        draw(c, put)
    p.alpha = [[int(round(v * 255)) for v in row] for row in cover]
    return p


def fill_ellipse(put, cx, cy, rx, ry, colour):
    for y in range(int(cy - ry - 1), int(cy + ry + 2)):
        for x in range(int(cx - rx - 1), int(cx + rx + 2)):
            d = math.sqrt(((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2)
            a = min(1.0, max(0.0, (1.0 - d) * min(rx, ry) + 0.5))
            put(x, y, colour, a)


def fill_polygon(put, pts, colour):
    ys = [p[1] for p in pts]
    for y in range(int(min(ys)), int(max(ys)) + 1):
        xs = []
        for i in range(len(pts)):
            (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
            if (y0 <= y < y1) or (y1 <= y < y0):
                xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
        xs.sort()
        for i in range(0, len(xs) - 1, 2):
            for x in range(int(xs[i]), int(xs[i + 1]) + 1):
                put(x, y, colour, 1.0)


def character(hair, dress, skin=(250, 224, 200), mood="smile", long_hair=True):
    cw, ch = 220, 420

    def draw(cell, put):
        cx = cw // 2
        if long_hair:
            fill_polygon(put, [(cx - 62, 70), (cx + 62, 70), (cx + 70, 230), (cx - 70, 230)], hair)
        fill_polygon(put, [(cx - 30, 150), (cx + 30, 150), (cx + 92, ch - 1), (cx - 92, ch - 1)], dress)
        fill_polygon(put, [(cx - 14, 140), (cx + 14, 140), (cx + 12, 162), (cx - 12, 162)], skin)
        fill_ellipse(put, cx, 96, 52, 60, skin)
        fill_ellipse(put, cx, 62, 60, 38, hair)                     # fringe
        for ex in (cx - 20, cx + 20):                                 # eyes
            fill_ellipse(put, ex, 102, 7, 9 if mood != "sad" else 5, (50, 40, 60))
            fill_ellipse(put, ex + 2, 99, 2, 2, (255, 255, 255))
        if mood == "smile":
            for t in range(-12, 13):
                put(cx + t, 128 + int(abs(t) * -0.25 + 3), (200, 90, 100))
        else:
            for t in range(-9, 10):
                put(cx + t, 130 - int(3 - abs(t) * 0.25), (170, 90, 100))
        fill_ellipse(put, cx - 34, 118, 9, 5, (250, 180, 180))      # cheeks
        fill_ellipse(put, cx + 34, 118, 9, 5, (250, 180, 180))
        fill_polygon(put, [(cx - 20, 170), (cx + 20, 170), (cx, 200)], (255, 255, 255))   # collar
    return alpha_picture(1, cw, ch, draw)


def twinkle():
    """Three cells of a star that grows and shines (a looping animation)."""
    cw = ch = 48

    def draw(cell, put):
        r = (10, 15, 21)[cell]
        glow_r = (16, 22, 24)[cell]
        for y in range(ch):
            for x in range(cw):
                d = math.hypot(x - 24, y - 24)
                if d < glow_r:
                    put(x, y, (255, 250, 200), 0.45 * (1 - d / glow_r) ** 2)
        pts = []
        for i in range(10):
            ang = -math.pi / 2 + i * math.pi / 5
            rr = r if i % 2 == 0 else r * 0.45
            pts.append((24 + rr * math.cos(ang), 24 + rr * math.sin(ang)))
        fill_polygon(put, pts, (255, 236, 120))
    return alpha_picture(3, cw, ch, draw)


def petal():
    """A single petal for sprite2 rotation."""
    cw, ch = 64, 64

    def draw(cell, put):
        fill_ellipse(put, 32, 32, 26, 12, (250, 170, 200))
        fill_ellipse(put, 32, 32, 14, 5, (255, 220, 235))
    return alpha_picture(1, cw, ch, draw)


def cursor(kind):
    """Click-wait cursor: three cells of 24x24, top-left pixel transparent."""
    key = (255, 0, 255)
    p = Picture(72, 24, key)
    for c in range(3):
        off = (0, 2, 4)[c]
        for y in range(24):
            for x in range(24):
                lx, ly = x, y - off
                if kind == 0:   # a downward triangle
                    inside = 4 <= ly <= 16 and abs(lx - 12) <= (16 - ly) * 0.6
                else:           # a page mark: a small square
                    inside = 5 <= ly <= 17 and 6 <= lx <= 18
                if inside:
                    p.put(c * 24 + x, y, (255, 255, 255) if 6 < ly < 14 else (200, 220, 255))
    p.put(0, 0, key)
    return p


def wipe_mask():
    """Grey mask for the mask wipes: dark first (the centre), light last."""
    p = Picture(W, H)
    for y in range(H):
        for x in range(W):
            d = math.hypot((x - W / 2) / (W / 2), (y - H / 2) / (H / 2)) / math.sqrt(2)
            v = int(min(255, d * 255 + 8 * math.sin(x / 9.0) * math.sin(y / 7.0) + 8))
            v = max(0, v)
            p.put(x, y, (v, v, v))
    return p


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    pictures = {
        "bg_title.png": title_background,
        "bg_street.png": street_background,
        "bg_room.png": room_background,
        "bg_morning.png": morning_background,
        "mio_smile.png": lambda: character((70, 44, 40), (120, 150, 220)),
        "mio_sad.png": lambda: character((70, 44, 40), (120, 150, 220), mood="sad"),
        "kai.png": lambda: character((30, 30, 40), (70, 110, 80), long_hair=False),
        "star.png": twinkle,
        "petal.png": petal,
        "cursor0.bmp": lambda: cursor(0),
        "cursor1.bmp": lambda: cursor(1),
        "wipe.png": wipe_mask,
    }
    for name, make in pictures.items():
        make().save(os.path.join(out, name))
        print("wrote", name)


if __name__ == "__main__":
    main()
