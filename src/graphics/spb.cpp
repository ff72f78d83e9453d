// The SPB reader: the engine's own compressed 24-bit format. A bit stream,
// most significant bit first: 16-bit big-endian width and height, then the
// blue, green and red planes, each a seed byte followed by groups of four
// delta-coded pixels in serpentine order (left to right on even rows, right
// to left on odd rows, counted from the top).
#include "graphics/image_loader.h"

namespace {

// Reads bits MSB first; a read past the end sets `failed` and gives 0.
struct BitReader {
  const uint8_t* p;
  size_t bits_total;
  size_t pos = 0;
  bool failed = false;
  uint32_t Read(int count) {
    if (pos + size_t(count) > bits_total) {
      failed = true;
      pos = bits_total;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++pos) v = (v << 1) | ((p[pos >> 3] >> (7 - (pos & 7))) & 1u);
    return v;
  }
};

}  // namespace

bool DecodeSpb(std::string_view data, DibSurface* out) {
  *out = DibSurface();
  BitReader br{reinterpret_cast<const uint8_t*>(data.data()), data.size() * 8};
  const int64_t w = br.Read(16), h = br.Read(16);
  if (br.failed || w == 0 || h == 0 || w > kMaxSurfaceSide || h > kMaxSurfaceSide) return false;
  const int64_t count = w * h;
  if (count > kMaxSurfacePixels) return false;
  // Every plane needs at least its seed and 3 bits per group: refuse a file
  // that cannot hold the picture before reserving its memory.
  const size_t min_bits = 32 + 3 * (8 + size_t((count - 1 + 3) / 4) * 3);
  if (br.bits_total < min_bits) return false;

  DibSurface s;
  CreateDibSurface(&s, int32_t(w), int32_t(h));
  for (int plane = 0; plane < 3; ++plane) {
    uint32_t v = br.Read(8);
    int64_t index = 0;   // pixel number in serpentine order
    auto put = [&](uint32_t value) {
      if (index < count) {
        const int64_t row = index / w, k = index % w;
        const int64_t col = (row & 1) ? w - 1 - k : k;
        RowPointer(s, int32_t(row))[col * 3 + plane] = uint8_t(value);
      }
      ++index;   // values past the picture are read and dropped
    };
    put(v);
    while (index < count) {
      const uint32_t code = br.Read(3);
      int bits;
      if (code == 0) bits = 0;
      else if (code <= 6) bits = int(code) + 2;
      else bits = br.Read(1) ? 2 : 1;
      for (int k = 0; k < 4; ++k) {
        if (bits == 8) {
          v = br.Read(8);
        } else if (bits > 0) {
          const uint32_t x = br.Read(bits);
          v = (x & 1) ? v + (x + 1) / 2 : v - x / 2;
          v &= 0xFF;
        }
        put(v);
      }
      if (br.failed) return false;
    }
    if (br.failed) return false;
  }
  *out = std::move(s);
  return true;
}
