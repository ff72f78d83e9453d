// Drawing one sprite2 record: a nearest-neighbour inverse mapping of the
// destination square around the record's centre back into the current cell,
// in 16.16 fixed point, with normal, additive or subtractive blending.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "graphics/sprite.h"

namespace {

// What one record's pixels need, fixed before the loops.
struct Sprite2Source {
  const DibSurface* surface;
  int64_t cell_left;          // first column of the current cell
  int32_t w, h;               // the cell as shown (colour half in alpha mode)
  bool    alpha_mode;
  bool    pal8;
  bool    keyed;
  uint8_t key[3];             // colour key (24-bit)
  int32_t key_index;          // colour key (8-bit)
  int32_t alpha;              // 0…255, 255 = opaque
  int32_t blend;
};

// cos and sin of the turn, exact at the right angles so that 0, 90, 180 and
// 270 degrees map pixel for pixel.
void TurnCosSin(int32_t angle, double* c, double* s) {
  const int32_t a = angle % 360;   // keeps the sign, as the turn does
  switch ((a + 360) % 360) {
    case 0: *c = 1; *s = 0; return;
    case 90: *c = 0; *s = -1; return;
    case 180: *c = -1; *s = 0; return;
    case 270: *c = 0; *s = 1; return;
    default: break;
  }
  const double phi = -double(a) * 2 * std::numbers::pi / 360;
  *c = std::cos(phi);
  *s = std::sin(phi);
}

inline void Combine(uint8_t* d, const uint8_t* s, uint32_t o, bool opaque, int32_t blend) {
  for (int c = 0; c < 3; ++c) {
    const uint32_t sv = opaque ? s[c] : Blend(s[c], o);
    switch (blend) {
      case BLEND_ADD: d[c] = uint8_t(std::min<uint32_t>(255, d[c] + sv)); break;
      case BLEND_SUB: d[c] = uint8_t(d[c] > sv ? d[c] - sv : 0); break;
      default: d[c] = opaque ? s[c] : uint8_t(sv + Blend(d[c], 255 - o)); break;
    }
  }
}

// One destination pixel from column u of a source row, in any mode and blend.
inline void DrawPixel(const Sprite2Source& src, uint8_t* d, const uint8_t* row, int32_t u) {
  if (src.pal8) {
    const uint8_t idx = row[src.cell_left + u];
    if (src.keyed && idx == src.key_index) return;
    Combine(d, src.surface->palette.data() + size_t(idx) * 4, uint32_t(src.alpha), src.alpha >= 255, src.blend);
    return;
  }
  const uint8_t* s = row + size_t(src.cell_left + u) * 3;
  if (src.alpha_mode) {
    const uint32_t m = s[size_t(src.w) * 3];
    const uint32_t o = src.alpha >= 255 ? 255 - m : Blend(255 - m, uint32_t(src.alpha));
    Combine(d, s, o, false, src.blend);
    return;
  }
  if (src.keyed && s[0] == src.key[0] && s[1] == src.key[1] && s[2] == src.key[2]) return;
  Combine(d, s, uint32_t(src.alpha), src.alpha >= 255, src.blend);
}

// floor(a / b) and ceil(a / b) for b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Narrows [lo, hi] to the i with 0 <= f0 + i * d < limit: the columns of a
// row whose source coordinate lies inside the picture. Exact integer
// arithmetic, so the result is that of testing every pixel.
inline void Inside(int64_t f0, int64_t d, int64_t limit, int64_t* lo, int64_t* hi) {
  if (d == 0) {
    if (f0 < 0 || f0 >= limit) *hi = *lo - 1;
    return;
  }
  if (d > 0) {
    *lo = std::max(*lo, CeilDiv(-f0, d));
    *hi = std::min(*hi, FloorDiv(limit - 1 - f0, d));
  } else {
    *lo = std::max(*lo, CeilDiv(f0 - limit + 1, -d));
    *hi = std::min(*hi, FloorDiv(f0, -d));
  }
}

// Walks n destination pixels from d with the source position (u, v) in
// 16.16 stepping by (du, dv); fn(d, source row, source column) draws one.
template <typename Fn>
inline void WalkRow(const Sprite2Source& src, uint8_t* d, int64_t u, int64_t v, int64_t du, int64_t dv, int64_t n,
                    Fn fn) {
  const uint8_t* bits = src.surface->bits.data();
  const size_t stride = size_t(src.surface->stride);
  const int32_t last_row = src.surface->height - 1;
  for (int64_t i = 0; i < n; ++i, u += du, v += dv, d += 3)
    fn(d, bits + stride * size_t(last_row - int32_t(v >> 16)), int32_t(u >> 16));
}

template <int32_t Kind>
inline uint8_t Mix(uint32_t s, uint32_t d, uint32_t o) {
  if constexpr (Kind == BLEND_ADD) return uint8_t(std::min<uint32_t>(255, d + Blend(s, o)));
  else if constexpr (Kind == BLEND_SUB) return uint8_t(d > Blend(s, o) ? d - Blend(s, o) : 0);
  else return uint8_t(Blend(s, o) + Blend(d, 255 - o));
}

// Opaque pictures without a key, and alpha-mode pictures, for each blend.
template <int32_t Kind>
void DrawRowAs(const Sprite2Source& src, uint8_t* d, int64_t u, int64_t v, int64_t du, int64_t dv, int64_t n) {
  const int64_t left = src.cell_left;
  if (!src.alpha_mode) {
    WalkRow(src, d, u, v, du, dv, n, [left](uint8_t* p, const uint8_t* row, int32_t x) {
      const uint8_t* s = row + size_t(left + x) * 3;
      for (int c = 0; c < 3; ++c) {
        if constexpr (Kind == BLEND_ADD) p[c] = uint8_t(std::min<uint32_t>(255, uint32_t(p[c]) + s[c]));
        else if constexpr (Kind == BLEND_SUB) p[c] = uint8_t(p[c] > s[c] ? p[c] - s[c] : 0);
        else p[c] = s[c];
      }
    });
    return;
  }
  const size_t mask = size_t(src.w) * 3;
  const uint32_t a = uint32_t(src.alpha);
  WalkRow(src, d, u, v, du, dv, n, [left, mask, a](uint8_t* p, const uint8_t* row, int32_t x) {
    const uint8_t* s = row + size_t(left + x) * 3;
    const uint32_t m = s[mask];
    const uint32_t o = a >= 255 ? 255 - m : Blend(255 - m, a);
    for (int c = 0; c < 3; ++c) p[c] = Mix<Kind>(s[c], p[c], o);
  });
}

// One row with the loop chosen for the case; keyed, translucent and 8-bit
// pictures go pixel by pixel through DrawPixel.
void DrawRow(const Sprite2Source& src, uint8_t* d, int64_t u, int64_t v, int64_t du, int64_t dv, int64_t n) {
  const bool plain = !src.pal8 && (src.alpha_mode || (!src.keyed && src.alpha >= 255));
  if (plain) {
    switch (src.blend) {
      case BLEND_ADD: DrawRowAs<BLEND_ADD>(src, d, u, v, du, dv, n); return;
      case BLEND_SUB: DrawRowAs<BLEND_SUB>(src, d, u, v, du, dv, n); return;
      default: DrawRowAs<BLEND_NORMAL>(src, d, u, v, du, dv, n); return;
    }
  }
  WalkRow(src, d, u, v, du, dv, n, [&src](uint8_t* p, const uint8_t* row, int32_t x) { DrawPixel(src, p, row, x); });
}

}  // namespace

