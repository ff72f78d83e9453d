#!/usr/bin/env python3
"""X-level screenshots for the window tests, with the standard library only.

  xwd_tool.py png XWD OUT.png
      Converts an xwd dump (24/32-bit TrueColor, ZPixmap) to a PNG.
  xwd_tool.py compare XWD PPM X Y SCALE
      Checks that the window picture in XWD, from window pixel (X, Y) on,
      shows the P6 picture PPM with every pixel a SCALE x SCALE block.
      Prints "MATCH" or the first differing pixel; exit status 0 or 1.
"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, depth, width, height, _xoff, byte_order,
     _unit, _bit_order, _pad, bpp, bytes_per_line, _visual, red_mask, green_mask,
     blue_mask, _bits_rgb, _cmap_entries, ncolors) = fields[:20]
    if version != 7 or pixmap_format != 2 or bpp not in (24, 32):
        raise SystemExit(f"{path}: unsupported xwd (version {version}, format {pixmap_format}, {bpp} bpp)")
    offset = header_size + ncolors * 12
    step = bpp // 8

    def shift_of(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        return s

    rs, gs, bs = shift_of(red_mask), shift_of(green_mask), shift_of(blue_mask)
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        row = bytearray(width * 3)
        for x in range(width):
            chunk = line[x * step:(x + 1) * step]
            v = int.from_bytes(chunk, "little" if byte_order == 0 else "big")
            row[x * 3] = (v & red_mask) >> rs
            row[x * 3 + 1] = (v & green_mask) >> gs
            row[x * 3 + 2] = (v & blue_mask) >> bs
        rows.append(bytes(row))
    return width, height, rows


def read_ppm(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    if parts[0] != b"P6" or int(parts[3]) != 255:
        raise SystemExit(f"{path}: not a P6 picture with 255 levels")
    w, h = int(parts[1]), int(parts[2])
    pixels = parts[4]
    return w, h, [pixels[y * w * 3:(y + 1) * w * 3] for y in range(h)]


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    open(path, "wb").write(png)


def compare(xwd, ppm, ox, oy, scale):
    ww, wh, win = read_xwd(xwd)
    pw, ph, pic = read_ppm(ppm)
    if ox + pw * scale > ww or oy + ph * scale > wh:
        print(f"window {ww}x{wh} too small for {pw}x{ph} x{scale} at {ox},{oy}")
        return 1
    for y in range(ph * scale):
        wrow = win[oy + y]
        prow = pic[y // scale]
        for x in range(pw * scale):
            got = wrow[(ox + x) * 3:(ox + x) * 3 + 3]
            want = prow[(x // scale) * 3:(x // scale) * 3 + 3]
            if got != want:
                print(f"differs at window {ox + x},{oy + y} (game {x // scale},{y // scale}): "
                      f"got {tuple(got)} want {tuple(want)}")
                return 1
    print("MATCH")
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "png":
        w, h, rows = read_xwd(argv[2])
        write_png(argv[3], w, h, rows)
        return 0
    if len(argv) == 7 and argv[1] == "compare":
        return compare(argv[2], argv[3], int(argv[4]), int(argv[5]), int(argv[6]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
