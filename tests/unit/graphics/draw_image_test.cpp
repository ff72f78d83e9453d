// DrawImage against hand-computed pixels, the SIMD paths against the scalar
// reference, and the surface rules (stride, blend table, clipping, keys).
#include <gtest/gtest.h>

#include <random>

#include "graphics/draw_image.h"
#include "test_helpers.h"

namespace {

struct ScreenGuard {
  ScreenSize saved = Screen();
  ScreenGuard(int32_t w, int32_t h) { Screen() = {w, h}; }
  ~ScreenGuard() { Screen() = saved; }
};

TEST(GfxSurface, StrideAndBlendTable) {
  EXPECT_EQ(SurfaceStride(1, 24), 4);
  EXPECT_EQ(SurfaceStride(3, 24), 12);
  EXPECT_EQ(SurfaceStride(4, 24), 12);
  EXPECT_EQ(SurfaceStride(5, 8), 8);
  EXPECT_EQ(SurfaceStride(9, 1), 4);
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(Blend(255, x), x);
    EXPECT_EQ(Blend(0, x), 0);
  }
  EXPECT_EQ(Blend(128, 255), 128);
  EXPECT_EQ(Blend(254, 254), 253);
  // The division the SIMD loops use agrees with the table for every pair.
  for (uint32_t i = 0; i < 256; ++i)
    for (uint32_t j = 0; j < 256; ++j) {
      const uint32_t x = i * j;
      ASSERT_EQ((x * 0x8081u) >> 23, Blend(i, j)) << i << "*" << j;
      ASSERT_EQ((x + 1 + (x >> 8)) >> 8, Blend(i, j)) << i << "*" << j;
    }
}

TEST(GfxSurface, FillCopyAndReset) {
  ImageObject img;
  CreateBlankImage(&img, 4, 3);
  EXPECT_EQ(PixelAt(img.surface, 3, 2), (Bgr{0, 0, 0}));
  img.tag = "x.bmp";
  FillImageRect(&img, 0x102030, 1, 1, 3, 3);   // right and bottom excluded
  EXPECT_EQ(img.tag, "");
  EXPECT_EQ(PixelAt(img.surface, 1, 1), (Bgr{0x30, 0x20, 0x10}));
  EXPECT_EQ(PixelAt(img.surface, 2, 2), (Bgr{0x30, 0x20, 0x10}));
  EXPECT_EQ(PixelAt(img.surface, 3, 2), (Bgr{0, 0, 0}));
  EXPECT_EQ(PixelAt(img.surface, 0, 1), (Bgr{0, 0, 0}));
  ImageObject dst;
  CreateBlankImage(&dst, 2, 2);
  CopyImageRect(&dst, -1, 0, 5, 5, img, 0, 1);  // clipped on every side
  EXPECT_EQ(PixelAt(dst.surface, 0, 0), (Bgr{0x30, 0x20, 0x10}));
  EXPECT_EQ(PixelAt(dst.surface, 1, 1), (Bgr{0x30, 0x20, 0x10}));
  EXPECT_EQ(PixelAt(dst.surface, 1, 0), (Bgr{0x30, 0x20, 0x10}));
  img.alpha = 7;
  img.cells = 3;
  img.mode = TransMode::alpha;
  ResetImage(&img);
  EXPECT_FALSE(img.has_surface);
  EXPECT_EQ(img.alpha, -1);
  EXPECT_EQ(img.cells, 1);
  EXPECT_EQ(img.mode, TransMode::COPY);
}

// One pixel (or two for the key modes) drawn over a known destination.
struct ModeCase {
  const char* name;
  TransMode mode;
  int32_t alpha;
  int32_t premultiplied;
  Bgr src, dst;
  uint8_t mask;   // alpha mode: the mask pixel's blue byte (green/red differ on purpose)
  Bgr want;
};

