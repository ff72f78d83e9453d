// The compositor: the dirty rectangle, the cover test, the layer order with
// its switches, the filters, the placed background and the working area.
#include <gtest/gtest.h>

#include <map>

#include "graphics/compositor.h"
#include "platform/platform.h"
#include "test_helpers.h"

namespace {

// A sprite table for the tests, reached through the sprite hook.
struct TestSprite {
  // The expectations below treat an empty tag as a slot with no sprite, and a tag starting with
  // "*" goes to draw_plugin_sprite rather than being drawn from image.
  std::string tag;
  ImageObject image;
  int32_t x = 0, y = 0;
  bool visible = true;
};
// A std::map keeps its elements in place when others are added, so the image pointers SpriteHook
// gives out stay valid until that entry is erased.
std::map<int32_t, TestSprite> g_sprites;
// Each drawing stub appends its own token and a space, so the string records the order of the
// calls.
std::string g_trace;

// Looks up with find, because operator[] would insert an empty sprite for every number asked
// about. An unknown number returns false and leaves *out untouched; a known one passes a pointer
// to the stored image, not a copy.
bool SpriteHook(int32_t n, LayerPicture* out) {
  auto it = g_sprites.find(n);
  if (it == g_sprites.end()) return false;
  *out = {it->second.tag, &it->second.image, it->second.x, it->second.y, it->second.visible};
  return true;
}

class GfxCompositor : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before InitScreenBuffers, as TearDown restores the size found here.
    saved_screen_ = Screen();
    InitScreenBuffers(4, 3);
    Composition() = CompositionSettings();
    Layers() = CompositorLayers();
    Layers().sprite = SpriteHook;
    Layers().draw_plugin_sprite = [](int32_t n, const ClipRect&) { g_trace += "s" + std::to_string(n) + " "; };
    Layers().draw_sprite2 = [](const ClipRect&) { g_trace += "S2 "; };
    Layers().text_window_shown = [] { return true; };
    Layers().draw_text_window = [](const ClipRect&) { g_trace += "T "; };
    Layers().draw_bars = [](const ClipRect&) { g_trace += "B "; };
    Layers().draw_numbers = [](const ClipRect&) { g_trace += "N "; };
    g_sprites.clear();
    g_trace.clear();
    // Standing pictures live outside both Composition() and Layers(), so resetting those two does
    // not remove them.
    for (int i = 0; i < 3; ++i) {
      ResetImage(&Standing(i).image);
      Standing(i).tag.clear();
    }
    // InvalidateArea only widens the rectangle, so a test must start from an empty one to see its
    // own areas alone.
    EmptyDirtyRect();
  }
  void TearDown() override {
    // Unhooks SpriteHook and the trace stubs so that later tests do not draw through this file's
    // globals.
    Layers() = CompositorLayers();
    Composition() = CompositionSettings();
    g_sprites.clear();
    InitScreenBuffers(saved_screen_.width, saved_screen_.height);
  }
  // Fills one of the three standing slots. The mode is set after the image because assigning
  // SolidImage replaces the whole object, and the non-empty tag is what makes the slot count as
  // occupied.
  void SetStanding(int slot, Bgr c, int32_t w = 1, int32_t h = 1) {
    Standing(slot).tag = "x";
    Standing(slot).image = SolidImage(w, h, c);
    Standing(slot).image.mode = TransMode::COPY;
  }
  ScreenSize saved_screen_;
};

