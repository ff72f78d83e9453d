// The glyph pipeline: the 3 x 3 filter, the blend and its shadows, clipping,
// the cell metrics of a real CJK face, bold, vertical forms and the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "graphics/compositor.h"
#include "platform/encoding.h"
#include "text/glyph.h"
#include "text/text_window.h"

namespace {

uint8_t Blue(const DibSurface& s, int32_t x, int32_t y) { return RowPointer(s, y)[size_t(x) * 3]; }

DibSurface Filled(int32_t w, int32_t h, uint32_t colour) {
  DibSurface s;
  CreateDibSurface(&s, w, h);
  FillSurfaceRect(&s, colour, 0, 0, w, h);
  return s;
}

GlyphStyle Style(const char* face_utf8, int32_t size) {
  GlyphStyle st;
  st.face = Utf8ToGbk(face_utf8);
  st.w = st.h = size;
  return st;
}

// The ink box of a coverage picture: columns and rows holding a > 32.
struct Box {
  int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int32_t Width() const { return right - left + 1; }
  int32_t Height() const { return bottom - top + 1; }
};
Box InkBox(const uint8_t* cov, int32_t w, int32_t h) {
  Box b;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (cov[y * w + x] > 32) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}
uint64_t Sum(const uint8_t* cov, int32_t n) {
  uint64_t s = 0;
  for (int32_t i = 0; i < n; ++i) s += cov[i];
  return s;
}

bool HaveCjkFont() { return !FontFileForFace(Utf8ToGbk("微软雅黑"), false).empty(); }

}  // namespace