TEST(GfxDrawImage, ModesTable) {
  const Bgr s{200, 100, 50}, d{10, 20, 30};
  const ModeCase cases[] = {
      {"copy", TransMode::COPY, -1, 0, s, d, 0, s},
      {"copy a255", TransMode::COPY, 255, 0, s, d, 0, s},
      {"copy a0", TransMode::COPY, 0, 0, s, d, 0, d},
      // T[200][128]+T[10][127] = 100+4, T[100][128]+T[20][127] = 50+9, T[50][128]+T[30][127] = 25+14
      {"copy a128", TransMode::COPY, 128, 0, s, d, 0, {104, 59, 39}},
      {"select", TransMode::SELECT, -1, 0, s, d, 0, s},
      {"select a128", TransMode::SELECT, 128, 0, s, d, 0, {104, 59, 39}},
      {"alpha m0", TransMode::alpha, -1, 0, s, d, 0, s},
      {"alpha m255", TransMode::alpha, -1, 0, s, d, 255, d},
      // T[200][127]+T[0][128] = 99
      {"alpha m128 black", TransMode::alpha, -1, 0, {200, 200, 200}, {0, 0, 0}, 128, {99, 99, 99}},
      // T[s][127] + T[d][128]: 99+5, 49+10, 24+15
      {"alpha m128", TransMode::alpha, -1, 0, s, d, 128, {104, 59, 39}},
      // w = T[127][128] = 63; T[s][63] + T[d][192]: 49+7, 24+15, 12+22
      {"alpha m128 a128", TransMode::alpha, 128, 0, s, d, 128, {56, 39, 34}},
      {"alpha m0 a0", TransMode::alpha, 0, 0, s, d, 0, d},
      {"alpha m0 a255", TransMode::alpha, 255, 0, s, d, 0, s},
      // min(255, s + T[d][m]): 200+5, 100+10, 50+15
      {"premul m128", TransMode::alpha, -1, 1, s, d, 128, {205, 110, 65}},
      {"premul saturates", TransMode::alpha, -1, 1, {200, 0, 255}, {255, 255, 0}, 255, {255, 255, 255}},
      // min(255, T[s][128] + T[d][128]): 100+5, 50+10, 25+15
      {"premul m128 a128", TransMode::alpha, 128, 1, s, d, 128, {105, 60, 40}},
      {"premul m255 a0", TransMode::alpha, 0, 1, s, d, 255, d},
  };
  for (const ModeCase& c : cases) {
    for (DrawPath path : {DrawPath::Scalar, DrawPath::Sse, DrawPath::Avx2, DrawPath::Avx512}) {
      SCOPED_TRACE(std::string(c.name) + " path " + std::to_string(int(path)));
      SetDrawPath(path);
      ImageObject src;
      const int32_t w = c.mode == TransMode::alpha ? 2 : 1;
      CreateBlankImage(&src, w, 1);
      SetPixel(src.surface, 0, 0, c.src);
      if (c.mode == TransMode::alpha) SetPixel(src.surface, 1, 0, {c.mask, 17, 99});
      src.mode = c.mode;
      src.alpha = c.alpha;
      src.premultiplied = c.premultiplied;
      src.key_blue = 1;   // a SELECT key that the pixel does not match
      ImageObject dst = SolidImage(3, 1, c.dst);
      DrawImage(nullptr, 1, 0, &src, &dst);
      EXPECT_EQ(PixelAt(dst.surface, 1, 0), c.want);
      EXPECT_EQ(PixelAt(dst.surface, 0, 0), c.dst);
      EXPECT_EQ(PixelAt(dst.surface, 2, 0), c.dst);
    }
  }
  SetDrawPath(DrawPath::Auto);
}

TEST(GfxDrawImage, ColourKeys) {
  const Bgr key{1, 2, 3}, a{50, 60, 70}, b{80, 90, 100}, bg{7, 7, 7};
  // Three cells of 2 pixels: [key a][a b][b key]. LEFTUP keys on pixel 0 of
  // cell 0 whatever cell is shown; RIGHTUP on the last pixel of the picture.
  ImageObject src;
  CreateBlankImage(&src, 6, 1);
  const Bgr row[6] = {key, a, a, b, b, key};
  for (int i = 0; i < 6; ++i) SetPixel(src.surface, i, 0, row[i]);
  src.cells = 3;
  for (TransMode m : {TransMode::LEFTUP, TransMode::RIGHTUP}) {
    src.mode = m;
    src.cell = 2;
    ImageObject dst = SolidImage(2, 1, bg);
    DrawImage(nullptr, 0, 0, &src, &dst);
    EXPECT_EQ(PixelAt(dst.surface, 0, 0), b);
    EXPECT_EQ(PixelAt(dst.surface, 1, 0), bg);
  }
  // SELECT with a colour; with alpha the non-key pixels blend.
  src.mode = TransMode::SELECT;
  src.key_red = a.r;
  src.key_green = a.g;
  src.key_blue = a.b;
  src.cell = 1;
  src.alpha = 0;
  ImageObject dst = SolidImage(2, 1, bg);
  DrawImage(nullptr, 0, 0, &src, &dst);
  EXPECT_EQ(PixelAt(dst.surface, 0, 0), bg);
  EXPECT_EQ(PixelAt(dst.surface, 1, 0), bg);
  src.alpha = -1;
  DrawImage(nullptr, 0, 0, &src, &dst);
  EXPECT_EQ(PixelAt(dst.surface, 0, 0), bg);
  EXPECT_EQ(PixelAt(dst.surface, 1, 0), b);
}