TEST_F(GfxCompositor, DirtyRectangle) {
  InitScreenBuffers(640, 480);
  InvalidateArea(10, 20, 10, 20);
  InvalidateArea(100, 110, 5, 8);
  // The arguments run left, right, top, bottom, and the result is the union: columns 10..20 and
  // 100..110 give 10..110, rows 10..20 and 5..8 give 5..20.
  EXPECT_EQ(DirtyRect().left, 10);
  EXPECT_EQ(DirtyRect().right, 110);
  EXPECT_EQ(DirtyRect().top, 5);
  EXPECT_EQ(DirtyRect().bottom, 20);
  EmptyDirtyRect();
  // Areas beyond the screen are clipped to its inclusive limits, 639 and 479 for 640 x 480.
  InvalidateArea(-5, 700, -5, 500);
  EXPECT_EQ(DirtyRect().left, 0);
  EXPECT_EQ(DirtyRect().right, 639);
  EXPECT_EQ(DirtyRect().top, 0);
  EXPECT_EQ(DirtyRect().bottom, 479);
  EmptyDirtyRect();
  g_sprites[3].tag = "a.bmp";
  g_sprites[3].image = SolidImage(20, 10, {});
  g_sprites[3].x = 5;
  g_sprites[3].y = 6;
  InvalidateSprite(3);
  EXPECT_EQ(DirtyRect().left, 5);
  // The sprite's last column is 5 + 20 - 1 = 24, but its dirty area runs to 5 + 20 + 1 = 26;
  // likewise 6 + 10 + 1 = 17 below.
  EXPECT_EQ(DirtyRect().right, 26);
  EXPECT_EQ(DirtyRect().top, 6);
  EXPECT_EQ(DirtyRect().bottom, 17);
}

// Starts from a sprite that exactly fills the 4 x 3 screen, then breaks one condition at a time
// and restores it, so each false result has a single cause.
TEST_F(GfxCompositor, CoverTest) {
  TestSprite& s = g_sprites[5];
  s.tag = "full.bmp";
  s.image = SolidImage(4, 3, {1, 1, 1});
  s.image.mode = TransMode::COPY;
  s.image.alpha = 255;
  EXPECT_TRUE(SceneBackgroundCovered());
  s.image.alpha = -1;   // without an explicit alpha the test does not apply
  EXPECT_FALSE(SceneBackgroundCovered());
  s.image.alpha = 255;
  // One pixel to the right leaves column 0 open.
  s.x = 1;
  EXPECT_FALSE(SceneBackgroundCovered());
  s.x = -3;
  // Seven columns from x = -3 span -3..3 and so still reach the right edge. The new image discards
  // the old alpha, which is why it is set again.
  s.image = SolidImage(7, 3, {1, 1, 1});
  s.image.alpha = 255;
  EXPECT_TRUE(SceneBackgroundCovered());
  // Sprites that will not be drawn do not hide the background.
  Composition().all_sprites_hidden = true;
  EXPECT_FALSE(SceneBackgroundCovered());
  Composition().all_sprites_hidden = false;
  // The hidden range includes its lower bound, so 5..6 takes in sprite 5.
  Composition().hide_low = 5;
  Composition().hide_high = 6;
  EXPECT_FALSE(SceneBackgroundCovered());
  // A low bound above the high one makes the range empty, which turns the hiding off.
  Composition().hide_low = 9999;
  Composition().hide_high = -9999;
  Composition().saya_mode = Composition().window_erase_viewing = true;
  EXPECT_FALSE(SceneBackgroundCovered());
  Composition().saya_mode = Composition().window_erase_viewing = false;
  s.visible = false;
  EXPECT_FALSE(SceneBackgroundCovered());
  // Ends the life of the reference s; only standing pictures are used from here on.
  g_sprites.clear();

  // Standing pictures: COPY and full-screen; not when translucent, left out
  // of the human order, or hidden with the sprites.
  SetStanding(STANDING_C, {2, 2, 2}, 4, 3);
  EXPECT_TRUE(SceneBackgroundCovered());
  Standing(STANDING_C).image.alpha = 128;
  EXPECT_FALSE(SceneBackgroundCovered());
  // Unlike a sprite, a standing picture with alpha -1 can cover the background, as the last check
  // of this test confirms.
  Standing(STANDING_C).image.alpha = -1;
  Composition().human_order = "LR";
  EXPECT_FALSE(SceneBackgroundCovered());
  // An empty order stands for the default one, which includes all three positions.
  Composition().human_order = "";
  Composition().all_sprites_hidden = true;
  EXPECT_FALSE(SceneBackgroundCovered());
  Composition().keep_standing = true;
  EXPECT_TRUE(SceneBackgroundCovered());
}

