#!/usr/bin/env python3
"""Checks the middle-step goldens of middle-steps.test against a model of the
effects written here from their rules (not from the engine's code): blinds,
curtains, cross-fade, scrolls, both mask wipes and both mosaics. Run it after
regenerating the goldens; it prints one line per golden and fails on the
first picture that differs."""

import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 80, 60


def read_bmp(path):
    data = open(path, "rb").read()
    w, h = struct.unpack("<ii", data[18:26])
    stride = (w * 3 + 3) // 4 * 4
    px = {}
    for y in range(h):
        row = 54 + (h - 1 - y) * stride
        for x in range(w):
            b, g, r = data[row + 3 * x:row + 3 * x + 3]
            px[x, y] = (r, g, b)
    return w, h, px


def read_png(path):
    """8-bit RGB, non-interlaced (what the engine writes)."""
    data = open(path, "rb").read()
    pos, idat = 8, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            w, h = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride, prev, out, p = w * 3, bytearray(w * 3), {}, 0
    for y in range(h):
        f, line = raw[p], bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        for x in range(w):
            out[x, y] = tuple(line[3 * x:3 * x + 3])
        prev = line
    return out


def T(i, j):
    return i * j // 255


def mix(k, new, old):
    return tuple(T(k, n) + T(255 - k, o) for n, o in zip(new, old))


def main():
    _, _, old = read_bmp(os.path.join(HERE, "data", "old.bmp"))
    _, _, new = read_bmp(os.path.join(HERE, "data", "new.bmp"))
    mw, mh, mpx = read_bmp(os.path.join(HERE, "data", "wipe.bmp"))
    mask = {(x, y): mpx[x % mw, y % mh][2] for x in range(W) for y in range(H)}   # blue byte

    def curtain(columns, counters):
        hit = {c - 23 * i for c in counters for i in range(24)}
        return lambda x, y: new[x, y] if (x if columns else y) in hit else old[x, y]

    def crossfade(x, y):
        # Frames a = 1 … 128 alternate odd and even byte offsets (odd first).
        out = []
        for c in range(3):
            off = 3 * x + (2 - c)            # the byte of red, green, blue in B, G, R order
            a = 128 if off % 2 == 0 else 127
            out.append(T(a, new[x, y][c]) + T(255 - a, old[x, y][c]))
        return tuple(out)

    def blocks(src, b):
        def f(x, y):
            bottom = H - 1 - ((H - 1 - y) // b) * b
            return src[(x // b) * b, bottom]
        return f

    def soft(x, y):
        k = 256 - mask[x, y]
        return new[x, y] if k > 254 else mix(k, new[x, y], old[x, y]) if k >= 1 else old[x, y]

    models = {
        2: lambda x, y: new[x, y] if x % 16 <= 7 else old[x, y],
        3: lambda x, y: new[x, y] if x % 16 >= 8 else old[x, y],
        4: lambda x, y: new[x, y] if y % 16 <= 7 else old[x, y],
        5: lambda x, y: new[x, y] if y % 16 >= 8 else old[x, y],
        6: curtain(True, [0, 24, 48, 72]),
        7: curtain(True, [145, 121, 97, 73]),
        8: curtain(False, [0, 24, 48]),
        9: curtain(False, [125, 101, 77]),
        10: crossfade,
        11: lambda x, y: new[x + 40, y] if x < 40 else old[x - 40, y],
        12: lambda x, y: old[x + 40, y] if x < 40 else new[x - 40, y],
        13: lambda x, y: new[x, y + 30] if y < 30 else old[x, y - 30],
        14: lambda x, y: old[x, y + 30] if y < 30 else new[x, y - 30],
        15: lambda x, y: new[x, y] if mask[x, y] <= 128 else old[x, y],
        16: blocks(old, 20),
        17: blocks(new, 20),
        18: soft,
        90: lambda x, y: old[x, y],
    }
    failed = False
    for t, model in sorted(models.items()):
        got = read_png(os.path.join(HERE, "golden", "t%02d-mid.png" % t))
        bad = [(x, y) for y in range(H) for x in range(W) if got[x, y] != model(x, y)]
        print("t%02d-mid: %s" % (t, "ok" if not bad else "%d pixels differ, first %s" % (len(bad), bad[0])))
        failed = failed or bool(bad)
    end16 = read_png(os.path.join(HERE, "golden", "t16-end.png"))
    bad = [p for p in end16 if end16[p] != blocks(old, 80)(*p)]
    print("t16-end: %s" % ("ok" if not bad else "%d pixels differ" % len(bad)))
    sys.exit(1 if failed or bad else 0)


if __name__ == "__main__":
    main()
