// The sprite tables: 1000 sprites drawn at their positions and 256 sprite2
// records drawn rotated, scaled and blended; their loading, moving and
// clearing operations with the invalidation rules, the sprite-control
// strings, text sprites, the key-colour gradient, the timed cell animation of
// every picture, and the placement of the standing pictures.
//
// The commands (sprite_commands.cpp), the Lua bridge and plugins all change
// the tables through the operations here, so that they load and invalidate
// alike.
//
// Index
//   [SECTION] Tables
//   [SECTION] Operations on sprites
//   [SECTION] Operations on sprite2 records
//   [SECTION] Sprite-control strings, gradients, text sprites
//   [SECTION] Cell animation
//   [SECTION] Hooks into other modules
//   [SECTION] Reset
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "graphics/draw_image.h"
#include "graphics/surface.h"

constexpr int32_t kSpriteSlots = 1000;
constexpr int32_t kSprite2Slots = 256;
constexpr int32_t kClearedPosition = -1000;   // position after csp -1 and nmsp

//-----------------------------------------------------------------------------
// [SECTION] Tables
//-----------------------------------------------------------------------------

struct Sprite {
  std::string tag;            // image tag; "" = empty; "*N" = drawn by layer plugin N
  ImageObject picture;
  int32_t     visible = 0;    // nonzero = shown
  int32_t     x = 0, y = 0;   // top-left on the screen
  bool        text_sprite = false;   // picture rendered by strsp (its tag is a placeholder)
};

enum Sprite2Blend : int32_t { BLEND_NORMAL = 0, BLEND_ADD = 1, BLEND_SUB = 2 };

struct Sprite2 {
  int32_t     x = 0, y = 0;                 // centre on the screen
  int32_t     scale_x = 100, scale_y = 100; // percent
  int32_t     angle = 0;                    // degrees, counter-clockwise on screen
  std::string tag;                          // "" = empty
  int32_t     visible = 0;
  int32_t     blend = BLEND_NORMAL;
  ImageObject picture;                      // alpha 255 after a load
};

// Slots by number; n must be in range (see CheckSpriteNumber).
Sprite& SpriteAt(int32_t n);
Sprite2& Sprite2At(int32_t n);
// A slot is loaded while its tag is not empty.
bool SpriteLoaded(int32_t n);
bool Sprite2Loaded(int32_t n);

// Range checks of numbers that come from scripts, Lua or plugins: they
// report out-of-range numbers through ReportScriptError and return n.
int32_t CheckSpriteNumber(int32_t n);
int32_t CheckSprite2Number(int32_t n);

// Centre positions of the standing pictures L, C, R (humanpos) and their
// baseline; the defaults follow the screen size.
struct HumanPlacement {
  bool    set = false;          // false: W / 4, W / 2, W / 4 * 3, baseline H
  int32_t left = 0, centre = 0, right = 0;
  int32_t baseline = 0;
};
HumanPlacement& HumanPositions();
// The centre of L, C or R (STANDING_L …) with the defaults applied.
int32_t HumanCentre(int32_t slot);
int32_t HumanBaseline();

//-----------------------------------------------------------------------------
// [SECTION] Operations on sprites
//-----------------------------------------------------------------------------

// The area of sprite n (one pixel of margin right and below); the whole
// screen for a plugin sprite.
void InvalidateSpriteSlot(int32_t n);
// Loads tag into sprite n (the jpegmode retry included) and shows or hides it;
// with has_alpha the picture's alpha becomes alpha (not clamped). A "*N" tag
// keeps the stored position. Invalidates the old and the new place.
void LoadSprite(int32_t n, const std::string& tag, int32_t x, int32_t y, bool visible,
                bool has_alpha = false, int32_t alpha = 0);
// Empties sprite n (its position and visible flag are kept).
void ClearSprite(int32_t n);
// Empties every sprite and moves each to (-1000, -1000).
void ClearAllSprites();
// Sets the visible flag of a loaded sprite; invalidates when it changed.
void SetSpriteVisible(int32_t n, int32_t v);
// Moves a loaded sprite to (x, y); with has_alpha its alpha becomes alpha
// (an alpha of -1 counts as 255 first when relative), clamped to 0…255.
void MoveSprite(int32_t n, int32_t x, int32_t y, bool has_alpha, int32_t alpha, bool relative);
// Sets the current cell and restarts its step time.
void SetSpriteCell(int32_t n, int32_t cell);
// Moves the sprite in slot src into slot dst (see nmsp); src keeps its tag.
void MoveSpriteSlot(int32_t dst, int32_t src);
// Reloads a loaded sprite's picture from its tag without invalidating.
void ReloadSprite(int32_t n);

//-----------------------------------------------------------------------------
// [SECTION] Operations on sprite2 records
//-----------------------------------------------------------------------------

// The square around the centre that the record can touch.
void InvalidateSprite2(int32_t n);
void LoadSprite2(int32_t n, const std::string& tag, int32_t x, int32_t y, int32_t scale_x,
                 int32_t scale_y, int32_t angle, int32_t blend, bool visible, bool has_alpha = false,
                 int32_t alpha = 255);