void DrawSprite2(Sprite2& r, const ClipRect& clip, ImageObject* dst) {
  ImageObject& img = r.picture;
  if (!img.has_surface || !dst->has_surface || dst->surface.bit_count != 24) return;
  // A scale of 0 gives a picture of no size (and would divide by zero).
  if (r.scale_x == 0 || r.scale_y == 0) return;
  const DibSurface& ss = img.surface;
  const bool pal8 = ss.bit_count == 8 && ss.palette_size == 256 && ss.palette.size() >= 1024;
  if (!pal8 && !(ss.bit_count == 24 && ss.palette_size == 0)) return;
  if (pal8 && img.mode == TransMode::alpha) return;
  if (img.cells < 1) img.cells = 1;
  if (img.cell >= img.cells) img.cell = img.cells - 1;
  if (img.cell < 0) img.cell = 0;

  Sprite2Source src{};
  src.surface = &ss;
  const int32_t full = ss.width / img.cells;
  src.cell_left = int64_t(full) * img.cell;
  src.w = CellWidth(img);
  src.h = ss.height;
  if (src.w <= 0 || src.h <= 0) return;
  src.alpha_mode = img.mode == TransMode::alpha;
  src.pal8 = pal8;
  src.blend = r.blend == BLEND_ADD || r.blend == BLEND_SUB ? r.blend : BLEND_NORMAL;
  src.alpha = img.alpha == -1 ? 255 : std::clamp(img.alpha, 0, 255);
  // The colour keys are taken from the current cell.
  const uint8_t* top = RowPointer(ss, 0);
  src.keyed = img.mode == TransMode::LEFTUP || img.mode == TransMode::RIGHTUP || img.mode == TransMode::SELECT;
  const int64_t key_col = img.mode == TransMode::RIGHTUP ? src.cell_left + full - 1 : src.cell_left;
  if (pal8) {
    src.key_index = img.mode == TransMode::SELECT ? img.key_index : top[key_col];
  } else if (img.mode == TransMode::SELECT) {
    src.key[0] = uint8_t(img.key_blue);
    src.key[1] = uint8_t(img.key_green);
    src.key[2] = uint8_t(img.key_red);
  } else if (src.keyed) {
    std::memcpy(src.key, top + key_col * 3, 3);
  }

  double c, s;
  TurnCosSin(r.angle, &c, &s);
  const double kx = 100.0 / r.scale_x, ky = 100.0 / r.scale_y;
  const double sw = double(r.scale_x) * src.w / 100, sh = double(r.scale_y) * src.h / 100;
  const int64_t rad = int64_t(std::floor(0.5 * std::sqrt(sw * sw + sh * sh)));

  // The destination square, within the screen picture and the clip.
  DibSurface& ds = dst->surface;
  const int64_t dw = std::min<int64_t>(CellWidth(*dst), Screen().width);
  const int64_t dh = std::min<int64_t>(ds.height, Screen().height);
  const int64_t x0 = std::max<int64_t>({0, int64_t(r.x) - rad, clip.left});
  // The square reaches x + rad and y + rad inclusive: sampled at pixel
  // corners, a turned picture lies one pixel further right or down, and a
  // wide, low picture turned by 90 or 180 degrees would otherwise lose its
  // first column there.
  const int64_t x1 = std::min<int64_t>({dw - 1, int64_t(r.x) + rad, int64_t(clip.right)});
  const int64_t y0 = std::max<int64_t>({0, int64_t(r.y) - rad, clip.top});
  const int64_t y1 = std::min<int64_t>({dh - 1, int64_t(r.y) + rad, int64_t(clip.bottom)});
  if (x0 > x1 || y0 > y1) return;

  constexpr double kOne = 65536.0;
  const int64_t du_col = int64_t(kx * c * kOne), dv_col = int64_t(-ky * s * kOne);
  const int64_t du_row = int64_t(kx * s * kOne), dv_row = int64_t(ky * c * kOne);
  // Pixel (x + dx, y + dy) maps back from its offset (dx, dy) to the picture.
  const double ox = double(x0 - r.x), oy = double(y0 - r.y);
  const int64_t u_row = int64_t((kx * (c * ox + s * oy) + src.w / 2.0) * kOne);
  const int64_t v_row = int64_t((ky * (-s * ox + c * oy) + src.h / 2.0) * kOne);
  const int64_t u_end = int64_t(src.w) << 16, v_end = int64_t(src.h) << 16;
  for (int64_t y = y0; y <= y1; ++y) {
    const int64_t u0 = u_row + (y - y0) * du_row, v0 = v_row + (y - y0) * dv_row;
    int64_t lo = 0, hi = x1 - x0;
    Inside(u0, du_col, u_end, &lo, &hi);
    Inside(v0, dv_col, v_end, &lo, &hi);
    if (lo > hi) continue;
    DrawRow(src, RowPointer(ds, int32_t(y)) + (x0 + lo) * 3, u0 + lo * du_col, v0 + lo * dv_col, du_col, dv_col,
            hi - lo + 1);
  }
}
