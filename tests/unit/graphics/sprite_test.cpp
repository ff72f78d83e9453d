// The sprite tables below the commands: cell animation by time in every
// mode, the animation tick over the tables, the key-colour gradient, text
// sprite geometry and layout through a stand-in renderer, sprite2 mapping at
// other angles against a reference, and the slot operations' edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/compositor.h"
#include "graphics/sprite.h"
#include "lifecycle/engine.h"
#include "platform/platform.h"
#include "test_helpers.h"

namespace {

class GfxSprite : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Screen();
    InitScreenBuffers(64, 48);
    ResetSpriteTables();
    EmptyDirtyRect();
  }
  void TearDown() override {
    ResetSpriteTables();
    SpriteOutside() = SpriteHooks();
    for (int i = 0; i < 3; ++i) {
      Standing(i).tag.clear();
      ResetImage(&Standing(i).image);
    }
    EmptyDirtyRect();
    InitScreenBuffers(saved_.width, saved_.height);
  }
  // A picture of `cells` cells, each 4 x 2, in COPY mode.
  static void Cells(ImageObject* img, int32_t cells, int32_t delay, int32_t mode) {
    *img = SolidImage(4 * cells, 2, {1, 2, 3});
    img->mode = TransMode::COPY;
    img->cells = cells;
    img->delay = delay;
    img->animation_mode = mode;
    img->step_time = 0;
  }
  // The cells shown at the given times.
  static std::vector<int32_t> CellsAt(ImageObject* img, std::initializer_list<uint32_t> times) {
    std::vector<int32_t> out;
    for (uint32_t t : times) {
      StepPictureAnimation(img, t);
      out.push_back(img->cell);
    }
    return out;
  }
  ScreenSize saved_;
};

TEST_F(GfxSprite, AnimationModes) {
  ImageObject img;
  // Back and forth, delay 100: a step only after more than 100 ms.
  Cells(&img, 3, 100, 2);
  EXPECT_EQ(CellsAt(&img, {100, 101, 201, 202, 303, 404, 505, 606}),
            (std::vector<int32_t>{0, 1, 1, 2, 1, 0, 1, 2}));
  // Loop.
  Cells(&img, 3, 10, 0);
  EXPECT_EQ(CellsAt(&img, {11, 22, 33, 44}), (std::vector<int32_t>{1, 2, 0, 1}));
  // Stop at the last cell: the stop changes nothing and reports no redraw.
  Cells(&img, 3, 10, 1);
  EXPECT_EQ(CellsAt(&img, {11, 22}), (std::vector<int32_t>{1, 2}));
  EXPECT_FALSE(StepPictureAnimation(&img, 50));
  EXPECT_EQ(img.cell, 2);
  EXPECT_EQ(img.step_time, 22u);
  // Per-cell delays.
  Cells(&img, 3, -1, 0);
  img.delay_list = {5, 50, 500};
  EXPECT_EQ(CellsAt(&img, {6, 50, 57, 500, 558}), (std::vector<int32_t>{1, 1, 2, 2, 0}));
  // The clock went back below the step time: a step at once.
  Cells(&img, 2, 1000, 0);
  img.step_time = 4000000000u;
  EXPECT_TRUE(StepPictureAnimation(&img, 3));
  EXPECT_EQ(img.cell, 1);
  // Mode 3 and single pictures never step.
  Cells(&img, 3, 0, 3);
  EXPECT_FALSE(StepPictureAnimation(&img, 4000000000u));
  Cells(&img, 1, 0, 0);
  EXPECT_FALSE(StepPictureAnimation(&img, 100));
}

