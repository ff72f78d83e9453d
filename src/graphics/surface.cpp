// Surfaces, image records, the blend table and the plain pixel operations
// (create, reset, fill, copy, depth conversion, BMP encoding).
#include "graphics/surface.h"

#include <algorithm>
#include <array>
#include <cstring>

//-----------------------------------------------------------------------------
// [SECTION] Blend table
//-----------------------------------------------------------------------------

static constexpr std::array<uint8_t, 65536> MakeBlendTable() {
  std::array<uint8_t, 65536> t{};
  // The largest product, 255 * 255 = 65025, divides to 255, so each entry fits a byte. Division
  // truncates: 128 with 128 gives 16384 / 255 = 64. A factor of 255 returns the other value
  // unchanged and 0 gives 0.
  for (uint32_t i = 0; i < 256; ++i)
    for (uint32_t j = 0; j < 256; ++j) t[(i << 8) | j] = uint8_t(i * j / 255);
  return t;
}
alignas(64) static constexpr std::array<uint8_t, 65536> kBlend = MakeBlendTable();
const uint8_t* const BlendTable = kBlend.data();

//-----------------------------------------------------------------------------
// [SECTION] DibSurface
//-----------------------------------------------------------------------------

int32_t PaletteSizeForBits(int32_t bit_count) {
  switch (bit_count) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    // Zero entries leave the palette empty, so EncodeBmp writes no colour table for these depths.
    default: return 0;
  }
}

// Assigning a default object drops the pixels and palette and also restores the header fields,
// leaving an empty 24-bit surface of size 0 x 0.
void FreeDibSurface(DibSurface* s) { *s = DibSurface(); }

void CreateDibSurfaceBits(DibSurface* s, int32_t w, int32_t h, int32_t bit_count) {
  // Clamping comes first because stride * h is computed in 32 bits: at the largest side and 32
  // bits per pixel it is 65536 * 16384 = 1073741824, which still fits.
  w = std::clamp(w, 0, kMaxSurfaceSide);
  h = std::clamp(h, 0, kMaxSurfaceSide);
  FreeDibSurface(s);
  s->width = w;
  s->height = h;
  s->bit_count = uint16_t(bit_count);
  // Rows are padded to 4 bytes: a 24-bit row of 5 pixels takes 15 bytes and gets a stride of 16.
  s->stride = SurfaceStride(w, bit_count);
  s->image_size = s->stride * h;
  s->palette_size = PaletteSizeForBits(bit_count);
  s->palette.assign(size_t(s->palette_size) * 4, 0);
  s->bits.assign(size_t(s->image_size), 0);
}

void CreateDibSurface(DibSurface* s, int32_t w, int32_t h) { CreateDibSurfaceBits(s, w, h, 24); }

//-----------------------------------------------------------------------------
// [SECTION] ImageObject
//-----------------------------------------------------------------------------

const char* TransModeName(TransMode m) {
  switch (m) {
    case TransMode::LEFTUP: return "LEFTUP";
    case TransMode::alpha: return "alpha";
    case TransMode::SELECT: return "SELECT";
    case TransMode::COPY: return "COPY";
    case TransMode::RIGHTUP: return "RIGHTUP";
  }
  return "?";
}

int32_t CellWidth(const ImageObject& img) {
  // A cell count of zero or less is treated as 1, which avoids dividing by zero. A 400-pixel
  // picture with 4 cells gives 100 per cell, or 50 in alpha mode.
  int32_t cells = img.cells > 0 ? img.cells : 1;
  int32_t cw = img.surface.width / cells;
  return img.mode == TransMode::alpha ? cw / 2 : cw;
}

void ReleaseImageSurface(ImageObject* img) {
  // Without a surface nothing is touched, not even the tag; ResetImage therefore clears the tag
  // itself.
  if (!img->has_surface) return;
  FreeDibSurface(&img->surface);
  img->has_surface = false;
  img->premultiplied = 0;
  img->tag.clear();
}

void ResetImage(ImageObject* img) {
  ReleaseImageSurface(img);
  img->step = 1;
  img->cells = 1;
  img->premultiplied = 0;
  img->step_time = 0;
  img->alpha = -1;
  img->mode = TransMode::COPY;
  img->cell = 0;
  img->delay = 0;
  img->animation_mode = 0;
  img->tag.clear();
  img->delay_list.clear();
}

// Only the surface is replaced; mode, alpha and the animation fields keep their values, so call
// ResetImage first if defaults are needed.
void CreateBlankImage(ImageObject* img, int32_t w, int32_t h) {
  ReleaseImageSurface(img);
  CreateDibSurface(&img->surface, w, h);
  img->has_surface = true;
}

//-----------------------------------------------------------------------------
// [SECTION] Fills and copies
//-----------------------------------------------------------------------------

void FillSurfaceRect(DibSurface* s, uint32_t colour, int32_t left, int32_t top,
                     int32_t right, int32_t bottom) {
  if (s->bit_count != 24) return;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, s->width);
  bottom = std::min(bottom, s->height);
  // An inverted or fully clipped rectangle ends here, before right - left is converted to an
  // unsigned byte count.
  if (left >= right || top >= bottom) return;
  const uint8_t b = uint8_t(colour), g = uint8_t(colour >> 8), r = uint8_t(colour >> 16);
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* p = RowPointer(*s, y) + size_t(left) * 3;
    // Equal components make every byte of the span the same, so one memset per row is enough; row
    // padding stays untouched.
    if (b == g && g == r) {
      std::memset(p, b, size_t(right - left) * 3);
      continue;
    }
    for (int32_t x = left; x < right; ++x, p += 3) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
}