// Checks order through the trace alone, as the sprites have no pictures. Higher numbers are drawn
// first and end up behind. With humanz 10, window_back moves the sprite2 layer and the text window
// between sprites 11 and 10, and the 5..11 hide range drops both of its end points.
TEST_F(GfxCompositor, LayerOrder) {
  for (int n : {0, 5, 10, 11, 500, 999}) g_sprites[n].tag = "*" + std::to_string(n);
  Composition().humanz = 10;
  struct Row { const char* name; void (*setup)(); const char* want; };
  const Row rows[] = {
      {"default", [] {}, "s999 s500 s11 s10 s5 s0 S2 B N T "},
      {"windowback", [] { Composition().window_back = true; }, "s999 s500 s11 S2 T s10 s5 s0 B N "},
      {"allsphide", [] { Composition().all_sprites_hidden = true; }, "S2 B N T "},
      {"sphide", [] { Composition().hide_low = 5; Composition().hide_high = 11; }, "s999 s500 s0 S2 B N T "},
      {"allsp2hide", [] { Composition().all_sprite2_hidden = true; }, "s999 s500 s11 s10 s5 s0 B N T "},
      {"saya viewing", [] { Composition().saya_mode = Composition().window_erase_viewing = true; },
       "s999 s500 s11 s10 s5 s0 S2 T "},
      {"humanz 999", [] { Composition().humanz = 999; }, "s999 s500 s11 s10 s5 s0 S2 B N T "},
      {"window hidden", [] { Layers().text_window_shown = [] { return false; }; },
       "s999 s500 s11 s10 s5 s0 S2 B N "},
  };
  for (const Row& r : rows) {
    // Every row starts from fresh settings; the window hook is restored as well because a row may
    // replace it.
    Composition() = CompositionSettings();
    Composition().humanz = 10;
    Layers().text_window_shown = [] { return true; };
    r.setup();
    g_trace.clear();
    ComposeScene(nullptr);
    EXPECT_EQ(g_trace, r.want) << r.name;
  }
}

TEST_F(GfxCompositor, StandingPicturesAndSprites) {
  // On a single pixel only the topmost layer is visible, and its blue value tells which one it is:
  // 1 for L, 2 for C, 3 for R.
  InitScreenBuffers(1, 1);
  // The human order R, C, L draws L first and R last.
  SetStanding(STANDING_L, {1, 0, 0});
  SetStanding(STANDING_C, {2, 0, 0});
  SetStanding(STANDING_R, {3, 0, 0});
  Composition().human_order = "RCL";
  ComposeScene(nullptr);
  EXPECT_EQ(PixelAt(SceneBuffer().surface, 0, 0).b, 3);
  Composition().human_order = "";
  ComposeScene(nullptr);
  EXPECT_EQ(PixelAt(SceneBuffer().surface, 0, 0).b, 3);
  // Lower case is accepted and the unknown letter is skipped, so L alone is drawn.
  Composition().human_order = "lx";
  ComposeScene(nullptr);
  EXPECT_EQ(PixelAt(SceneBuffer().surface, 0, 0).b, 1);
  Composition().human_order = "";
  // With humanz 10, sprite 11 lies behind the standing pictures, 10 in front.
  Composition().humanz = 10;
  g_sprites[11].tag = "a";
  g_sprites[11].image = SolidImage(1, 1, {11, 0, 0});
  ComposeScene(nullptr);
  EXPECT_EQ(PixelAt(SceneBuffer().surface, 0, 0).b, 3);
  g_sprites[10].tag = "b";
  g_sprites[10].image = SolidImage(1, 1, {10, 0, 0});
  ComposeScene(nullptr);
  EXPECT_EQ(PixelAt(SceneBuffer().surface, 0, 0).b, 10);
  // With allsphide the standing pictures go too, unless noteraseman.
  BackgroundImage() = SolidImage(1, 1, {77, 0, 0});
  Composition().all_sprites_hidden = true;
  ComposeScene(nullptr);
  EXPECT_EQ(PixelAt(SceneBuffer().surface, 0, 0).b, 77);
  Composition().keep_standing = true;
  ComposeScene(nullptr);
  // The value 3 also shows that sprites 10 and 11 stay hidden; otherwise sprite 10 would cover the
  // standing pictures.
  EXPECT_EQ(PixelAt(SceneBuffer().surface, 0, 0).b, 3);
  // Saya viewing leaves out ordinary sprites 0…9 only.
  Composition() = CompositionSettings();
  Composition().saya_mode = Composition().window_erase_viewing = true;
  for (int i = 0; i < 3; ++i) Standing(i).tag.clear();
  g_sprites[10].tag.clear();
  g_sprites[9].tag = "c";
  g_sprites[9].image = SolidImage(1, 1, {9, 0, 0});
  ComposeScene(nullptr);
  // Sprite 9 would be in front if it were drawn, so seeing 11 proves that it was left out.
  EXPECT_EQ(PixelAt(SceneBuffer().surface, 0, 0).b, 11);
}

