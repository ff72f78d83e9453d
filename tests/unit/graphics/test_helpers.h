// Small builders shared by the graphics tests: pictures from pixel lists,
// pixel reads, and the corpus folder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/surface.h"

struct Bgr {
  uint8_t b = 0, g = 0, r = 0;
  bool operator==(const Bgr& o) const { return b == o.b && g == o.g && r == o.r; }
};

inline Bgr PixelAt(const DibSurface& s, int32_t x, int32_t y) {
  const uint8_t* p = RowPointer(s, y) + size_t(x) * 3;
  return {p[0], p[1], p[2]};
}
inline void SetPixel(DibSurface& s, int32_t x, int32_t y, Bgr c) {
  uint8_t* p = RowPointer(s, y) + size_t(x) * 3;
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}
// A 24-bit picture of w x h filled with one colour.
inline ImageObject SolidImage(int32_t w, int32_t h, Bgr c) {
  ImageObject img;
  CreateBlankImage(&img, w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) SetPixel(img.surface, x, y, c);
  return img;
}

// The folder of outside test files, or "" when this checkout has none.
inline std::string CorpusDir() {
  if (const char* e = std::getenv("KELV_CORPUS_DIR")) return e;
  for (const char* rel : {"/../shared/corpus", "/../../shared/corpus"}) {
    std::string p = std::string(KELV_SOURCE_DIR) + rel;
    if (std::filesystem::is_directory(p)) return p;
  }
  return "";
}
