// The screen compositor: the dirty rectangle, the full-screen buffers (scene,
// display, background, the three standing pictures), the composition
// settings, ComposeScene in the fixed layer order with its filters, painting
// the window from the display buffer, and the commands windowback, bgalia,
// repaint and getwindowsize.
//
// Layers owned by other modules (sprites, sprite2, the text window, bars and
// numbers, plugin sprites, transitions) are reached through the hook table
// Layers(): each owner sets its entries once at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "graphics/draw_image.h"
#include "graphics/surface.h"

//-----------------------------------------------------------------------------
// [SECTION] Dirty rectangle
//-----------------------------------------------------------------------------

// Inclusive; all four 0 = empty.
struct ScreenArea {
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  bool Empty() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
};
ScreenArea& DirtyRect();
// Adds an area (note the order: left, right, top, bottom); clamps to the screen.
void InvalidateArea(int32_t left, int32_t right, int32_t top, int32_t bottom);
void InvalidateScreen();
// Sprite n's area with one pixel of margin right and below.
void InvalidateSprite(int32_t n);
// Every transition empties it when it starts.
void EmptyDirtyRect();

//-----------------------------------------------------------------------------
// [SECTION] Buffers
//-----------------------------------------------------------------------------

// A standing picture (L, C, R): its tag, picture and top-left position.
struct StandingPicture {
  std::string tag;        // "" = none
  ImageObject image;
  int32_t     x = 0, y = 0;
};
enum StandingSlot : int32_t { STANDING_L = 0, STANDING_C = 1, STANDING_R = 2 };

// Sets the screen size and makes the full-screen buffers black. Called once
// the script has chosen the size; the buffers are made at 640 x 480 (or the
// front buffer's size) on first use otherwise.
void InitScreenBuffers(int32_t w, int32_t h);
ImageObject& SceneBuffer();
ImageObject& DisplayBuffer();
ImageObject& BackgroundImage();
StandingPicture& Standing(int32_t slot);

//-----------------------------------------------------------------------------
// [SECTION] Composition settings
//-----------------------------------------------------------------------------

struct CompositionSettings {
  int32_t     humanz = 499;               // sprites above lie behind the standing pictures
  std::string human_order;                // front-to-back order of "L", "C", "R" (up to 9)
  bool        all_sprites_hidden = false; // allsphide
  bool        keep_standing = false;      // noteraseman: standing pictures stay when hidden
  bool        all_sprite2_hidden = false; // allsp2hide
  int32_t     hide_low = 9999, hide_high = -9999;   // sphide range (empty)
  bool        window_back = false;        // windowback: text window behind front sprites
  int32_t     bg_x = -1, bg_y = 0;        // bgalia offset; x -1 = none
  int32_t     bg_w = 0, bg_h = 0;         // bgalia size
  bool        monochrome = false;         // monocro
  uint8_t     mono_r = 0, mono_g = 0, mono_b = 0;
  int32_t     negative = 0;               // nega: 0 off, 1 before monochrome, 2 after
  bool        saya_mode = false;          // mode_saya
  bool        window_erase_viewing = false;  // the player views the picture without the window
  bool        print_running = false;      // print runs (plugin sprites may pause)
  bool        video_in_window = false;    // a movie owns the window: painting is skipped
  bool        whole_screen = false;       // check switch: every composition covers the whole
                                          // screen (must give the same frames as dirty areas)
};
CompositionSettings& Composition();

//-----------------------------------------------------------------------------
// [SECTION] Layer hooks
//-----------------------------------------------------------------------------

// What the compositor needs of one sprite.
struct LayerPicture {
  std::string_view tag;        // the slot's tag; "" = empty, "*N" = plugin sprite N
  ImageObject*     image = nullptr;
  int32_t          x = 0, y = 0;
  bool             visible = false;
};

// Entries left empty draw nothing. clip is inclusive, already limited to the
// working area; draw into SceneBuffer(). An owner sets its entries once at
// start-up, for example from a static registrar in its own file:
//   static bool SpriteLayer(int32_t n, LayerPicture* out) { … fill from the table … }
//   static const struct SpriteHooks { SpriteHooks() { Layers().sprite = SpriteLayer; } } kHooks;
// The sprite entry is also read by the cover test and InvalidateSprite.
struct CompositorLayers {
  bool (*sprite)(int32_t n, LayerPicture* out) = nullptr;       // sprites 0…999; false = empty
  void (*draw_plugin_sprite)(int32_t n, const ClipRect& clip) = nullptr;  // tags "*N"
  void (*draw_sprite2)(const ClipRect& clip) = nullptr;          // the whole sprite2 layer
  bool (*text_window_shown)() = nullptr;
  void (*draw_text_window)(const ClipRect& clip) = nullptr;
  void (*draw_bars)(const ClipRect& clip) = nullptr;
  void (*draw_numbers)(const ClipRect& clip) = nullptr;
  // Shows the scene with a transition (type 1 = instant) over an area, or the
  // whole screen when area is null. Without it: ShowSceneInstant.
  void (*transition)(int32_t type, const ScreenArea* area) = nullptr;
};
CompositorLayers& Layers();

//-----------------------------------------------------------------------------
// [SECTION] Composition and painting
//-----------------------------------------------------------------------------

// The cover test: true when an opaque full-screen sprite or standing picture
// that will be drawn hides the background, so that its copy is skipped.
bool SceneBackgroundCovered();
// Recomposes SceneBuffer over the area (null = the whole screen).
void ComposeScene(const ScreenArea* area);
// Applies the negative and monochrome filters to the scene over an area
// (exclusive right and bottom).
void ApplyScreenFilters(int32_t left, int32_t top, int32_t right, int32_t bottom);
// The plain end of every transition: empties the dirty rectangle, copies the
// scene into the display buffer and paints the window.
void ShowSceneInstant();
// Copies the display buffer to the window (the platform front buffer).
void PaintWindow();