TEST_F(GfxSprite, TickStepsShownSpritesAndStandingPictures) {
  for (int32_t n : {3, 4, 5}) {
    Sprite& s = SpriteAt(n);
    s.tag = "anim";
    Cells(&s.picture, 3, 10, 0);
    s.visible = n != 4;
    s.x = 10 * n;
  }
  SpriteAt(5).tag.clear();   // empty slots are left alone
  StandingPicture& c = Standing(STANDING_C);
  c.tag = "standing";
  Cells(&c.image, 2, 10, 0);
  c.x = 40;
  c.y = 30;
  int32_t wake = -1;
  EXPECT_FALSE(TickSpriteAnimation(5, &wake));
  EXPECT_EQ(wake, 6);   // the first step is due at 11 (more than 10 ms after 0)
  wake = -1;
  EXPECT_TRUE(TickSpriteAnimation(11, &wake));
  EXPECT_EQ(wake, 11);
  EXPECT_EQ(SpriteAt(3).picture.cell, 1);
  EXPECT_EQ(SpriteAt(4).picture.cell, 0);
  EXPECT_EQ(SpriteAt(5).picture.cell, 0);
  EXPECT_EQ(c.image.cell, 1);
  // Both changed areas are dirty: sprite 3 at x 30 and the standing picture.
  EXPECT_EQ(DirtyRect().left, 30);
  EXPECT_EQ(DirtyRect().right, 45);
  EXPECT_EQ(DirtyRect().bottom, 33);
  // Plugin sprites go to their layer's timer.
  int32_t asked = -1;
  static int32_t* seen;
  seen = &asked;
  SpriteOutside().plugin_sprite_timer = [](int32_t layer, uint32_t) {
    *seen = layer;
    return true;
  };
  Sprite& p = SpriteAt(7);
  p.tag = "*12";
  p.visible = 1;
  EXPECT_TRUE(TickSpriteAnimation(12));
  EXPECT_EQ(asked, 12);
}

TEST_F(GfxSprite, AnimationStateForSpwait) {
  Sprite& s = SpriteAt(9);
  s.tag = "anim";
  Cells(&s.picture, 3, -1, 2);
  s.picture.delay_list = {7, 8, 9};
  s.picture.cell = 1;
  SpriteAnimationState st;
  ASSERT_TRUE(GetSpriteAnimationState(9, &st));
  EXPECT_EQ(st.mode, 2);
  EXPECT_EQ(st.cell, 1);
  EXPECT_EQ(st.cells, 3);
  EXPECT_EQ(st.delay, -1);
  EXPECT_EQ(st.cell_delay, 8);
  SetSpriteAnimationDelay(9, 99999);
  SetSpriteStepTime(9, 0);
  EXPECT_EQ(s.picture.delay, 99999);
  EXPECT_FALSE(GetSpriteAnimationState(10, &st));
}

TEST_F(GfxSprite, Gradient) {
  // 2 x 5 picture: rows 1 and 3 hold the key colour in column 0.
  Sprite& s = SpriteAt(1);
  s.tag = "g";
  s.picture = SolidImage(2, 5, {0, 0, 0});
  s.picture.tag = "g";
  SetPixel(s.picture.surface, 0, 1, {255, 0, 255});
  SetPixel(s.picture.surface, 0, 3, {255, 0, 255});
  SetPixel(s.picture.surface, 1, 2, {255, 0, 255});
  SpriteGradient(1, 0x000000, 0xC86420, 0xFF00FF, 0);
  EXPECT_EQ(PixelAt(s.picture.surface, 0, 1), (Bgr{0, 0, 0}));
  EXPECT_EQ(PixelAt(s.picture.surface, 1, 2), (Bgr{0x10, 0x32, 0x64}));   // half way
  EXPECT_EQ(PixelAt(s.picture.surface, 0, 3), (Bgr{0x20, 0x64, 0xC8}));
  EXPECT_TRUE(s.picture.tag.empty());   // the next load of the tag really loads
  // One row only: colour 1; an alpha picture's mask partners get m.
  s.picture = SolidImage(4, 2, {0, 0, 0});
  s.picture.mode = TransMode::alpha;
  SetPixel(s.picture.surface, 1, 1, {1, 2, 3});
  SetPixel(s.picture.surface, 3, 1, {1, 2, 3});   // in the mask half: not a colour pixel
  SpriteGradient(1, 0x102030, 0xFFFFFF, 0x030201, 77);
  EXPECT_EQ(PixelAt(s.picture.surface, 1, 1), (Bgr{0x30, 0x20, 0x10}));
  EXPECT_EQ(PixelAt(s.picture.surface, 3, 1), (Bgr{77, 77, 77}));
}

