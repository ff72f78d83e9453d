// Cursor files decoded from memory: the icon directory of .cur and .ico, its
// first picture as a device-independent bitmap (1, 4, 8, 24 or 32 bits with
// the AND mask) or as PNG, and the first frame of a RIFF "ACON" .ani file.
#include "interaction/cursor_file.h"

#include <cstring>

#include "graphics/image_loader.h"

static constexpr int32_t kMaxCursorSide = 256;

static uint32_t U16(std::string_view d, size_t o) {
  return uint32_t(uint8_t(d[o])) | uint32_t(uint8_t(d[o + 1])) << 8;
}
static uint32_t U32(std::string_view d, size_t o) { return U16(d, o) | U16(d, o + 2) << 16; }

static bool DecodePngCursor(std::string_view img, CursorPicture* out) {
  DibSurface s;
  // The alpha layout: colour half, then the mask half with 255 - alpha.
  if (!DecodePng(img, 1, &s)) return false;
  const int32_t w = s.width / 2, h = s.height;
  if (w < 1 || h < 1 || w > kMaxCursorSide || h > kMaxCursorSide) return false;
  out->width = w;
  out->height = h;
  out->bgra.assign(size_t(w) * h * 4, 0);
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* row = RowPointer(s, y);
    for (int32_t x = 0; x < w; x++) {
      uint8_t* p = &out->bgra[(size_t(y) * w + x) * 4];
      std::memcpy(p, row + size_t(x) * 3, 3);
      p[3] = uint8_t(255 - row[size_t(w + x) * 3]);
    }
  }
  return true;
}

// The bitmap form: a BITMAPINFOHEADER whose height counts the colour rows and
// the AND-mask rows, the palette, the colour rows and the mask, bottom-up.
static bool DecodeDibCursor(std::string_view img, CursorPicture* out) {
  if (img.size() < 40) return false;
  const uint32_t header = U32(img, 0);
  const int32_t w = int32_t(U32(img, 4)), h2 = int32_t(U32(img, 8));
  const uint32_t bits = U16(img, 14), compression = U32(img, 16), used = U32(img, 32);
  if (header < 40 || header > img.size() || compression != 0) return false;
  if (w < 1 || w > kMaxCursorSide || h2 < 2 || h2 / 2 > kMaxCursorSide) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  const int32_t h = h2 / 2;
  const uint64_t colours = bits <= 8 ? (used != 0 && used < (1u << bits) ? used : (1u << bits)) : 0;
  const uint64_t palette_at = header;
  const uint64_t xor_at = palette_at + colours * 4;
  const uint64_t xor_stride = (uint64_t(w) * bits + 31) / 32 * 4, and_stride = (uint64_t(w) + 31) / 32 * 4;
  const uint64_t and_at = xor_at + xor_stride * h;
  if (and_at > img.size()) return false;
  // 32-bit pictures carry their own alpha and may leave the mask out.
  const bool has_mask = and_at + and_stride * h <= img.size();
  if (!has_mask && bits != 32) return false;

  out->width = w;
  out->height = h;
  out->bgra.assign(size_t(w) * h * 4, 0);
  bool any_alpha = false;
  for (int32_t y = 0; y < h; y++) {
    const size_t row = size_t(xor_at + xor_stride * uint64_t(h - 1 - y));
    for (int32_t x = 0; x < w; x++) {
      uint8_t* p = &out->bgra[(size_t(y) * w + x) * 4];
      if (bits <= 8) {
        const size_t bit = size_t(x) * bits;
        uint32_t v = uint8_t(img[row + bit / 8]);
        v = (v >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (v < colours) std::memcpy(p, img.data() + palette_at + v * 4, 3);
      } else {
        std::memcpy(p, img.data() + row + size_t(x) * (bits / 8), 3);
        if (bits == 32) {
          p[3] = uint8_t(img[row + size_t(x) * 4 + 3]);
          any_alpha |= p[3] != 0;
        }
      }
    }
  }
  if (any_alpha) return true;
  for (int32_t y = 0; y < h; y++) {
    for (int32_t x = 0; x < w; x++) {
      uint8_t* p = &out->bgra[(size_t(y) * w + x) * 4];
      bool transparent = false;
      if (has_mask) {
        const size_t at = size_t(and_at + and_stride * uint64_t(h - 1 - y)) + size_t(x) / 8;
        transparent = (uint8_t(img[at]) >> (7 - x % 8)) & 1;
      }
      // A masked pixel with colour inverts the screen under it; shown black.
      if (transparent && (p[0] | p[1] | p[2])) {
        p[0] = p[1] = p[2] = 0;
        transparent = false;
      }
      p[3] = transparent ? 0 : 255;
    }
  }
  return true;
}

// .cur / .ico: the first picture of the directory, with the hot spot of .cur.
static bool DecodeIconDirectory(std::string_view d, CursorPicture* out) {
  if (d.size() < 22 || U16(d, 0) != 0) return false;
  const uint32_t type = U16(d, 2), count = U16(d, 4);
  if ((type != 1 && type != 2) || count == 0 || 6 + 16 * uint64_t(count) > d.size()) return false;
  const uint64_t size = U32(d, 6 + 8), offset = U32(d, 6 + 12);
  if (size == 0 || offset + size > d.size()) return false;
  std::string_view img = d.substr(size_t(offset), size_t(size));
  bool ok = img.starts_with("\x89PNG") ? DecodePngCursor(img, out) : DecodeDibCursor(img, out);
  if (!ok) return false;
  out->hot_x = type == 2 ? int32_t(U16(d, 6 + 4)) : 0;
  out->hot_y = type == 2 ? int32_t(U16(d, 6 + 6)) : 0;
  if (out->hot_x >= out->width) out->hot_x = out->width - 1;
  if (out->hot_y >= out->height) out->hot_y = out->height - 1;
  return true;
}

// .ani: RIFF "ACON" with a LIST "fram" of "icon" chunks, each a .cur file.
static bool DecodeAnimatedCursor(std::string_view d, CursorPicture* out) {
  if (d.size() < 12 || d.substr(8, 4) != "ACON") return false;
  const uint64_t riff_end = std::min<uint64_t>(d.size(), uint64_t(U32(d, 4)) + 8);
  for (uint64_t at = 12; at + 8 <= riff_end;) {
    const uint64_t n = U32(d, size_t(at + 4));
    if (at + 8 + n > riff_end) return false;
    std::string_view body = d.substr(size_t(at + 8), size_t(n));
    if (d.substr(size_t(at), 4) == "LIST" && body.size() >= 4 && body.substr(0, 4) == "fram") {
      for (uint64_t f = 4; f + 8 <= body.size();) {
        const uint64_t m = U32(body, size_t(f + 4));
        if (f + 8 + m > body.size()) return false;
        if (body.substr(size_t(f), 4) == "icon") return DecodeIconDirectory(body.substr(size_t(f + 8), size_t(m)), out);
        f += 8 + m + (m & 1);
      }
    }
    at += 8 + n + (n & 1);
  }
  return false;
}

bool DecodeCursorFile(std::string_view data, CursorPicture* out) {
  *out = CursorPicture();
  bool ok = data.starts_with("RIFF") ? DecodeAnimatedCursor(data, out) : DecodeIconDirectory(data, out);
  if (!ok) *out = CursorPicture();
  return ok;
}