TEST_F(GfxCompositor, Filters) {
  InitScreenBuffers(2, 1);
  BackgroundImage() = SolidImage(2, 1, {0, 0, 255});   // pure red
  Composition().negative = 1;
  Composition().monochrome = true;
  Composition().mono_r = Composition().mono_g = Composition().mono_b = 255;
  ComposeScene(nullptr);
  // Inversion comes first here: red becomes (B, G, R) = (255, 255, 0), whose mean is 510 / 3 =
  // 170. The tint of 255 in each channel leaves that grey unchanged.
  EXPECT_EQ(PixelAt(SceneBuffer().surface, 0, 0), (Bgr{170, 170, 170}));
  // Negative after the monochrome filter, with a tinted monochrome.
  Composition().negative = 2;
  Composition().mono_r = 255;
  Composition().mono_g = 128;
  Composition().mono_b = 0;
  ComposeScene(nullptr);   // v = 85: (B, G, R) = (T[85][0], T[85][128], T[85][255]) inverted
  // Red averages to 85, which the tint turns into (0, 42, 85) before the inversion yields (255,
  // 213, 170).
  EXPECT_EQ(PixelAt(SceneBuffer().surface, 1, 0), (Bgr{255, uint8_t(255 - 42), uint8_t(255 - 85)}));
  Composition().monochrome = false;
  ComposeScene(nullptr);
  EXPECT_EQ(PixelAt(SceneBuffer().surface, 1, 0), (Bgr{255, 255, 0}));
}