TEST_F(GfxSprite, TextSpriteGeometryAndLayout) {
  TextSpriteRequest r;
  r.columns = 3;
  r.lines = 2;
  r.glyph_w = 20;
  r.glyph_h = 24;
  r.advance_x = 18;   // narrower than the glyph: the overhang counts once
  r.advance_y = 26;
  TextSpriteCellSize(&r);
  EXPECT_EQ(r.cell_w, 3 * 18 + 2 + 2);
  EXPECT_EQ(r.cell_h, 2 * 26 + 2);
  r.shadow = true;
  TextSpriteCellSize(&r);
  EXPECT_EQ(r.cell_w, 3 * 18 + 2 + 1 + 2);
  SpriteOutside().shade_distance = [](int32_t* dx, int32_t* dy) {
    *dx = -3;
    *dy = 2;
    return true;
  };
  TextSpriteCellSize(&r);
  EXPECT_EQ(r.cell_w, 3 * 18 + 2 + 3 + 2);
  EXPECT_EQ(r.cell_h, 2 * 26 + 2 + 2);

  // Three colours give three cells of colour and mask halves; the stand-in
  // renderer paints its colour and an opaque mask into the first pixel.
  SpriteOutside().render_text_cell = [](const TextSpriteRequest&, uint32_t colour, ImageObject* pic,
                                        int32_t colour_left, int32_t mask_left) {
    FillSurfaceRect(&pic->surface, colour, colour_left, 0, colour_left + 1, 1);
    FillSurfaceRect(&pic->surface, 0, mask_left, 0, mask_left + 1, 1);
  };
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
  r.cell_w = 5;
  r.cell_h = 3;
  MakeTextSprite(4, r, colours, 3, 7, 8, true);
  const Sprite& s = SpriteAt(4);
  EXPECT_EQ(s.tag, "bklg");
  EXPECT_TRUE(s.text_sprite);
  EXPECT_EQ(s.visible, 1);
  EXPECT_EQ(s.picture.surface.width, 30);
  EXPECT_EQ(s.picture.surface.height, 3);
  EXPECT_EQ(s.picture.cells, 3);
  EXPECT_EQ(s.picture.mode, TransMode::alpha);
  EXPECT_EQ(s.picture.alpha, 255);
  EXPECT_EQ(s.picture.animation_mode, 3);
  EXPECT_EQ(CellWidth(s.picture), 5);
  EXPECT_EQ(PixelAt(s.picture.surface, 10, 0), (Bgr{0, 255, 0}));   // cell 1's colour
  EXPECT_EQ(PixelAt(s.picture.surface, 15, 0), (Bgr{0, 0, 0}));     // and its mask
  EXPECT_EQ(PixelAt(s.picture.surface, 16, 0), (Bgr{255, 255, 255}));
  // spreload leaves a rendered picture alone (its tag names no file).
  ReloadSprite(4);
  EXPECT_EQ(s.picture.surface.width, 30);
}

