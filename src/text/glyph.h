// The glyph pipeline: every character the engine draws is rasterised by
// FreeType at three times its cell size, white on black, reduced to coverage
// with a fixed 3 x 3 filter and blended with the blend table. Also the font
// settings, the face lookup through fontconfig, the bounded coverage cache, and
// the callers' variants: window glyphs, ruby, grid strings, text pictures of
// image tags and text sprites.
//
// Index
//   [SECTION] Font settings
//   [SECTION] Faces and coverage
//   [SECTION] Blending
//   [SECTION] Window glyphs and ruby
//   [SECTION] Grid strings, text pictures, text sprites
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/draw_image.h"
#include "graphics/surface.h"

//-----------------------------------------------------------------------------
// [SECTION] Font settings
//-----------------------------------------------------------------------------

// The external "Font" function of a dllfont library: draws one character (a
// 0-terminated two-byte string) into w * h * 4 bytes of (transparency, r, g, b).
using FontLibraryFn = int32_t (*)(const char* ch, uint8_t* buffer, int32_t w, int32_t h,
                                  int32_t red, int32_t green, int32_t blue, const char* face);

struct SpriteFont {
  std::string face;              // script bytes
  int32_t     glyph_w = -1;      // -1: unset (string pictures use the text window)
  int32_t     glyph_h = 0;
  int32_t     advance_x = 0, advance_y = 0;
  bool        bold = false, shadow = false;
};

struct FontSettings {
  std::string   default_face;        // defaultfont; "微软雅黑" (as GBK bytes)
  std::string   next_page_face;      // font / setfont; copied from the default at game
  SpriteFont    sprite;              // spfont
  int32_t       text_type = 0;       // mojitype: 0 oversampled, 1 direct, 2 direct with outline
  bool          shade_on = false;    // shadedistance given
  int32_t       shade_dx = 0, shade_dy = 0;
  FontLibraryFn library = nullptr;   // dllfont
  std::string   library_name;
};
FontSettings& Fonts();
// Start-up values (default face, no sprite font, type 0, no library).
void ResetFontSettings();

//-----------------------------------------------------------------------------
// [SECTION] Faces and coverage
//-----------------------------------------------------------------------------

// What a coverage picture depends on. The face is script bytes (GBK); an "@"
// before it is the vertical form, the same as vertical = true.
struct GlyphStyle {
  std::string face;
  int32_t     w = 26, h = 26;     // final cell size in pixels
  bool        bold = false;
  bool        vertical = false;
  bool        direct = false;     // drawn at 1x without the filter (text types 1, 2, font2bmp)
  bool        thin = false;       // weight 100 and fixed pitch (font2bmp)
};

// The font file chosen for a face (the engine's font lookup: installed
// family, alias table, default CJK face). "" when no font is installed.
std::string FontFileForFace(std::string_view face_gbk, bool bold);

// The W x H coverage (0 … 255, rows top-down) of one character: GBK lead and
// trail byte, or a one-byte character with trail 0. From the cache when it is
// there. Never fails: a character no font has gives the missing-glyph box, a
// face with no font at all gives empty coverage.
const uint8_t* GlyphCoverage(const GlyphStyle& style, uint8_t lead, uint8_t trail);

// The 3x scratch picture (one byte per pixel, 3W x 3H, rows top-down) reduced
// with the 3 x 3 filter into W x H coverage: a = sum(weight * value) >> 4.
void FilterCoverage(const uint8_t* scratch, int32_t w, int32_t h, uint8_t* out);

struct GlyphCacheStats {
  uint64_t hits = 0, misses = 0;
  size_t   entries = 0, capacity = 0;
};
GlyphCacheStats GlyphCacheInfo();
// Empties the cache (benchmarks, tests). capacity 0 keeps the current one;
// a capacity of 1 renders every glyph anew (a run with the cache off).
void ClearGlyphCache(size_t capacity = 0);

//-----------------------------------------------------------------------------
// [SECTION] Blending
//-----------------------------------------------------------------------------

// Where one glyph goes: a 24-bit picture, optionally the text layer (its
// colour picture and coverage map, screen-sized) at the same coordinates.
struct GlyphTarget {
  DibSurface* picture = nullptr;
  DibSurface* layer_colour = nullptr;   // may be null
  uint8_t*    layer_coverage = nullptr; // width * height bytes, rows top-down; may be null
  ClipRect    clip{0, 0, -1, -1};       // inclusive; right < left: the whole picture
  ClipRect*   layer_ink = nullptr;      // grown to hold what is written to the layer; may be null
};

enum class ShadowMode : uint8_t { None, RightNeighbour, Offset, Quarter };

