#!/usr/bin/env python3
"""Writes the pictures of the screen game tests as 24-bit BMP files
(bottom-up rows, 54-byte header) into data/, and the files that bmpcut,
chainbmp and the bw2a family must write into expected/, worked out here from
the rules of those commands (not from the engine's output):

  bmpcut    tile (i, j) of a picture cut into nx x ny is the block
            (i * w / nx, j * h / ny) of size w / nx x h / ny, named
            "_" tag i j ".bmp" (with "_" between i and j when both counts
            pass 10, the only case where two tiles could share a name)
  chainbmp  the old out.bmp on the left, the new picture on the right, as
            high as the new picture (black below a lower old one)
  bw2a      colour half = the picture over black; mask = 0 where the two
            pictures agree, else (sum over white - sum over black) / 3 kept
            in 0 … 255; then fully transparent column pairs cut from both
            sides and transparent rows from the top (at least one column and
            one row stay); bw2a2 uses white for the second picture; bw2a3
            does not trim

Run it from anywhere; the output is committed next to the tests.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
EXPECTED = os.path.join(HERE, "expected")


def bmp_bytes(w, h, px):
    """px[y][x] = (r, g, b), y counted from the top."""
    stride = (w * 3 + 3) // 4 * 4
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = px[y][x]
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 0, 0, 0, 0)
    return header + info + data


def picture(w, h, fn):
    return [[fn(x, y) for x in range(w)] for y in range(h)]


def write(folder, name, px):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(bmp_bytes(len(px[0]), len(px), px))


# ---- pictures of the screen tests ------------------------------------------

def gradient(x, y):
    return (x * 6 % 256, y * 8 % 256, 100)


def full(x, y):
    # 80 x 60: four coloured quadrants with a white cross, so that shifts,
    # filters and mosaics show.
    if x in (39, 40) or y in (29, 30):
        return (255, 255, 255)
    return [(220, 40, 40), (40, 200, 60), (40, 60, 220), (230, 200, 40)][(x >= 40) + 2 * (y >= 30)]


def standing(x, y):
    # 10 x 20, the top-left pixel magenta (the key of the default mode).
    if (x, y) == (0, 0):
        return (255, 0, 255)
    return (200, 50 + x * 15, 20 + y * 10)


def sprite(x, y):
    # Two 8 x 8 cells: a cyan square with a dark diagonal, then a purple one.
    if x % 8 == y:
        return (10, 10, 10)
    return (40, 200, 220) if x < 8 else (160, 60, 200)


# ---- inputs and expected outputs of the picture utilities -------------------

def tiles(x, y):
    return (x * 20, y * 30, 90 + x + y)


def crop(px, x0, y0, w, h):
    return [row[x0:x0 + w] for row in px[y0:y0 + h]]


def chain(old, new):
    w = len(old[0]) + len(new[0])
    h = len(new)
    out = []
    for y in range(h):
        left = old[y] if y < len(old) else [(0, 0, 0)] * len(old[0])
        out.append(list(left) + list(new[y]))
    assert all(len(r) == w for r in out)
    return out


def over_black(x, y):
    # 10 x 6: a figure in columns 2-7 and rows 1-5 (a soft edge in column 2),
    # plus one pixel that is brighter over black than over white.
    if y == 0 or x < 2 or x > 7:
        return (0, 0, 0), (255, 255, 255)
    if (x, y) == (5, 3):
        return (200, 200, 200), (100, 100, 100)
    if x == 2:
        c = (60, 30, 90)            # half transparent: over white it is brighter
        return c, (c[0] + 128, c[1] + 128, c[2] + 128)
    c = (30 * x, 40 * y, 200)
    return c, c


def alpha_of(black, white, trim):
    h, w = len(black), len(black[0])
    mask = []
    for y in range(h):
        row = []
        for x in range(w):
            b, wh = black[y][x], white[y][x]
            if b == wh:
                m = 0
            else:
                d = sum(wh) - sum(b)
                m = int(d / 3)          # the engine divides toward zero
                m = max(0, min(255, m))
            row.append(m)
        mask.append(row)
    t = r = 0
    if trim:
        def col_clear(x):
            return all(mask[y][x] == 255 for y in range(h))
        while t < (w - 1) // 2 and col_clear(t) and col_clear(w - 1 - t):
            t += 1
        while r < h - 1 and all(v == 255 for v in mask[r]):
            r += 1
    out = []
    for y in range(r, h):
        colour = black[y][t:w - t]
        m = [(v, v, v) for v in mask[y][t:w - t]]
        out.append(list(colour) + m)
    return out


def gif_bytes(w, h, palette, index):
    """A GIF89a of palette (4 colours) and index(x, y); every pixel code is
    preceded by a clear code, so the codes stay 3 bits wide."""
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", w, h, 0x81, 0, 0)        # global table of 4
    for c in palette:
        out += bytes(c)
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0)
    out += bytes([2])                                     # LZW minimum code size
    codes = []
    for y in range(h):
        for x in range(w):
            codes += [4, index(x, y)]
    codes.append(5)
    bits, nbits, data = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += 3
        while nbits >= 8:
            data.append(bits & 255)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 255)
    for i in range(0, len(data), 255):
        block = data[i:i + 255]
        out += bytes([len(block)]) + block
    out += b"\x00\x3b"
    return bytes(out)


def main():
    write(DATA, "bg.bmp", picture(40, 30, gradient))
    write(DATA, "full.bmp", picture(80, 60, full))
    write(DATA, "standing.bmp", picture(10, 20, standing))
    write(DATA, "sprite.bmp", picture(16, 8, sprite))

    tile_src = picture(12, 8, tiles)
    write(DATA, "tiles.bmp", tile_src)
    for i in range(3):
        for j in range(2):
            write(EXPECTED, "_tiles.bmp%d%d.bmp" % (i, j), crop(tile_src, i * 4, j * 4, 4, 4))
    wide = picture(12, 2, tiles)
    write(DATA, "wide.bmp", wide)
    for i in range(12):
        write(EXPECTED, "_wide.bmp%d0.bmp" % i, crop(wide, i, 0, 1, 2))
    grid = picture(12, 12, lambda x, y: (x * 20, y * 20, 7 * x + y))
    write(DATA, "grid.bmp", grid)
    for i, j in ((1, 11), (11, 1), (10, 0)):
        write(EXPECTED, "_grid.bmp%d_%d.bmp" % (i, j), crop(grid, i, j, 1, 1))

    a = picture(5, 4, lambda x, y: (250, 20 * x, 30 * y))
    b = picture(3, 6, lambda x, y: (10, 200, 40 * y))
    write(DATA, "chain1.bmp", a)
    write(DATA, "chain2.bmp", b)
    write(EXPECTED, "chain-1.bmp", a)
    write(EXPECTED, "chain-2.bmp", chain(a, b))

    black = picture(10, 6, lambda x, y: over_black(x, y)[0])
    white = picture(10, 6, lambda x, y: over_black(x, y)[1])
    write(DATA, "face_b.bmp", black)
    write(DATA, "face_w.bmp", white)
    write(DATA, "b/face.bmp", black)
    write(DATA, "w/face.bmp", white)
    write(EXPECTED, "bw2a-face.bmp", alpha_of(black, white, True))
    all_white = picture(10, 6, lambda x, y: (255, 255, 255))
    write(EXPECTED, "bw2a2-face.bmp", alpha_of(black, all_white, True))
    write(EXPECTED, "bw2a3-face.bmp", alpha_of(black, white, False))
    clear_b = picture(6, 4, lambda x, y: (0, 0, 0))
    clear_w = picture(6, 4, lambda x, y: (255, 255, 255))
    write(DATA, "clear_b.bmp", clear_b)
    write(DATA, "clear_w.bmp", clear_w)
    write(EXPECTED, "bw2a-clear.bmp", alpha_of(clear_b, clear_w, True))

    palette = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
    with open(os.path.join(DATA, "quad.gif"), "wb") as f:
        f.write(gif_bytes(6, 4, palette, lambda x, y: (x // 3) + 2 * (y // 2)))


if __name__ == "__main__":
    main()