TEST_F(GfxSprite, Sprite2AtThirtyDegreesMatchesAReference) {
  // Every pixel of an 11 x 7 picture differs; the engine's fixed-point
  // mapping must pick the same source pixel as a plain double-precision one
  // everywhere but within rounding of a source edge.
  Sprite2 r;
  r.tag = "p";
  r.picture = SolidImage(11, 7, {});
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 11; ++x) SetPixel(r.picture.surface, x, y, {uint8_t(x * 20), uint8_t(y * 30), 9});
  r.picture.mode = TransMode::COPY;
  r.picture.alpha = 255;
  r.x = 30;
  r.y = 24;
  r.angle = 30;
  r.scale_x = 150;
  r.scale_y = 80;
  ImageObject dst = SolidImage(64, 48, {0, 0, 200});
  DrawSprite2(r, ClipRect{0, 0, 63, 47}, &dst);
  const double phi = -30 * M_PI / 180, c = std::cos(phi), s = std::sin(phi);
  const double kx = 100.0 / 150, ky = 100.0 / 80;
  int32_t drawn = 0, differ = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const double dx = x - 30, dy = y - 24;
      const double u = kx * (c * dx + s * dy) + 5.5, v = ky * (-s * dx + c * dy) + 3.5;
      Bgr want{0, 0, 200};
      if (u >= 0 && v >= 0 && u < 11 && v < 7) {
        want = {uint8_t(int(u) * 20), uint8_t(int(v) * 30), 9};
        ++drawn;
      }
      // A position within rounding of a source edge may fall either way.
      const bool on_edge = std::abs(u - std::round(u)) < 1e-6 || std::abs(v - std::round(v)) < 1e-6;
      if (!on_edge && !(PixelAt(dst.surface, x, y) == want)) ++differ;
    }
  EXPECT_GT(drawn, 80);
  EXPECT_EQ(differ, 0);
}

// Destination pixel (x + dx, y + dy) takes the source pixel at
// kx (c dx + s dy) + w / 2, ky (-s dx + c dy) + h / 2: at a half scale it
// picks the even columns and rows, and a turned picture lies one pixel
// further right or down, with nothing of it lost at the square's edge.
struct Sprite2MapCase {
  const char* what;
  int32_t     w, h, scale_x, scale_y, angle;
  // Expected: the source pixel shown at (20 + dx, 20 + dy) for the listed
  // offsets, {-1, -1} for the background.
  struct Spot { int32_t dx, dy, u, v; } spots[6];
};

const Sprite2MapCase kSprite2Maps[] = {
    {"natural size", 8, 4, 100, 100, 0, {{-4, -2, 0, 0}, {3, 1, 7, 3}, {4, 0, -1, -1}, {0, -3, -1, -1}, {-5, 0, -1, -1}, {0, 2, -1, -1}}},
    {"half size takes the even columns and rows", 8, 4, 50, 50, 0,
     {{-2, -1, 0, 0}, {-1, -1, 2, 0}, {1, 0, 6, 2}, {0, 0, 4, 2}, {-2, -2, -1, -1}, {2, 0, -1, -1}}},
    {"double size", 4, 4, 200, 200, 0, {{-4, -4, 0, 0}, {-3, -3, 0, 0}, {-2, -4, 1, 0}, {3, 3, 3, 3}, {4, 0, -1, -1}, {0, 4, -1, -1}}},
    {"half a turn keeps the last column", 10, 2, 100, 100, 180,
     {{5, 1, 0, 0}, {-4, 1, 9, 0}, {5, 0, 0, 1}, {-5, 0, -1, -1}, {0, -1, -1, -1}, {1, 0, 4, 1}}},
    {"a quarter turn counter-clockwise", 10, 2, 100, 100, 90,
     {{-1, 5, 0, 0}, {0, 5, 0, 1}, {-1, -4, 9, 0}, {0, -4, 9, 1}, {1, 0, -1, -1}, {0, -5, -1, -1}}},
    {"three quarters", 10, 2, 100, 100, 270,
     {{1, -5, 0, 0}, {0, -5, 0, 1}, {1, 4, 9, 0}, {0, 4, 9, 1}, {-1, 0, -1, -1}, {0, 5, -1, -1}}},
};

