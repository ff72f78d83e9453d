// The screen commands' pieces that the game tests see only through whole
// frames: bar widths, the number display's blend and its three characters,
// background colours and placement.
#include <gtest/gtest.h>

#include "graphics/bars.h"
#include "graphics/compositor.h"
#include "graphics/screen_commands.h"
#include "test_helpers.h"
#include "../script/script_helpers.h"
#include "platform/platform.h"

namespace {

class GfxScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_screen_ = Screen();
    saved_settings_ = Composition();
    InitScreenBuffers(40, 30);
  }
  void TearDown() override {
    Composition() = saved_settings_;
    InitScreenBuffers(saved_screen_.width, saved_screen_.height);
    EmptyDirtyRect();
  }
  ScreenSize saved_screen_;
  CompositionSettings saved_settings_;
};

TEST_F(GfxScreen, BarWidths) {
  struct Case {
    int32_t w, value, maximum, drawn;
  };
  const Case cases[] = {
      {200, 30, 60, 100},   // half full
      {200, 0, 60, 0},      // empty: nothing drawn
      {200, 5, 0, 0},       // no maximum: nothing instead of a division by zero
      {200, 90, 60, 300},   // above the maximum: past w
      {7, 1, 3, 2},         // integer division
      {2000000000, 3, 2, INT32_MAX},   // saturates
  };
  for (const Case& c : cases) {
    BarRecord r;
    r.x = 0;
    r.w = c.w;
    r.value = c.value;
    r.maximum = c.maximum;
    EXPECT_EQ(BarDrawnWidth(r), c.drawn) << c.w << " " << c.value << "/" << c.maximum;
  }
}

TEST_F(GfxScreen, BarLayerKeepsToTheClip) {
  FillImageRect(&SceneBuffer(), 0x000000, 0, 0, 40, 30);
  BarRecord r;
  r.x = 2;
  r.y = 3;
  r.w = 20;
  r.h = 2;
  r.value = 1;
  r.maximum = 2;   // 10 pixels: columns 2 … 11
  r.colour = 0x102030;
  SetBar(7, r);
  DrawBarLayer(ClipRect{0, 0, 8, 29});
  EXPECT_EQ(PixelAt(SceneBuffer().surface, 2, 3), (Bgr{0x30, 0x20, 0x10}));
  EXPECT_EQ(PixelAt(SceneBuffer().surface, 8, 4), (Bgr{0x30, 0x20, 0x10}));
  EXPECT_EQ(PixelAt(SceneBuffer().surface, 9, 4), (Bgr{}));   // outside the clip
  EXPECT_EQ(PixelAt(SceneBuffer().surface, 2, 5), (Bgr{}));   // below the bar
  // Defining and clearing invalidate the bar's area.
  EmptyDirtyRect();
  ClearBars();
  EXPECT_EQ(DirtyRect().left, 2);
  EXPECT_EQ(DirtyRect().right, 22);
  EXPECT_EQ(BarAt(7).x, -1);
}

// The number display's pixels for a value, over black, in a colour.
static ImageObject NumberPicture(int32_t value, uint32_t colour, Bgr under = {}) {
  ImageObject img = SolidImage(40, 30, under);
  NumberRecord r;
  r.x = 1;
  r.y = 2;
  r.w = 6;
  r.h = 10;
  r.value = value;
  r.colour = colour;
  DrawNumberDisplay(r, ClipRect{0, 0, 39, 29}, &img);
  return img;
}

TEST_F(GfxScreen, NumberDisplayBlendsInItsArea) {
  const ImageObject red = NumberPicture(888, 0xFF0000);
  const ImageObject white_under = NumberPicture(888, 0x000000, Bgr{255, 255, 255});
  int32_t ink = 0;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const Bgr p = PixelAt(red.surface, x, y);
      const bool inside = x >= 1 && x < 19 && y >= 2 && y < 12;
      if (!inside) {
        EXPECT_EQ(p, Bgr{}) << x << "," << y;
        EXPECT_EQ(PixelAt(white_under.surface, x, y), (Bgr{255, 255, 255})) << x << "," << y;
        continue;
      }
      // Over black in red the red byte is the coverage c; in black over white
      // every byte is T[255][255 - c] = 255 - c.
      EXPECT_EQ(p.g, 0);
      EXPECT_EQ(p.b, 0);
      EXPECT_EQ(PixelAt(white_under.surface, x, y).r, 255 - p.r) << x << "," << y;
      if (p.r) ++ink;
    }
  EXPECT_GT(ink, 20);   // three eights leave ink in every cell
}