TEST(TextGlyph, FilterWeightsAddUpTo16) {
  // One lit scratch pixel in each of the nine places of a final pixel.
  const int kWeights[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  for (int k = 0; k < 9; ++k) {
    std::vector<uint8_t> scratch(9, 0);
    scratch[size_t(k)] = 255;
    uint8_t out = 0;
    FilterCoverage(scratch.data(), 1, 1, &out);
    EXPECT_EQ(out, (kWeights[k] * 255) >> 4) << "place " << k;
  }
  std::vector<uint8_t> full(9 * 4, 255);
  uint8_t out4[4];
  FilterCoverage(full.data(), 2, 2, out4);
  for (uint8_t v : out4) EXPECT_EQ(v, 255);
}

TEST(TextGlyph, BlendTakesColourAtFullCoverageAndKeepsBackgroundAtNone) {
  struct Case { uint8_t a; uint32_t bg, colour; uint8_t blue; };
  const Case cases[] = {
      {255, 0x204060, 0x1188FF, 0xFF},   // full coverage: the text colour exactly
      {0, 0x204060, 0x1188FF, 0x60},     // none: the background stays
      {128, 0x000000, 0xFFFFFF, 128},    // T[255][128] = 128 over black
      {128, 0xFFFFFF, 0x000000, 127},    // T[255][127] over white in black
  };
  for (const Case& c : cases) {
    DibSurface pic = Filled(1, 1, c.bg);
    GlyphTarget t;
    t.picture = &pic;
    BlendCoverage(t, &c.a, 1, 1, 0, 0, c.colour, ShadowMode::None);
    EXPECT_EQ(Blue(pic, 0, 0), c.blue) << int(c.a);
  }
}

TEST(TextGlyph, TextLayerGetsPremultipliedColourAndCoverage) {
  DibSurface pic = Filled(3, 1, 0x000000), layer = Filled(3, 1, 0x777777);
  std::vector<uint8_t> cov_map(3, 9);
  const uint8_t cov[3] = {255, 0, 51};
  GlyphTarget t{&pic, &layer, cov_map.data()};
  BlendCoverage(t, cov, 3, 1, 0, 0, 0x0000FF, ShadowMode::None);
  EXPECT_EQ(Blue(layer, 0, 0), 255);
  EXPECT_EQ(Blue(layer, 1, 0), 0);    // a = 0 clears the layer pixel
  EXPECT_EQ(Blue(layer, 2, 0), 51);
  EXPECT_EQ(cov_map, (std::vector<uint8_t>{255, 0, 51}));
}

TEST(TextGlyph, RightNeighbourShadowLeavesAFringeOnlyRightOfStrokes) {
  // A white two-pixel stroke on white: only the pixel after it darkens.
  DibSurface pic = Filled(5, 1, 0xFFFFFF);
  const uint8_t cov[4] = {0, 255, 255, 0};
  GlyphTarget t;
  t.picture = &pic;
  BlendCoverage(t, cov, 4, 1, 0, 0, 0xFFFFFF, ShadowMode::RightNeighbour);
  EXPECT_EQ(Blue(pic, 0, 0), 255);
  EXPECT_EQ(Blue(pic, 1, 0), 255);
  EXPECT_EQ(Blue(pic, 2, 0), 255);   // darkened by the first, then covered again
  EXPECT_EQ(Blue(pic, 3, 0), 0);
  EXPECT_EQ(Blue(pic, 4, 0), 255);
}

TEST(TextGlyph, OffsetShadowIsDrawnFirstSoTheGlyphWins) {
  DibSurface pic = Filled(4, 4, 0xFFFFFF);
  const uint8_t cov[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
  GlyphTarget t;
  t.picture = &pic;
  BlendCoverage(t, cov, 3, 3, 0, 0, 0x00FF00, ShadowMode::Offset, 1, 1);
  EXPECT_EQ(RowPointer(pic, 1)[3 * 1 + 1], 255);   // glyph over its own shadow: green
  EXPECT_EQ(RowPointer(pic, 1)[3 * 1 + 0], 0);
  EXPECT_EQ(Blue(pic, 3, 3), 0);                  // shadow only: black
  EXPECT_EQ(Blue(pic, 3, 0), 255);                // outside both
}

TEST(TextGlyph, DrawingIsClippedToThePictureAndTheClip) {
  DibSurface pic = Filled(4, 4, 0x000000);
  std::vector<uint8_t> cov(16, 255);
  GlyphTarget t;
  t.picture = &pic;
  // Partly outside on every side, with huge shadow offsets: nothing is
  // written outside the picture (the sanitizer build checks), and the inside
  // is covered.
  for (auto [x, y] : {std::pair{-2, -2}, {2, 2}, {-3, 3}, {3, -3}, {INT32_MAX - 2, 0}, {0, INT32_MIN + 1}}) {
    BlendCoverage(t, cov.data(), 4, 4, x, y, 0xFFFFFF, ShadowMode::RightNeighbour);
    BlendCoverage(t, cov.data(), 4, 4, x, y, 0xFFFFFF, ShadowMode::Offset, 1000000, -1000000);
  }
  EXPECT_EQ(Blue(pic, 0, 0), 255);
  EXPECT_EQ(Blue(pic, 3, 3), 255);
  DibSurface clipped = Filled(4, 1, 0x000000);
  GlyphTarget c;
  c.picture = &clipped;
  c.clip = {1, 0, 2, 0};
  BlendCoverage(c, cov.data(), 4, 1, 0, 0, 0xFFFFFF, ShadowMode::RightNeighbour);
  EXPECT_EQ(Blue(clipped, 0, 0), 0);
  EXPECT_EQ(Blue(clipped, 1, 0), 255);
  EXPECT_EQ(Blue(clipped, 3, 0), 0);
}

TEST(TextGlyph, QuarterShadowDividesTheNeighbourWhereCoverageIsAbove64) {
  DibSurface pic = Filled(3, 1, 0xFFFFFF);
  const uint8_t cov[2] = {64, 0};
  GlyphTarget t;
  t.picture = &pic;
  BlendCoverage(t, cov, 2, 1, 0, 0, 0xFFFFFF, ShadowMode::Quarter);
  EXPECT_EQ(Blue(pic, 1, 0), 255);
  const uint8_t cov2[2] = {65, 0};
  BlendCoverage(t, cov2, 2, 1, 0, 0, 0xFFFFFF, ShadowMode::Quarter);
  EXPECT_EQ(Blue(pic, 1, 0), 255 >> 2);
}

TEST(TextGlyph, FullWidthCharacterFillsItsCell) {
  if (!HaveCjkFont()) GTEST_SKIP() << "no CJK font";
  for (int32_t size : {26, 48}) {
    const GlyphStyle st = Style("微软雅黑", size);
    const std::string ch = Utf8ToGbk("国");   // a square ideograph
    const uint8_t* cov = GlyphCoverage(st, uint8_t(ch[0]), uint8_t(ch[1]));
    const Box b = InkBox(cov, size, size);
    // Ideographs span nearly the whole em; the cell is the em plus a little
    // of the face's line gap, so the ink covers most of the cell.
    EXPECT_GE(b.Width(), size * 3 / 4) << size;
    EXPECT_GE(b.Height(), size * 3 / 4) << size;
    EXPECT_LE(b.right, size - 1);
    EXPECT_GE(b.left, 0);
    EXPECT_LE(b.left, size / 8) << "drawn from the cell's left edge";
  }
}

TEST(TextGlyph, BoldCoversMoreThanRegular) {
  if (!HaveCjkFont()) GTEST_SKIP() << "no CJK font";
  GlyphStyle st = Style("微软雅黑", 26);
  const std::string ch = Utf8ToGbk("永");
  const uint64_t regular = Sum(GlyphCoverage(st, uint8_t(ch[0]), uint8_t(ch[1])), 26 * 26);
  st.bold = true;
  const uint64_t bold = Sum(GlyphCoverage(st, uint8_t(ch[0]), uint8_t(ch[1])), 26 * 26);
  EXPECT_GT(bold, regular + regular / 10);
}

TEST(TextGlyph, VerticalTextTurnsLongMarksAndUsesVerticalForms) {
  if (!HaveCjkFont()) GTEST_SKIP() << "no CJK font";
  GlyphStyle st = Style("微软雅黑", 26);
  const std::string dash = Utf8ToGbk("ー");
  const Box h = InkBox(GlyphCoverage(st, uint8_t(dash[0]), uint8_t(dash[1])), 26, 26);
  st.vertical = true;
  const Box v = InkBox(GlyphCoverage(st, uint8_t(dash[0]), uint8_t(dash[1])), 26, 26);
  EXPECT_GT(h.Width(), 2 * h.Height());
  EXPECT_GT(v.Height(), 2 * v.Width());
  // The "@" form of the face is the same as the vertical flag.
  GlyphStyle at = Style("微软雅黑", 26);
  at.face = "@" + at.face;
  const uint8_t* a = GlyphCoverage(at, uint8_t(dash[0]), uint8_t(dash[1]));
  const uint8_t* b = GlyphCoverage(st, uint8_t(dash[0]), uint8_t(dash[1]));
  EXPECT_TRUE(std::equal(a, a + 26 * 26, b));
  // The opening bracket takes its vertical form: wider than high.
  const std::string br = Utf8ToGbk("「");
  const Box vb = InkBox(GlyphCoverage(st, uint8_t(br[0]), uint8_t(br[1])), 26, 26);
  st.vertical = false;
  const Box hb = InkBox(GlyphCoverage(st, uint8_t(br[0]), uint8_t(br[1])), 26, 26);
  EXPECT_GT(hb.Height(), hb.Width());
  EXPECT_GT(vb.Width(), vb.Height());
}

TEST(TextGlyph, CacheIsBoundedAndGivesTheSameCoverageAsRenderingAnew) {
  ClearGlyphCache(4);
  GlyphStyle st = Style("微软雅黑", 20);
  const std::string text = Utf8ToGbk("一二三四五六七八九十");
  std::vector<std::vector<uint8_t>> first;
  for (size_t i = 0; i < text.size(); i += 2) {
    const uint8_t* c = GlyphCoverage(st, uint8_t(text[i]), uint8_t(text[i + 1]));
    first.emplace_back(c, c + 400);
  }
  EXPECT_LE(GlyphCacheInfo().entries, 4u);
  EXPECT_EQ(GlyphCacheInfo().misses, 10u);
  const uint8_t* again = GlyphCoverage(st, uint8_t(text[18]), uint8_t(text[19]));
  EXPECT_EQ(GlyphCacheInfo().hits, 1u);
  EXPECT_TRUE(std::equal(again, again + 400, first.back().begin()));
  // Rendered again after eviction: the same bytes.
  const uint8_t* one = GlyphCoverage(st, uint8_t(text[0]), uint8_t(text[1]));
  EXPECT_TRUE(std::equal(one, one + 400, first.front().begin()));
  // Different sizes, weights and directions are different entries.
  ClearGlyphCache(4096);
  GlyphCoverage(st, uint8_t(text[0]), uint8_t(text[1]));
  st.bold = true;
  GlyphCoverage(st, uint8_t(text[0]), uint8_t(text[1]));
  st.vertical = true;
  GlyphCoverage(st, uint8_t(text[0]), uint8_t(text[1]));
  st.w = 21;
  GlyphCoverage(st, uint8_t(text[0]), uint8_t(text[1]));
  EXPECT_EQ(GlyphCacheInfo().misses, 4u);
}

TEST(TextGlyph, OddInputNeverFails) {
  // Unmapped pairs, a lead byte without trail, zero and huge sizes, a face
  // that no font has: coverage comes back, possibly empty.
  GlyphStyle st = Style("没有这种字体的名字", 26);
  EXPECT_NE(GlyphCoverage(st, 0xFF, 0xFF), nullptr);
  EXPECT_NE(GlyphCoverage(st, 0xA1, 0x00), nullptr);
  EXPECT_NE(GlyphCoverage(st, 0x80, 0x20), nullptr);
  st.w = 0;
  EXPECT_NE(GlyphCoverage(st, 'A', ' '), nullptr);
  st.w = st.h = 5000;   // clamped
  EXPECT_NE(GlyphCoverage(st, 'A', ' '), nullptr);
}

TEST(TextGlyph, RubyWithTooShortTextsNeverDividesByZero) {
  InitScreenBuffers(64, 48);
  RubyLayout L;
  L.ruby_w = L.ruby_h = 8;
  L.vertical = true;
  DrawRuby("a", 10, 10, 20, 0xFFFFFF, L);     // one byte: b / 2 = 0
  DrawRuby("", 10, 10, 20, 0xFFFFFF, L);
  L.vertical = false;
  DrawRuby("\xA4\xA2", 10, 2, 0, 0xFFFFFF, L);   // above the top edge: clipped
  DrawRuby("\xA4\xA2\xA4", -30, 60, 5, 0xFFFFFF, L);   // lead byte at the end
  SUCCEED();
}

TEST(TextGlyph, TextPictureHasAColourAndAMaskHalfPerColour) {
  ImageObject img;
  const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00};
  RenderTextPicture(&img, Utf8ToGbk("字字"), colours, 16, 16, 18, false, false, Utf8ToGbk("微软雅黑"), 0);
  ASSERT_TRUE(img.has_surface);
  const int32_t cell = 2 * 18;
  EXPECT_EQ(img.surface.width, 2 * cell * 2);
  EXPECT_EQ(img.surface.height, 16);
  // Where the colour half has red text, the mask half is dark by the same
  // coverage; elsewhere the colour half is black and the mask white.
  int inked = 0;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < cell; ++x) {
      const uint8_t* c = RowPointer(img.surface, y) + size_t(x) * 3;
      const uint8_t* m = RowPointer(img.surface, y) + size_t(x + cell) * 3;
      EXPECT_EQ(c[0], 0);
      EXPECT_EQ(c[1], 0);
      EXPECT_EQ(int(c[2]) + int(m[0]), 255) << x << "," << y;
      inked += c[2] > 128;
    }
  if (HaveCjkFont()) {
    EXPECT_GT(inked, 20);
  }
}

