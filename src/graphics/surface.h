// Pixel surfaces and the records built on them: DibSurface (24-bit BGR,
// bottom-up rows padded to 4 bytes, BMP-compatible header fields), ImageObject
// (a picture with its tag, transparency mode, alpha and animation cells), the
// blend table every blend of the engine uses, and the primitive operations:
// create, reset, fill, copy and BMP writing. DrawImage lives in draw_image.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Largest side of any surface the engine creates or decodes. Pictures from
// files are untrusted: anything larger is refused before memory is reserved.
constexpr int32_t kMaxSurfaceSide = 16384;
// More pixels than this in one picture are refused the same way.
constexpr int64_t kMaxSurfacePixels = int64_t(1) << 26;

//-----------------------------------------------------------------------------
// [SECTION] Blend table
//-----------------------------------------------------------------------------

// T[i][j] = floor(i * j / 255), indexed [i * 256 + j]; symmetric.
extern const uint8_t* const BlendTable;
inline uint8_t Blend(uint32_t i, uint32_t j) { return BlendTable[(i << 8) | j]; }

//-----------------------------------------------------------------------------
// [SECTION] DibSurface
//-----------------------------------------------------------------------------

struct DibSurface {
  uint8_t  file_header[14] = {};  // only filled when read from a BMP file
  int32_t  info_size = 40;
  int32_t  width = 0;             // pixels
  int32_t  height = 0;            // pixels; rows stored bottom-up
  uint16_t planes = 1;
  uint16_t bit_count = 24;        // 24 for created surfaces; 1/4/8/16/32 from files
  uint32_t compression = 0;
  int32_t  image_size = 0;        // stride * height
  int32_t  x_resolution = 0, y_resolution = 0;
  int32_t  colours_used = 0;
  uint32_t important_colours = 0;
  int32_t  stride = 0;            // bytes per row, a multiple of 4
  int32_t  palette_size = 0;      // 2, 16, 256 for 1/4/8-bit; 0 otherwise
  std::vector<uint8_t> palette;   // palette_size entries of B, G, R, 0
  std::vector<uint8_t> bits;      // stride * height bytes; row 0 = bottom row
};

// Bytes per row for a width and bit count: rounded up to a multiple of 4.
inline int32_t SurfaceStride(int32_t width, int32_t bit_count) {
  return int32_t(((int64_t(width) * bit_count + 7) / 8 + 3) / 4 * 4);
}
// Palette entries implied by a bit count (0 for 16, 24 and 32 bits).
int32_t PaletteSizeForBits(int32_t bit_count);

// A zeroed 24-bit surface of w x h (sides clamped to 0 … kMaxSurfaceSide).
void CreateDibSurface(DibSurface* s, int32_t w, int32_t h);
// A zeroed surface of another depth with its palette (used by decoders).
void CreateDibSurfaceBits(DibSurface* s, int32_t w, int32_t h, int32_t bit_count);
void FreeDibSurface(DibSurface* s);

// Row y counted from the top of the picture.
inline uint8_t* RowPointer(DibSurface& s, int32_t y) {
  return s.bits.data() + size_t(s.stride) * size_t(s.height - 1 - y);
}
inline const uint8_t* RowPointer(const DibSurface& s, int32_t y) {
  return s.bits.data() + size_t(s.stride) * size_t(s.height - 1 - y);
}

//-----------------------------------------------------------------------------
// [SECTION] ImageObject
//-----------------------------------------------------------------------------

// The names are those the diagnostics print.
enum class TransMode : int32_t { LEFTUP = 0, alpha = 1, SELECT = 2, COPY = 3, RIGHTUP = 4 };
const char* TransModeName(TransMode m);

constexpr int32_t kNoAnimationDelay = 2147483647;
constexpr int32_t kMaxTagBytes = 511;

struct ImageObject {
  std::string tag;                 // the tag last loaded; "" = none or pixels changed since
  uint32_t    step_time = 0;       // clock of the last animation step
  int32_t     step = 1;            // +1 / -1: direction of the cell number
  int32_t     key_red = 0, key_green = 0, key_blue = 0;  // SELECT key of 24-bit pictures
  int32_t     key_index = 0;       // SELECT key of 8-bit pictures
  bool        has_surface = false; // the surface below is valid (the drawing context of old)
  DibSurface  surface;
  int32_t     premultiplied = 0;   // 1: colour half already weighted by coverage
  TransMode   mode = TransMode::COPY;
  int32_t     alpha = -1;          // extra opacity 0…255; -1 = opaque
  int32_t     cell = 0;            // current cell, 0-based
  int32_t     cells = 1;           // cells side by side, >= 1
  int32_t     delay = 0;           // ms per step; -1 = delay_list; kNoAnimationDelay = still
  std::vector<int32_t> delay_list; // one delay per cell when delay == -1
  int32_t     animation_mode = 0;  // 0 loop, 1 stop at last, 2 back and forth, 3 none
};

// Width one cell occupies on screen (half the cell in alpha mode).
int32_t CellWidth(const ImageObject& img);
inline uint8_t* RowPointer(ImageObject& img, int32_t y) { return RowPointer(img.surface, y); }

void ReleaseImageSurface(ImageObject* img);
void ResetImage(ImageObject* img);
// Releases the surface and makes a zeroed 24-bit surface of w x h.
void CreateBlankImage(ImageObject* img, int32_t w, int32_t h);

// Colours are 0xRRGGBB. Pixels with left <= x < right, top <= y < bottom;
// clipped to the surface. Clears the tag.
void FillImageRect(ImageObject* img, uint32_t colour, int32_t left, int32_t top,
                   int32_t right, int32_t bottom);
void FillSurfaceRect(DibSurface* s, uint32_t colour, int32_t left, int32_t top,
                     int32_t right, int32_t bottom);
// Copies a w x h block from (sx, sy) of src to (x, y) of dst, pixel for pixel,
// clipped to both surfaces. Both must be 24-bit.
void CopyImageRect(ImageObject* dst, int32_t x, int32_t y, int32_t w, int32_t h,
                   const ImageObject& src, int32_t sx, int32_t sy);
void CopySurfaceRect(DibSurface* dst, int32_t x, int32_t y, int32_t w, int32_t h,
                     const DibSurface& src, int32_t sx, int32_t sy);

// A 24-bit surface with the same picture as s (1-, 4- and 8-bit pictures
// expanded through the palette). False for other depths.
bool ConvertTo24(const DibSurface& s, DibSurface* out);

//-----------------------------------------------------------------------------
// [SECTION] BMP files
//-----------------------------------------------------------------------------

// The canonical BMP file of a surface: 14 + 40 header bytes, data offset 54 (+
// the colour table for palettised surfaces), image size = stride * height.
std::string EncodeBmp(const DibSurface& s);

//-----------------------------------------------------------------------------
// [SECTION] Screen size
//-----------------------------------------------------------------------------

// W x H of the game screen, fixed when the script is loaded. Drawing onto
// screen-sized buffers clips against it.
struct ScreenSize {
  int32_t width = 640;
  int32_t height = 480;
};
ScreenSize& Screen();