TEST_F(GfxSprite, Sprite2MapsDestinationOffsetsBackToThePicture) {
  for (const Sprite2MapCase& k : kSprite2Maps) {
    SCOPED_TRACE(k.what);
    Sprite2 r;
    r.tag = "p";
    r.picture = SolidImage(k.w, k.h, {});
    for (int32_t y = 0; y < k.h; ++y)
      for (int32_t x = 0; x < k.w; ++x) SetPixel(r.picture.surface, x, y, {uint8_t(x * 20 + 10), uint8_t(y * 30 + 10), 9});
    r.picture.mode = TransMode::COPY;
    r.picture.alpha = 255;
    r.x = r.y = 20;
    r.scale_x = k.scale_x;
    r.scale_y = k.scale_y;
    r.angle = k.angle;
    ImageObject dst = SolidImage(64, 48, {0, 0, 200});
    DrawSprite2(r, ClipRect{0, 0, 63, 47}, &dst);
    for (const auto& p : k.spots) {
      const Bgr want = p.u < 0 ? Bgr{0, 0, 200} : Bgr{uint8_t(p.u * 20 + 10), uint8_t(p.v * 30 + 10), 9};
      EXPECT_EQ(PixelAt(dst.surface, 20 + p.dx, 20 + p.dy), want) << "at offset " << p.dx << ", " << p.dy;
    }
  }
}

TEST_F(GfxSprite, Sprite2ClipAndSelfMove) {
  // A record drawn only within the clip (the working area of a composition).
  Sprite2 r;
  r.tag = "p";
  r.picture = SolidImage(10, 10, {50, 50, 50});
  r.picture.mode = TransMode::COPY;
  r.picture.alpha = 255;
  r.blend = BLEND_ADD;
  r.x = 20;
  r.y = 20;
  ImageObject dst = SolidImage(64, 48, {10, 10, 10});
  DrawSprite2(r, ClipRect{0, 0, 19, 47}, &dst);
  EXPECT_EQ(PixelAt(dst.surface, 19, 20), (Bgr{60, 60, 60}));
  EXPECT_EQ(PixelAt(dst.surface, 20, 20), (Bgr{10, 10, 10}));
  // Extreme values from a script neither overflow nor leave the screen.
  r.scale_x = INT32_MAX;
  r.scale_y = -7;
  r.angle = INT32_MIN;
  r.x = INT32_MAX;
  DrawSprite2(r, ClipRect{0, 0, 63, 47}, &dst);
  Sprite2At(5) = r;
  Sprite2At(5).picture = SolidImage(10, 10, {1, 2, 3});
  InvalidateSprite2(5);
  EXPECT_EQ(DirtyRect().right, 63);
  Sprite2At(5) = Sprite2();
  // nmsp onto itself keeps the sprite; a long tag is kept whole.
  const std::string tag(300, 'x');
  Sprite& s = SpriteAt(2);
  s.tag = tag;
  s.picture = SolidImage(3, 3, {1, 1, 1});
  s.visible = 1;
  MoveSpriteSlot(2, 2);
  EXPECT_EQ(s.tag, tag);
  EXPECT_TRUE(s.picture.has_surface);
  MoveSpriteSlot(3, 2);
  EXPECT_EQ(SpriteAt(3).tag, tag);
  EXPECT_TRUE(SpriteAt(3).picture.has_surface);
  EXPECT_FALSE(s.picture.has_surface);
  EXPECT_EQ(s.tag, tag);
}

TEST_F(GfxSprite, HumanPositionsFollowTheScreen) {
  HumanPositions() = {true, 1, 2, 3};
  RunLifecycleStep(LifecycleStep::PassPlacement);
  EXPECT_EQ(HumanCentre(STANDING_L), 16);
  EXPECT_EQ(HumanCentre(STANDING_C), 32);
  EXPECT_EQ(HumanCentre(STANDING_R), 48);
  EXPECT_EQ(HumanBaseline(), 48);
  HumanPositions() = {true, 1, 2, 3};
  EXPECT_EQ(HumanCentre(STANDING_R), 3);
  ResetHumanPositions();
}

}  // namespace