void FillImageRect(ImageObject* img, uint32_t colour, int32_t left, int32_t top,
                   int32_t right, int32_t bottom) {
  if (img->has_surface) FillSurfaceRect(&img->surface, colour, left, top, right, bottom);
  img->tag.clear();
}

void CopySurfaceRect(DibSurface* dst, int32_t x, int32_t y, int32_t w, int32_t h,
                     const DibSurface& src, int32_t sx, int32_t sy) {
  if (dst->bit_count != 24 || src.bit_count != 24) return;
  // Clip against the source and the destination on each side.
  if (sx < 0) { x -= sx; w += sx; sx = 0; }
  // A negative origin shifts the opposite origin and shrinks the block. With x = -30, sx = -10, w
  // = 50, the source step gives x = -20, w = 40, sx = 0; the destination step then gives x = 0, sx
  // = 20, w = 20.
  if (sy < 0) { y -= sy; h += sy; sy = 0; }
  if (x < 0) { sx -= x; w += x; x = 0; }
  if (y < 0) { sy -= y; h += y; y = 0; }
  w = std::min({w, src.width - sx, dst->width - x});
  h = std::min({h, src.height - sy, dst->height - y});
  if (w <= 0 || h <= 0) return;
  for (int32_t r = 0; r < h; ++r)
    std::memmove(RowPointer(*dst, y + r) + size_t(x) * 3, RowPointer(src, sy + r) + size_t(sx) * 3,
                 size_t(w) * 3);
}

void CopyImageRect(ImageObject* dst, int32_t x, int32_t y, int32_t w, int32_t h,
                   const ImageObject& src, int32_t sx, int32_t sy) {
  if (!dst->has_surface || !src.has_surface) return;
  CopySurfaceRect(&dst->surface, x, y, w, h, src.surface, sx, sy);
}

bool ConvertTo24(const DibSurface& s, DibSurface* out) {
  const int32_t bits = s.bit_count;
  if (bits == 24) {
    *out = s;
    return true;
  }
  if (bits != 1 && bits != 4 && bits != 8) return false;
  // The result is built in a local surface, so s stays readable until the end even if out refers
  // to it.
  DibSurface d;
  CreateDibSurface(&d, s.width, s.height);
  const int32_t entries = int32_t(s.palette.size() / 4);
  for (int32_t y = 0; y < s.height; ++y) {
    const uint8_t* in = RowPointer(s, y);
    uint8_t* o = RowPointer(d, y);
    for (int32_t x = 0; x < s.width; ++x, o += 3) {
      // The leftmost pixel sits in the highest bits. At 4 bits, x = 5 reads the low half of byte
      // 2; at 1 bit, x = 10 reads byte 1 shifted right by 5.
      int32_t idx;
      if (bits == 8) idx = in[x];
      else if (bits == 4) idx = (in[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
      else idx = (in[x >> 3] >> (7 - (x & 7))) & 1;
      // An index beyond the stored palette leaves the pixel black, as the new surface is zeroed.
      // The entry's fourth byte is dropped.
      if (idx < entries) std::memcpy(o, &s.palette[size_t(idx) * 4], 3);
    }
  }
  *out = std::move(d);
  return true;
}

//-----------------------------------------------------------------------------
// [SECTION] BMP files
//-----------------------------------------------------------------------------

static void Put16(std::string& o, uint32_t v) {
  // Low byte first, as BMP requires, whatever the host's byte order.
  o.push_back(char(v & 0xFF));
  o.push_back(char((v >> 8) & 0xFF));
}
static void Put32(std::string& o, uint32_t v) {
  Put16(o, v & 0xFFFF);
  Put16(o, v >> 16);
}

std::string EncodeBmp(const DibSurface& s) {
  const uint32_t table = uint32_t(s.palette.size());
  // Pixel data follows the 54 header bytes and the table: a 256-entry palette gives 54 + 1024 =
  // 1078.
  const uint32_t offset = 54 + table;
  const uint32_t image = uint32_t(s.stride) * uint32_t(s.height);
  std::string o;
  o.reserve(offset + image);
  o += "BM";
  Put32(o, offset + image);
  Put32(o, 0);
  Put32(o, offset);
  Put32(o, 40);
  Put32(o, uint32_t(s.width));
  // A positive height marks the rows as bottom-up, which matches the storage, so the pixels are
  // appended below without flipping.
  Put32(o, uint32_t(s.height));
  Put16(o, 1);
  Put16(o, s.bit_count);
  Put32(o, 0);
  Put32(o, image);
  Put32(o, 0);
  Put32(o, 0);
  Put32(o, table ? table / 4 : 0);
  Put32(o, 0);
  o.append(reinterpret_cast<const char*>(s.palette.data()), s.palette.size());
  o.append(reinterpret_cast<const char*>(s.bits.data()), image);
  return o;
}

ScreenSize& Screen() {
  // One shared instance, created on the first call; callers get a reference, so a change is seen
  // everywhere.
  static ScreenSize s;
  return s;
}