TEST(GfxDrawImage, CellCorrectionAndClipping) {
  ScreenGuard screen(640, 2);
  ImageObject src;
  CreateBlankImage(&src, 40, 1);
  for (int i = 0; i < 40; ++i) SetPixel(src.surface, i, 0, {uint8_t(i), 0, 0});
  src.cells = 2;
  src.cell = 5;
  ImageObject dst = SolidImage(640, 2, {255, 255, 255});
  DrawImage(nullptr, -10, 0, &src, &dst);   // cell 1 = columns 20…39, first 10 skipped
  EXPECT_EQ(src.cell, 1);
  EXPECT_EQ(PixelAt(dst.surface, 0, 0).b, 30);
  EXPECT_EQ(PixelAt(dst.surface, 9, 0).b, 39);
  EXPECT_EQ(PixelAt(dst.surface, 10, 0).b, 255);
  DrawImage(nullptr, 635, 1, &src, &dst);   // 5 columns written
  EXPECT_EQ(PixelAt(dst.surface, 634, 1).b, 255);
  EXPECT_EQ(PixelAt(dst.surface, 635, 1).b, 20);
  EXPECT_EQ(PixelAt(dst.surface, 639, 1).b, 24);
  // A clip rectangle limits the drawing to its inclusive area.
  ImageObject dst2 = SolidImage(640, 2, {255, 255, 255});
  ClipRect clip{5, 0, 7, 0};
  DrawImage(&clip, 0, 0, &src, &dst2);
  EXPECT_EQ(PixelAt(dst2.surface, 4, 0).b, 255);
  EXPECT_EQ(PixelAt(dst2.surface, 5, 0).b, 25);
  EXPECT_EQ(PixelAt(dst2.surface, 7, 0).b, 27);
  EXPECT_EQ(PixelAt(dst2.surface, 8, 0).b, 255);
  EXPECT_EQ(PixelAt(dst2.surface, 5, 1).b, 255);
  // A destination smaller than the screen is never overrun.
  ImageObject small = SolidImage(3, 1, {9, 9, 9});
  DrawImage(nullptr, 1, 0, &src, &small);
  EXPECT_EQ(PixelAt(small.surface, 2, 0).b, 21);
  // Far-away positions draw nothing and do not overflow.
  DrawImage(nullptr, 2147483600, 0, &src, &small);
  DrawImage(nullptr, -2147483600, -2147483600, &src, &small);
  EXPECT_EQ(PixelAt(small.surface, 0, 0).b, 9);
}

