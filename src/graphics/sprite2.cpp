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

inline void DrawPixel(const Sprite2Source& src, uint8_t* d, int32_t u, int32_t v) {
  const uint8_t* row = RowPointer(*src.surface, v);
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
  const int64_t x1 = std::min<int64_t>({dw, int64_t(r.x) + rad, int64_t(clip.right) + 1}) - 1;
  const int64_t y0 = std::max<int64_t>({0, int64_t(r.y) - rad, clip.top});
  const int64_t y1 = std::min<int64_t>({dh, int64_t(r.y) + rad, int64_t(clip.bottom) + 1}) - 1;
  if (x0 > x1 || y0 > y1) return;

  constexpr double kOne = 65536.0;
  const int64_t du_col = int64_t(kx * c * kOne), dv_col = int64_t(-ky * s * kOne);
  const int64_t du_row = int64_t(kx * s * kOne), dv_row = int64_t(ky * c * kOne);
  // Each destination pixel is sampled at its centre: with its corner, turns
  // of 90 and 180 degrees would lose the picture's first column or row.
  const double ox = double(x0 - r.x) + 0.5, oy = double(y0 - r.y) + 0.5;
  int64_t u_row = int64_t((kx * (c * ox + s * oy) + src.w / 2.0) * kOne);
  int64_t v_row = int64_t((ky * (-s * ox + c * oy) + src.h / 2.0) * kOne);
  const int64_t u_end = int64_t(src.w) << 16, v_end = int64_t(src.h) << 16;
  for (int64_t y = y0; y <= y1; ++y, u_row += du_row, v_row += dv_row) {
    uint8_t* d = RowPointer(ds, int32_t(y)) + x0 * 3;
    int64_t u = u_row, v = v_row;
    for (int64_t x = x0; x <= x1; ++x, u += du_col, v += dv_col, d += 3) {
      if (u < 0 || v < 0 || u >= u_end || v >= v_end) continue;
      DrawPixel(src, d, int32_t(u >> 16), int32_t(v >> 16));
    }
  }
}