// Fuzz builds leave plain pixel loops (bounds worked out before them) out of
// their comparison counting and pointer checks: they steer nothing, and with
// them every input that shows text spends most of its time there. The
// sanitizer build of the tests still checks them.
#if defined(KELV_FUZZING) && defined(__clang__)
#define KELV_PLAIN_PIXEL_LOOP __attribute__((no_sanitize("coverage", "undefined")))
#else
#define KELV_PLAIN_PIXEL_LOOP
#endif

// Blends W x H coverage at (x, y) in colour 0xRRGGBB, clipped to the picture
// and the clip: value := min(255, T[value][255 - a] + T[k][a]). With
// RightNeighbour the pixel right of each blended one is darkened after it;
// with Offset a pass at (+dx, +dy) darkens first; Quarter (ruby) divides the
// right neighbour by 4 where a > 64.
void BlendCoverage(const GlyphTarget& t, const uint8_t* cov, int32_t w, int32_t h, int32_t x,
                   int32_t y, uint32_t colour, ShadowMode shadow, int32_t dx = 0, int32_t dy = 0);

//-----------------------------------------------------------------------------
// [SECTION] Window glyphs and ruby
//-----------------------------------------------------------------------------

// The glyph font of the text window: prepared once per display call and
// again after each wait (face, cell size, bold, shadow, direction).
void PrepareGlyphFont(const std::string& face_gbk, int32_t w, int32_t h, bool bold, bool shadow,
                      bool vertical);
// Draws one character with its cell's top-left at (x, y) into the display
// buffer and the text layer. Clipped to the screen.
void DrawGlyph(uint8_t lead, uint8_t trail, int32_t x, int32_t y, uint32_t colour);

struct RubyLayout {
  std::string face;               // "" = the page face
  std::string page_face;
  int32_t     ruby_w = 13, ruby_h = 13;
  int32_t     glyph_w = 26;       // the window's glyph width (vertical column)
  bool        vertical = false;
  bool        shadow = false;
};
// Draws a ruby group's characters above (horizontal) or right of (vertical)
// its base, spread over span pixels from the anchor. Clipped to the screen;
// empty or one-byte ruby texts draw what fits and never divide by zero.
void DrawRuby(std::string_view ruby, int32_t anchor_x, int32_t anchor_y, int32_t span,
              uint32_t colour, const RubyLayout& layout);

//-----------------------------------------------------------------------------
// [SECTION] Grid strings, text pictures, text sprites
//-----------------------------------------------------------------------------

// Draws a string in the text window's grid. A reference >= 0 is a grid
// position (wrapped with the kinsoku rule, updated), -p the pixel position p.
// Returns the characters drawn (at most the columns in grid mode).
int32_t DrawTextAt(int32_t* line, int32_t* column, std::string_view text, uint32_t colour);

// One line of text into a picture (image tags, buttons), made here: one cell
// per colour, each a premultiplied colour half and a mask half. An empty
// colour list gives one plain picture filled white with the text in black
// (a mask). type: 0 oversampled, 1 direct, 2 direct with outline, 3 the font
// library.
void RenderTextPicture(ImageObject* img, std::string_view text, const std::vector<uint32_t>& colours,
                       int32_t glyph_w, int32_t glyph_h, int32_t advance, bool bold, bool shadow,
                       const std::string& face, int32_t type);

// The text settings a text sprite is laid out with.
struct TextSpriteLayout {
  int32_t     columns = 1, rows = 1;
  int32_t     glyph_w = 26, glyph_h = 26;
  int32_t     advance_x = 26, advance_y = 28;
  bool        bold = false, shadow = false;
  bool        vertical = false;
  std::string face;               // script bytes
};
// Lays out multi-line text (line feed and backslash start lines; "(" base "/"
// ruby ")" groups) and renders it into an alpha picture with one cell per
// colour (white when none): colour half premultiplied, mask half. The cell
// size follows the layout, the shadow and the shade distance.
void RenderTextSprite(ImageObject* img, std::string_view text, const TextSpriteLayout& layout,
                      const std::vector<uint32_t>& colours);
// One cell of a text sprite in a picture the caller made: the text in the
// colour into the colour half at colour_left, the mask at mask_left.
void RenderTextSpriteCell(std::string_view text, const TextSpriteLayout& layout, uint32_t colour,
                          ImageObject* pic, int32_t colour_left, int32_t mask_left);
// Cell size of a text sprite with that layout (width, height of one colour half).
void TextSpriteCellSize(const TextSpriteLayout& layout, int32_t* w, int32_t* h);

// font2bmp: the 55-character test picture of a face at w x h per cell.
void RenderFontTestPicture(ImageObject* img, const std::string& face, int32_t w, int32_t h);