TEST_F(GfxScreen, NumberDisplayShowsThreeCharacters) {
  // "%3d" of 1234 is four characters: the fourth falls outside the area.
  const ImageObject four = NumberPicture(1234, 0xFFFFFF);
  const ImageObject three = NumberPicture(123, 0xFFFFFF);
  EXPECT_EQ(four.surface.bits, three.surface.bits);
  // 7 is right-aligned: the first cell stays empty.
  const ImageObject seven = NumberPicture(7, 0xFFFFFF);
  for (int32_t y = 2; y < 12; ++y)
    for (int32_t x = 1; x < 13; ++x) EXPECT_EQ(PixelAt(seven.surface, x, y), Bgr{}) << x << "," << y;
}

TEST_F(GfxScreen, BackgroundColourNames) {
  struct Case {
    const char* name;
    bool colour;
    uint32_t value;
  };
  const Case cases[] = {{"black", true, 0}, {"BLACK", true, 0}, {"White", true, 0xFFFFFF},
                        {"#0a0B0c", true, 0x0A0B0C}, {"bg.bmp", false, 0}, {"whitebg.bmp", false, 0},
                        {"", false, 0}};
  for (const Case& c : cases) {
    uint32_t v = 1;
    EXPECT_EQ(BackgroundColourOf(c.name, &v), c.colour) << c.name;
    if (c.colour) {
      EXPECT_EQ(v, c.value) << c.name;
    }
  }
}

TEST_F(GfxScreen, BackgroundPlacement) {
  // A 20 x 10 picture on a 40 x 30 screen is centred at (10, 10) on black.
  SetBackground(">20,10,#00ff00");
  const ImageObject& bg = BackgroundImage();
  ASSERT_EQ(bg.surface.width, 40);
  ASSERT_EQ(bg.surface.height, 30);
  EXPECT_EQ(PixelAt(bg.surface, 9, 10), Bgr{});
  EXPECT_EQ(PixelAt(bg.surface, 10, 10), (Bgr{0, 255, 0}));
  EXPECT_EQ(PixelAt(bg.surface, 29, 19), (Bgr{0, 255, 0}));
  EXPECT_EQ(PixelAt(bg.surface, 30, 19), Bgr{});
  EXPECT_EQ(bg.mode, TransMode::COPY);
  EXPECT_EQ(BackgroundName(), ">20,10,#00ff00");

  // After bgalia a colour fills the bgalia size, and a picture of that size
  // is kept as it is (the compositor places it at the offset).
  Composition().bg_x = 5;
  Composition().bg_y = 6;
  Composition().bg_w = 20;
  Composition().bg_h = 10;
  SetBackground("white");
  EXPECT_EQ(BackgroundImage().surface.width, 20);
  EXPECT_EQ(PixelAt(BackgroundImage().surface, 19, 9), (Bgr{255, 255, 255}));
  SetBackground(">20,10,#0000ff");
  EXPECT_EQ(BackgroundImage().surface.width, 20);
  EXPECT_EQ(PixelAt(BackgroundImage().surface, 0, 0), (Bgr{255, 0, 0}));
}

// blt copies from the button picture straight onto the window.
static ImageObject g_button;
static ImageObject* TestButtonPicture() { return &g_button; }

TEST(GfxScreenBlt, StretchesARectangleOfTheButtonPictureOntoTheWindow) {
  // 4 x 2: every pixel its own colour (blue = x, green = y).
  CreateBlankImage(&g_button, 4, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) SetPixel(g_button.surface, x, y, Bgr{uint8_t(x + 1), uint8_t(y + 1), 9});
  const ScreenSize saved = Screen();
  const FrontBuffer saved_front = Front();
  ScreenOutside().button_picture = TestButtonPicture;
  // The whole picture doubled at (0, 0); then the 2 x 2 block at (2, 0) at
  // its own size (no source size given) at (20, 10), reaching past the
  // picture's right edge and leaving what it cannot copy.
  const ScriptRun r = RunScriptText(
      ";$s40,30\n*define\ngame\n*start\nblt 0,0,8,4,0,0,4,2\nblt 20,10,3,2,2,0\nend\n");
  ScreenOutside().button_picture = nullptr;
  ResetImage(&g_button);
  // What the window showed, before the screen size goes back.
  const FrontBuffer shown = Front();
  Front() = saved_front;
  InitScreenBuffers(saved.width, saved.height);
  ASSERT_EQ(r.status, 0) << r.message;
  auto front = [&shown](int32_t x, int32_t y) {
    const uint8_t* p = shown.Row(y) + size_t(x) * 3;
    return Bgr{p[0], p[1], p[2]};
  };
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(front(x, y), (Bgr{uint8_t(x / 2 + 1), uint8_t(y / 2 + 1), 9})) << x << "," << y;
  EXPECT_EQ(front(8, 0), Bgr{});
  EXPECT_EQ(front(0, 4), Bgr{});
  EXPECT_EQ(front(20, 10), (Bgr{3, 1, 9}));
  EXPECT_EQ(front(21, 11), (Bgr{4, 2, 9}));
  EXPECT_EQ(front(22, 10), Bgr{});   // column 4 lies outside the picture
  EXPECT_EQ(front(19, 10), Bgr{});
}

}  // namespace