TEST_F(GfxCompositor, PlacedBackgroundAndWorkingArea) {
  InitScreenBuffers(6, 4);
  ImageObject bg;
  CreateBlankImage(&bg, 3, 2);
  // The blue values are 1, 2, 3 in the top row and 11, 12, 13 below, never 0, so a 0 on screen
  // means that no picture pixel landed there.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) SetPixel(bg.surface, x, y, {uint8_t(10 * y + x + 1), 0, 0});
  BackgroundImage() = bg;
  Composition().bg_x = 2;
  Composition().bg_y = 1;
  // White makes the difference visible between pixels cleared to black around the picture and
  // pixels not touched at all.
  FillImageRect(&SceneBuffer(), 0xFFFFFF, 0, 0, 6, 4);
  ComposeScene(nullptr);
  const DibSurface& s = SceneBuffer().surface;
  EXPECT_EQ(PixelAt(s, 1, 1).b, 0);
  EXPECT_EQ(PixelAt(s, 2, 1).b, 1);
  // Screen pixel (4, 2) less the offset (2, 1) is picture pixel (2, 1), that is 10 + 2 + 1 = 13.
  EXPECT_EQ(PixelAt(s, 4, 2).b, 13);
  EXPECT_EQ(PixelAt(s, 5, 2).b, 0);
  EXPECT_EQ(PixelAt(s, 2, 3).b, 0);
  // Offsets that put the picture partly or wholly off screen copy only the overlap.
  for (auto [x, y] : {std::pair{5, 3}, {-2, -1}, {100, 0}, {-100, 2}}) {
    // No pixel is compared in this loop; it runs the clipping with a one-pixel overlap, as at (5,
    // 3), and with none, as at (100, 0).
    Composition().bg_x = x;
    Composition().bg_y = y;
    ComposeScene(nullptr);
  }
  Composition().bg_x = -2;
  Composition().bg_y = -1;
  ComposeScene(nullptr);
  EXPECT_EQ(PixelAt(s, 0, 0).b, 13);
  EXPECT_EQ(PixelAt(s, 1, 0).b, 0);
  // Only the working area (one pixel of margin right and below) is recomposed.
  Composition().bg_x = -1;
  BackgroundImage() = SolidImage(6, 4, {50, 50, 50});
  FillImageRect(&SceneBuffer(), 0xFFFFFF, 0, 0, 6, 4);
  ScreenArea area{1, 2, 1, 1};   // left, right, top, bottom
  // With the margin the area covers columns 1..3 and rows 1..2; the checks sit just inside and
  // just outside those limits.
  ComposeScene(&area);
  EXPECT_EQ(PixelAt(s, 0, 1).b, 255);
  EXPECT_EQ(PixelAt(s, 1, 1).b, 50);
  EXPECT_EQ(PixelAt(s, 3, 2).b, 50);
  EXPECT_EQ(PixelAt(s, 4, 2).b, 255);
  EXPECT_EQ(PixelAt(s, 1, 3).b, 255);
  // With the check switch the same call recomposes everything.
  Composition().whole_screen = true;
  ComposeScene(&area);
  EXPECT_EQ(PixelAt(s, 0, 1).b, 50);
  EXPECT_EQ(PixelAt(s, 5, 3).b, 50);
}

TEST_F(GfxCompositor, ShowAndPaint) {
  SetScreenSize(4, 3);
  BackgroundImage() = SolidImage(4, 3, {1, 2, 3});
  InvalidateArea(0, 1, 0, 1);
  ComposeScene(nullptr);
  ShowSceneInstant();
  EXPECT_TRUE(DirtyRect().Empty());
  // This pixel lies outside the invalidated corner, so the instant show copies more than the dirty
  // rectangle.
  EXPECT_EQ(PixelAt(DisplayBuffer().surface, 3, 2), (Bgr{1, 2, 3}));
  const uint8_t* row = Front().Row(2);
  // Three bytes per pixel in B, G, R order put pixel 3 at bytes 9 to 11.
  EXPECT_EQ(row[9], 1);
  EXPECT_EQ(row[11], 3);
  // While a movie owns the window the paint leaves it alone.
  Composition().video_in_window = true;
  // Blackens the display buffer so that a paint which did copy it would turn the front buffer's 1
  // into 0.
  FillImageRect(&DisplayBuffer(), 0, 0, 0, 4, 3);
  PaintWindow();
  EXPECT_EQ(Front().Row(0)[0], 1);
  // Once the front buffer has a size, the screen buffers and the dirty
  // rectangle's limits follow it.
  SetScreenSize(5, 2);
  EmptyDirtyRect();
  InvalidateArea(-3, 100, -3, 100);
  EXPECT_EQ(DirtyRect().right, 4);
  EXPECT_EQ(DirtyRect().bottom, 1);
  EXPECT_EQ(SceneBuffer().surface.width, 5);
  EXPECT_EQ(Screen().height, 2);
  // Drops the front buffer's size, since otherwise the limits in later tests would follow 5 x 2
  // instead of their own screen.
  Front() = FrontBuffer();
}

}  // namespace