void ClearSprite2(int32_t n);
void ClearAllSprite2();
void SetSprite2Visible(int32_t n, int32_t v);
// Changes position, scales, angle (kept in 0…359 by one correction) and,
// with has_alpha, alpha; relative adds the values.
void MoveSprite2(int32_t n, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t angle,
                 bool has_alpha, int32_t alpha, bool relative);

// Draws one record onto dst (a screen-sized picture) within clip
// (inclusive), rotated and scaled by nearest-neighbour inverse mapping.
void DrawSprite2(Sprite2& r, const ClipRect& clip, ImageObject* dst);
// The whole sprite2 layer (255 down to 0) onto the scene buffer.
void DrawSprite2Layer(const ClipRect& clip);

//-----------------------------------------------------------------------------
// [SECTION] Sprite-control strings, gradients, text sprites
//-----------------------------------------------------------------------------

// Runs a sprite-control string (spstr, extended buttons): C, M, P, S items.
void RunSpriteControlString(std::string_view s);

// The vertical gradient from colour 1 to colour 2 over the key-coloured
// pixels of sprite n's picture (n = -1: the text-window picture); the mask
// partners of an alpha picture get m.
void SpriteGradient(int32_t n, uint32_t colour1, uint32_t colour2, uint32_t key, int32_t m);

// What strsp asks of the glyph renderer.
constexpr int32_t kMaxTextSpriteColours = 256;
struct TextSpriteRequest {
  std::string text;                  // script bytes
  int32_t     columns = 0, lines = 0;
  int32_t     glyph_w = 0, glyph_h = 0;
  int32_t     advance_x = 0, advance_y = 0;   // glyph size + pitch
  bool        bold = false, shadow = false;
  int32_t     cell_w = 0, cell_h = 0;         // one cell's colour half
};
// Renders a text sprite into sprite n (one cell per colour, at most
// kMaxTextSpriteColours; none = white) and shows or hides it.
void MakeTextSprite(int32_t n, const TextSpriteRequest& req, const uint32_t* colours,
                    int32_t colour_count, int32_t x, int32_t y, bool visible);
// Width and height of one cell of a text sprite (before the request is
// complete): the glyph grid, the overhang of glyphs wider than their
// advance, the shadow's extra and 2 pixels.
void TextSpriteCellSize(TextSpriteRequest* req);

//-----------------------------------------------------------------------------
// [SECTION] Cell animation
//-----------------------------------------------------------------------------

// Steps the cells of the visible sprites and the standing pictures whose
// time has come, and the timers of visible plugin sprites. True when
// something must be redrawn (the caller composes and shows it). With
// wake_in_ms, lowers it (-1 = nothing timed) to the milliseconds until the
// next step, so that a wait wakes for it.
bool TickSpriteAnimation(uint32_t now, int32_t* wake_in_ms = nullptr);
// One picture's step (also used for pictures outside the sprite table);
// true when it changed.
bool StepPictureAnimation(ImageObject* img, uint32_t now);

// What spwait reads and changes of sprite n's animation.
struct SpriteAnimationState {
  bool    loaded = false;
  int32_t mode = 0;          // animation mode
  int32_t cell = 0, cells = 1;
  int32_t delay = 0;         // the picture's delay (-1: per-cell list)
  int32_t cell_delay = 0;    // the delay of the current cell
};
bool GetSpriteAnimationState(int32_t n, SpriteAnimationState* out);
void SetSpriteAnimationDelay(int32_t n, int32_t delay);
void SetSpriteStepTime(int32_t n, uint32_t t);

//-----------------------------------------------------------------------------
// [SECTION] Hooks into other modules
//-----------------------------------------------------------------------------

// Entries left empty are skipped. The owners set them at start-up.
struct SpriteHooks {
  // Text window: hide it before a sprite change when it is shown and the
  // erasetextwindow setting asks for it.
  void (*erase_text_window)() = nullptr;
  // The text window's picture (spreload -1, sp_rgb_gradation -1), its reload
  // and the invalidation of the window's rectangle.
  ImageObject* (*text_window_picture)() = nullptr;
  void (*reload_text_window_picture)() = nullptr;
  void (*invalidate_text_window)() = nullptr;
  // Glyph renderer for text sprites: the shade distance of shadows (false =
  // not set) and the drawing of one cell: the text in colour into the colour
  // half at colour_left, its coverage as a mask (0 opaque, 255 transparent)
  // at mask_left.
  bool (*shade_distance)(int32_t* dx, int32_t* dy) = nullptr;
  void (*render_text_cell)(const TextSpriteRequest& req, uint32_t colour, ImageObject* pic,
                           int32_t colour_left, int32_t mask_left) = nullptr;
  // Layer plugin N's timer for a visible "*N" sprite; true = redraw.
  bool (*plugin_sprite_timer)(int32_t layer, uint32_t now) = nullptr;
  // Sound channel n: play the file once; an empty name stops the channel.
  void (*play_sound_once)(int32_t channel, const std::string& file) = nullptr;
};
SpriteHooks& SpriteOutside();
// Called first by the commands that load, clear, show or move sprites.
void EraseTextWindowForSprites();

//-----------------------------------------------------------------------------
// [SECTION] Reset
//-----------------------------------------------------------------------------

// The game start: every sprite and sprite2 slot empty, sprites at (0, 0),
// sprite2 blends normal.
void ResetSpriteTables();
// A pass of the reset loop: the standing-picture centres follow the screen.
void ResetHumanPositions();