TEST(TextGlyph, TextSpriteCellSizeFollowsLayoutAndShadow) {
  TextSpriteLayout L;
  L.columns = 10;
  L.rows = 2;
  L.glyph_w = 24;
  L.glyph_h = 24;
  L.advance_x = 20;   // glyphs wider than their advance
  L.advance_y = 30;
  L.shadow = true;
  Fonts().shade_on = false;
  int32_t w, h;
  TextSpriteCellSize(L, &w, &h);
  EXPECT_EQ(w, 10 * 20 + 4 + 1 + 2);
  EXPECT_EQ(h, 2 * 30 + 2);
  Fonts().shade_on = true;
  Fonts().shade_dx = -3;
  Fonts().shade_dy = 4;
  TextSpriteCellSize(L, &w, &h);
  EXPECT_EQ(w, 10 * 20 + 4 + 3 + 2);
  EXPECT_EQ(h, 2 * 30 + 4 + 2);
  Fonts().shade_on = false;
  ImageObject img;
  RenderTextSprite(&img, Utf8ToGbk("第一行\\第二(行/ぎょう)"), L, {0xFFFFFF, 0xFF0000, 0x0000FF});
  EXPECT_EQ(img.cells, 3);
  EXPECT_EQ(img.mode, TransMode::alpha);
  EXPECT_EQ(img.surface.width, 3 * 2 * (10 * 20 + 4 + 1 + 2));
}

