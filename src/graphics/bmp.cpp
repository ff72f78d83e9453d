// The engine's BMP reader: file and info headers into the surface headers,
// the colour table, then the pixel rows. Only uncompressed bottom-up files
// are read; a compressed file gives its picture in black. The reader honours
// the size of the info header (OS/2 12-byte headers and the longer V4/V5
// headers included) and refuses truncated or oversized files.
#include <cstring>

#include "graphics/image_loader.h"

static uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
static uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

bool DecodeBmp(std::string_view data, DibSurface* out) {
  *out = DibSurface();
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  const size_t n = data.size();
  if (n < 14 + 12 || p[0] != 'B' || p[1] != 'M') return false;
  const uint32_t info_size = Le32(p + 14);
  int64_t width, height;
  uint32_t bit_count, compression = 0, colours_used = 0, important = 0;
  int32_t xres = 0, yres = 0;
  size_t table_at, entry_bytes;
  if (info_size == 12) {   // OS/2 core header: 16-bit sides, 3-byte table entries
    width = Le16(p + 18);
    height = int16_t(Le16(p + 20));
    bit_count = Le16(p + 24);
    table_at = 26;
    entry_bytes = 3;
  } else if (info_size >= 40 && info_size <= 124) {
    if (n < 14 + size_t(info_size)) return false;
    width = int32_t(Le32(p + 18));
    height = int32_t(Le32(p + 22));
    bit_count = Le16(p + 28);
    compression = Le32(p + 30);
    xres = int32_t(Le32(p + 38));
    yres = int32_t(Le32(p + 42));
    colours_used = Le32(p + 46);
    important = Le32(p + 50);
    table_at = 14 + info_size;
    entry_bytes = 4;
  } else {
    return false;
  }
  if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 16 && bit_count != 24 &&
      bit_count != 32)
    return false;
  // Only bottom-up pictures (positive height) are read.
  if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return false;
  if (width * height > kMaxSurfacePixels) return false;

  const int32_t pal = PaletteSizeForBits(int32_t(bit_count));
  size_t entries = colours_used ? colours_used : size_t(pal);
  if (entries > 256) entries = 256;
  const size_t pixels_at = table_at + entries * entry_bytes;
  const size_t stride = size_t(SurfaceStride(int32_t(width), int32_t(bit_count)));
  const size_t image = stride * size_t(height);
  if (pixels_at > n) return false;
  if (compression == 0 && n - pixels_at < image) return false;

  DibSurface s;
  CreateDibSurfaceBits(&s, int32_t(width), int32_t(height), int32_t(bit_count));
  std::memcpy(s.file_header, p, 14);
  s.info_size = 40;
  s.compression = compression;
  s.x_resolution = xres;
  s.y_resolution = yres;
  s.colours_used = int32_t(std::min<uint32_t>(colours_used, 0x7FFFFFFF));
  s.important_colours = important;
  for (size_t i = 0; i < entries && i < size_t(pal); ++i)
    std::memcpy(&s.palette[i * 4], p + table_at + i * entry_bytes, 3);
  if (compression == 0) std::memcpy(s.bits.data(), p + pixels_at, image);
  *out = std::move(s);
  return true;
}