TEST(GfxDrawImage, PaletteAndOtherDepths) {
  ImageObject src;
  CreateDibSurfaceBits(&src.surface, 3, 1, 8);
  src.has_surface = true;
  uint8_t* pal = src.surface.palette.data();
  pal[4 * 5 + 0] = 11; pal[4 * 5 + 1] = 12; pal[4 * 5 + 2] = 13;
  pal[4 * 6 + 0] = 21; pal[4 * 6 + 1] = 22; pal[4 * 6 + 2] = 23;
  uint8_t* row = RowPointer(src.surface, 0);
  row[0] = 5; row[1] = 6; row[2] = 5;
  src.mode = TransMode::LEFTUP;   // index 5 is the key
  ImageObject dst = SolidImage(3, 1, {1, 1, 1});
  DrawImage(nullptr, 0, 0, &src, &dst);
  EXPECT_EQ(PixelAt(dst.surface, 0, 0), (Bgr{1, 1, 1}));
  EXPECT_EQ(PixelAt(dst.surface, 1, 0), (Bgr{21, 22, 23}));
  EXPECT_EQ(PixelAt(dst.surface, 2, 0), (Bgr{1, 1, 1}));
  src.mode = TransMode::SELECT;
  src.key_index = 6;
  DrawImage(nullptr, 0, 0, &src, &dst);
  EXPECT_EQ(PixelAt(dst.surface, 0, 0), (Bgr{11, 12, 13}));
  EXPECT_EQ(PixelAt(dst.surface, 1, 0), (Bgr{21, 22, 23}));
  // An 8-bit picture in alpha mode and a 4-bit picture draw nothing.
  ImageObject dst2 = SolidImage(3, 1, {1, 1, 1});
  src.mode = TransMode::alpha;
  DrawImage(nullptr, 0, 0, &src, &dst2);
  CreateDibSurfaceBits(&src.surface, 3, 1, 4);
  src.mode = TransMode::COPY;
  DrawImage(nullptr, 0, 0, &src, &dst2);
  EXPECT_EQ(PixelAt(dst2.surface, 0, 0), (Bgr{1, 1, 1}));
  EXPECT_EQ(PixelAt(dst2.surface, 1, 0), (Bgr{1, 1, 1}));
}

// Every SIMD path gives the scalar bytes on random pictures, all modes,
// alphas, premultiplied flags, widths (vector tails) and positions.
TEST(GfxDrawImage, SimdEqualsScalar) {
  ScreenGuard screen(197, 13);
  std::mt19937 rng(12345);
  auto byte = [&] { return uint8_t(rng() & 0xFF); };
  const TransMode modes[] = {TransMode::COPY, TransMode::alpha, TransMode::LEFTUP, TransMode::RIGHTUP,
                             TransMode::SELECT};
  int compared = 0;
  for (int iter = 0; iter < 300; ++iter) {
    ImageObject src;
    const int32_t w = 1 + int32_t(rng() % 300), h = 1 + int32_t(rng() % 9);
    CreateBlankImage(&src, w, h);
    // Few distinct colours, so that key pixels occur often; every other
    // picture in long runs of one byte, so that whole vector steps of
    // transparent or opaque mask pixels occur too.
    if (iter % 2 == 0) {
      for (uint8_t& b : src.surface.bits) b = (rng() % 3 == 0) ? byte() : uint8_t(rng() % 2 * 255);
    } else {
      size_t i = 0;
      while (i < src.surface.bits.size()) {
        const size_t run = 30 + rng() % 300;
        const uint8_t v = rng() % 3 == 0 ? byte() : uint8_t(rng() % 2 * 255);
        for (size_t k = 0; k < run && i < src.surface.bits.size(); ++k, ++i) src.surface.bits[i] = v;
      }
    }
    src.mode = modes[rng() % 5];
    src.cells = 1 + int32_t(rng() % 3);
    src.cell = int32_t(rng() % 3);
    const int32_t alphas[] = {-1, 0, 255, int32_t(byte()), 300, -7};
    src.alpha = alphas[rng() % 6];
    src.premultiplied = int32_t(rng() % 2);
    src.key_blue = byte() % 2 * 255;
    src.key_green = byte() % 2 * 255;
    src.key_red = byte() % 2 * 255;
    ImageObject base;
    CreateBlankImage(&base, 197, 13);
    for (uint8_t& b : base.surface.bits) b = byte();
    const int32_t x = int32_t(rng() % 240) - 40, y = int32_t(rng() % 20) - 6;
    ImageObject ref = base;
    SetDrawPath(DrawPath::Scalar);
    DrawImage(nullptr, x, y, &src, &ref);
    for (DrawPath path : {DrawPath::Sse, DrawPath::Avx2, DrawPath::Avx512}) {
      ImageObject got = base;
      SetDrawPath(path);
      DrawImage(nullptr, x, y, &src, &got);
      ASSERT_EQ(got.surface.bits, ref.surface.bits)
          << "mode " << TransModeName(src.mode) << " alpha " << src.alpha << " premul "
          << src.premultiplied << " w " << w << " at " << x << "," << y << " path " << int(path);
      ++compared;
    }
  }
  SetDrawPath(DrawPath::Auto);
  EXPECT_EQ(compared, 900);
  EXPECT_NE(BestDrawPath(), DrawPath::Scalar) << "no SIMD on this processor: only the scalar path ran";
}

}  // namespace