#include "graphics/image_loader.h"

TEST(TextGlyph, StringPictureTagsAreRenderedPerColour) {
  ImageObject img;
  LoadImage(&img, ":s/20,22,4;#ff0000#00ff00" + Utf8ToGbk("文字"));
  ASSERT_TRUE(img.has_surface);
  EXPECT_EQ(img.cells, 2);
  EXPECT_EQ(img.mode, TransMode::alpha);
  EXPECT_EQ(img.premultiplied, 1);
  EXPECT_EQ(img.surface.height, 22);
  // Two characters of advance 24, plus one column for the shadow of the
  // reset window style, twice (colour and mask) per cell.
  const int32_t cell = 2 * 24 + 1;
  EXPECT_EQ(img.surface.width, 2 * 2 * cell);
  if (!HaveCjkFont()) return;
  // Cell 0 carries red, cell 1 green, where the text is.
  uint32_t red = 0, green = 0;
  for (int32_t y = 0; y < 22; ++y) {
    const uint8_t* row = RowPointer(img.surface, y);
    for (int32_t x = 0; x < cell; ++x) red += row[x * 3 + 2] > 200;
    for (int32_t x = 2 * cell; x < 3 * cell; ++x) green += row[x * 3 + 1] > 200;
  }
  EXPECT_GT(red, 20u);
  EXPECT_GT(green, 20u);
}

TEST(TextGlyph, DirectTextTypesDrawWithoutTheFilterAndWithAnOutline) {
  if (!HaveCjkFont()) GTEST_SKIP() << "no CJK font";
  ImageObject plain, outlined;
  const std::string text = Utf8ToGbk("口");
  RenderTextPicture(&plain, text, {0xFFFFFF}, 20, 20, 24, false, false, Utf8ToGbk("微软雅黑"), 1);
  RenderTextPicture(&outlined, text, {0xFFFFFF}, 20, 20, 24, false, false, Utf8ToGbk("微软雅黑"), 2);
  // The outline form draws black around a white glyph: in the mask half it
  // covers more pixels than the plain form.
  auto covered = [](const ImageObject& img) {
    const int32_t cell = img.surface.width / 2;
    int n = 0;
    for (int32_t y = 0; y < img.surface.height; ++y)
      for (int32_t x = cell; x < 2 * cell; ++x) n += RowPointer(img.surface, y)[x * 3] < 128;
    return n;
  };
  EXPECT_GT(covered(outlined), covered(plain) + 10);
}

TEST(TextGlyph, GridStringsWrapAtTheColumnsAndCountWhatTheyDraw) {
  InitScreenBuffers(640, 480);
  InitTextWindow();
  TextWindow& w = Window();
  w.columns = 4;
  int32_t line = 0, column = 0;
  const int32_t n = DrawTextAt(&line, &column, Utf8ToGbk("一二 三四五"), 0xFFFFFF);
  EXPECT_EQ(n, 4);             // at most the columns
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 1);
  // Blanks are skipped for the line-break rule too: 。 after the blank keeps
  // 二 company on the next line.
  w.columns = 2;
  line = column = 0;
  EXPECT_EQ(DrawTextAt(&line, &column, Utf8ToGbk("一二 。三"), 0xFFFFFF), 2);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 1);
  // Pixel positions: no wrapping, the count is every character.
  int32_t py = -100, px = -600;
  EXPECT_EQ(DrawTextAt(&py, &px, Utf8ToGbk("一二三四五六"), 0xFFFFFF), 6);   // runs off the screen: clipped
  // Only grid references are moved on.
  EXPECT_EQ(py, -100);
  EXPECT_EQ(px, -600);
}

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "extension/plugin_loader.h"
#include "platform/files.h"

// A font library: opaque in the left half of each cell with the colour it was
// given plus the character's first byte in blue, transparent in the right half.
static const char kFontLibrarySource[] = R"(
#include <stdint.h>
int Font(const char* ch, unsigned char* buf, int w, int h, int r, int g, int b, const char* face) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = buf + (y * w + x) * 4;
      p[0] = x < w / 2 ? 0 : 255;
      p[1] = (unsigned char)r; p[2] = (unsigned char)g; p[3] = (unsigned char)(b ^ (unsigned char)ch[0]);
    }
  return 0;
}
)";

TEST(TextGlyph, FontLibraryDrawsTypeThreePictures) {
  if (std::system("cc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler to build the test library";
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kelv-font-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "font.c") << kFontLibrarySource;
  const std::string cmd = "cc -shared -fPIC -o " + (dir / "myfont.so").string() + " " + (dir / "font.c").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  SetGameDir(dir.string());
  InvalidateDirCache();
  Fonts().library = reinterpret_cast<FontLibraryFn>(GetLibraryFunction("myfont.dll", "Font"));
  ASSERT_NE(Fonts().library, nullptr);
  ImageObject img;
  LoadImage(&img, ":s/8,4,2,3;#102030AB");   // "AB" is one pair: one character
  Fonts().library = nullptr;
  ASSERT_TRUE(img.has_surface);
  const int32_t cell = img.surface.width / 2;
  const uint8_t* row = RowPointer(img.surface, 0);
  // Colour half: blue, green, red as returned; mask half: the transparency
  // (0 opaque, 255 transparent, as in every alpha picture).
  EXPECT_EQ(row[0], 0x30 ^ 'A');
  EXPECT_EQ(row[1], 0x20);
  EXPECT_EQ(row[2], 0x10);
  EXPECT_EQ(row[cell * 3], 0);             // left half opaque
  EXPECT_EQ(row[(cell + 6) * 3], 255);     // right half transparent
  fs::remove_all(dir);
}
