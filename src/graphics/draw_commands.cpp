// The direct drawing commands: they paint straight into the display buffer
// (drawclear, drawfill, drawbg, drawbg2, drawsp, drawsp2, drawsp3, drawtext)
// or onto the window (draw, blt, panoramatest), bypassing composition, and
// copy what the window shows back (ofscpy, bgcpy).
//
// Index
//   [SECTION] Display buffer
//   [SECTION] Sprites into the display buffer
//   [SECTION] The window
//   [SECTION] Table
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/compositor.h"
#include "graphics/screen_commands.h"
#include "graphics/sprite.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "text/text_window.h"

static int32_t ScreenW() { return Screen().width; }
static int32_t ScreenH() { return Screen().height; }

//-----------------------------------------------------------------------------
// [SECTION] Display buffer
//-----------------------------------------------------------------------------

// drawclear
// Fills the display buffer black.
static void CmdDrawclear(int32_t) { FillImageRect(&DisplayBuffer(), 0x000000, 0, 0, ScreenW(), ScreenH()); }

// drawfill r, g, b
// Fills the display buffer with that colour (each component 0…255).
static void CmdDrawfill(int32_t) {
  const int32_t r = ReadNumber();
  ExpectComma();
  const int32_t g = ReadNumber();
  ExpectComma();
  const int32_t b = ReadNumber();
  const uint32_t colour = uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
  FillImageRect(&DisplayBuffer(), colour, 0, 0, ScreenW(), ScreenH());
}

// drawbg
// Copies the background into the display buffer, placed as the compositor
// places it (bgalia offset: black around it).
static void CmdDrawbg(int32_t) {
  const CompositionSettings& c = Composition();
  ImageObject& disp = DisplayBuffer();
  const ImageObject& bg = BackgroundImage();
  if (c.bg_x == -1) {
    if (!bg.has_surface || bg.surface.width < ScreenW() || bg.surface.height < ScreenH())
      FillImageRect(&disp, 0x000000, 0, 0, ScreenW(), ScreenH());
    CopyImageRect(&disp, 0, 0, ScreenW(), ScreenH(), bg, 0, 0);
  } else {
    FillImageRect(&disp, 0x000000, 0, 0, ScreenW(), ScreenH());
    CopyImageRect(&disp, c.bg_x, c.bg_y, bg.surface.width, bg.surface.height, bg, 0, 0);
  }
  disp.tag.clear();
}

static ClipRect WholeScreenClip() { return {0, 0, ScreenW() - 1, ScreenH() - 1}; }

// drawbg2 x, y, x scale, y scale, angle
// Draws the background into the display buffer centred on (x, y), scaled
// and turned like a sprite2 record (one opaque cell).
static void CmdDrawbg2(int32_t) {
  Sprite2 r;
  r.x = ReadNumber();
  ExpectComma();
  r.y = ReadNumber();
  ExpectComma();
  r.scale_x = ReadNumber();
  ExpectComma();
  r.scale_y = ReadNumber();
  ExpectComma();
  r.angle = ReadNumber();
  ImageObject& bg = BackgroundImage();
  std::swap(r.picture, bg);
  // The background keeps its own settings; only the drawing sees these.
  const TransMode mode = r.picture.mode;
  const int32_t alpha = r.picture.alpha, cells = r.picture.cells, cell = r.picture.cell;
  r.picture.mode = TransMode::COPY;
  r.picture.alpha = 255;
  r.picture.cells = 1;
  r.picture.cell = 0;
  DrawSprite2(r, WholeScreenClip(), &DisplayBuffer());
  r.picture.mode = mode;
  r.picture.alpha = alpha;
  r.picture.cells = cells;
  r.picture.cell = cell;
  std::swap(r.picture, bg);
  DisplayBuffer().tag.clear();
}

// drawtext
// Draws the text-window layer (window and text) into the display buffer.
static void CmdDrawtext(int32_t) {
  DrawTextWindowLayer(&DisplayBuffer(), WholeScreenClip());
  DisplayBuffer().tag.clear();
}

//-----------------------------------------------------------------------------
// [SECTION] Sprites into the display buffer
//-----------------------------------------------------------------------------

// "n, cell, alpha": sets sprite n's cell (0 … cells - 1) and alpha (0…255).
// *drawable: false for an empty or plugin sprite (nothing is drawn).
static Sprite& ReadSpriteCellAlpha(int32_t* old_alpha, bool* drawable) {
  const int32_t n = CheckSpriteNumber(ReadNumber());
  ExpectComma();
  const int32_t cell = ReadNumber();
  ExpectComma();
  const int32_t alpha = ReadNumber();
  Sprite& s = SpriteAt(n);
  *old_alpha = s.picture.alpha;
  s.picture.cell = std::clamp(cell, 0, std::max(1, s.picture.cells) - 1);
  s.picture.alpha = std::clamp(alpha, 0, 255);
  *drawable = !s.tag.empty() && s.tag[0] != '*' && s.picture.has_surface;
  return s;
}

// drawsp n, cell, alpha, x, y
// Draws sprite n with that cell and alpha at (x, y) into the display
// buffer; the sprite keeps the new cell and alpha.
static void CmdDrawsp(int32_t) {
  int32_t old_alpha;
  bool drawable;
  Sprite& s = ReadSpriteCellAlpha(&old_alpha, &drawable);
  ExpectComma();
  const int32_t x = ReadNumber();
  ExpectComma();
  const int32_t y = ReadNumber();
  if (!drawable) return;
  DrawImage(nullptr, x, y, &s.picture, &DisplayBuffer());
  DisplayBuffer().tag.clear();
}

// drawsp2 n, cell, alpha, x, y, x scale, y scale, angle
// Draws sprite n centred on (x, y), scaled and turned like a sprite2 record
// (normal blend), into the display buffer; its alpha is restored afterwards.
static void CmdDrawsp2(int32_t) {
  int32_t old_alpha;
  bool drawable;
  Sprite& s = ReadSpriteCellAlpha(&old_alpha, &drawable);
  Sprite2 r;
  ExpectComma();
  r.x = ReadNumber();
  ExpectComma();
  r.y = ReadNumber();
  ExpectComma();
  r.scale_x = ReadNumber();
  ExpectComma();
  r.scale_y = ReadNumber();
  ExpectComma();
  r.angle = ReadNumber();
  if (drawable) {
    std::swap(r.picture, s.picture);
    DrawSprite2(r, WholeScreenClip(), &DisplayBuffer());
    std::swap(r.picture, s.picture);
    DisplayBuffer().tag.clear();
  }
  s.picture.alpha = old_alpha;
}

namespace {
// The colour of one source pixel as drawsp3 reads it.
struct LinearSource {
  const DibSurface* s = nullptr;
  int64_t cell_left = 0;      // first column of the cell (colour half)
  int32_t w = 0, h = 0;       // shown size of the cell
  bool    alpha_mode = false;
  bool    premultiplied = false;
  bool    keyed = false;
  uint8_t key[3] = {0, 0, 0};
  int32_t alpha = 255;
};
}  // namespace

// One destination pixel d from source pixel (u, v) of the cell.
static void CombineLinear(const LinearSource& src, int32_t u, int32_t v, uint8_t* d) {
  const uint8_t* row = RowPointer(*src.s, v);
  const uint8_t* p = row + size_t(src.cell_left + u) * 3;
  const int32_t a = src.alpha;
  if (src.alpha_mode) {
    const uint32_t m = p[size_t(src.w) * 3];
    for (int k = 0; k < 3; ++k) {
      if (src.premultiplied) {
        const uint32_t s = a >= 255 ? p[k] : Blend(p[k], uint32_t(a));
        d[k] = uint8_t(std::min<uint32_t>(255, s + Blend(d[k], m)));
      } else if (a >= 255) {
        d[k] = uint8_t(Blend(p[k], 255 - m) + Blend(d[k], m));
      } else {
        const uint32_t w = Blend(255 - m, uint32_t(a));
        d[k] = uint8_t(Blend(p[k], w) + Blend(d[k], 255 - w));
      }
    }
    return;
  }
  if (src.keyed && std::memcmp(p, src.key, 3) == 0) return;
  for (int k = 0; k < 3; ++k)
    d[k] = a >= 255 ? p[k] : uint8_t(Blend(p[k], uint32_t(a)) + Blend(d[k], 255 - uint32_t(a)));
}

// Draws the current cell of img centred on (x, y) through the linear map
// (a, b; c, d) in thousandths, by mapping each destination pixel back.
static void DrawLinear(ImageObject& img, int32_t x, int32_t y, int32_t a, int32_t b, int32_t c, int32_t d,
                       ImageObject* dst) {
  const double det = (double(a) * d - double(b) * c) / 1e6;
  if (std::fabs(det) < 0.001) return;
  DibSurface conv;
  if (!ConvertTo24(img.surface, &conv)) return;
  LinearSource src;
  src.s = &conv;
  const int32_t cells = std::max(1, img.cells);
  const int32_t cell = std::clamp(img.cell, 0, cells - 1);
  const int32_t full = conv.width / cells;
  src.cell_left = int64_t(full) * cell;
  src.alpha_mode = img.mode == TransMode::alpha;
  src.premultiplied = img.premultiplied != 0;
  src.w = src.alpha_mode ? full / 2 : full;
  src.h = conv.height;
  if (src.w <= 0 || src.h <= 0) return;
  src.alpha = img.alpha == -1 ? 255 : std::clamp(img.alpha, 0, 255);
  const uint8_t* top = RowPointer(conv, 0);
  if (img.mode == TransMode::LEFTUP) {
    std::memcpy(src.key, top, 3);
    src.keyed = true;
  } else if (img.mode == TransMode::RIGHTUP) {
    std::memcpy(src.key, top + size_t(conv.width - 1) * 3, 3);
    src.keyed = true;
  } else if (img.mode == TransMode::SELECT) {
    src.key[0] = uint8_t(img.key_blue);
    src.key[1] = uint8_t(img.key_green);
    src.key[2] = uint8_t(img.key_red);
    src.keyed = true;
  }

  // The mapped cell's bounding box, limited to the screen picture.
  const double ma = a / 1000.0, mb = b / 1000.0, mc = c / 1000.0, md = d / 1000.0;
  const double hw = src.w / 2.0, hh = src.h / 2.0;
  double minx = 1e18, maxx = -1e18, miny = 1e18, maxy = -1e18;
  for (double u : {-hw, hw})
    for (double v : {-hh, hh}) {
      minx = std::min(minx, ma * u + mb * v);
      maxx = std::max(maxx, ma * u + mb * v);
      miny = std::min(miny, mc * u + md * v);
      maxy = std::max(maxy, mc * u + md * v);
    }
  DibSurface& ds = dst->surface;
  const int64_t W = std::min<int64_t>(ds.width, ScreenW()), H = std::min<int64_t>(ds.height, ScreenH());
  const int64_t x0 = std::max<int64_t>(0, int64_t(std::floor(x + minx)));
  const int64_t x1 = std::min<int64_t>(W - 1, int64_t(std::ceil(x + maxx)));
  const int64_t y0 = std::max<int64_t>(0, int64_t(std::floor(y + miny)));
  const int64_t y1 = std::min<int64_t>(H - 1, int64_t(std::ceil(y + maxy)));
  if (x0 > x1 || y0 > y1) return;

  // The inverse map in 16.16, sampled at pixel centres.
  constexpr double kOne = 65536.0;
  const double ia = md / det, ib = -mb / det, ic = -mc / det, id = ma / det;
  const int64_t du_col = int64_t(ia * kOne), dv_col = int64_t(ic * kOne);
  const int64_t du_row = int64_t(ib * kOne), dv_row = int64_t(id * kOne);
  const double ox = double(x0 - x) + 0.5, oy = double(y0 - y) + 0.5;
  int64_t u_row = int64_t((ia * ox + ib * oy + hw) * kOne);
  int64_t v_row = int64_t((ic * ox + id * oy + hh) * kOne);
  const int64_t uw = int64_t(src.w) << 16, vh = int64_t(src.h) << 16;
  for (int64_t Y = y0; Y <= y1; ++Y, u_row += du_row, v_row += dv_row) {
    uint8_t* drow = RowPointer(ds, int32_t(Y));
    int64_t u = u_row, v = v_row;
    for (int64_t X = x0; X <= x1; ++X, u += du_col, v += dv_col) {
      if (u < 0 || v < 0 || u >= uw || v >= vh) continue;
      CombineLinear(src, int32_t(u >> 16), int32_t(v >> 16), drow + size_t(X) * 3);
    }
  }
  dst->tag.clear();
}

// drawsp3 n, cell, alpha, x, y, a, b, c, d
// Draws sprite n centred on (x, y) through the linear map (a, b; c, d) in
// thousandths into the display buffer; its alpha is restored afterwards.
static void CmdDrawsp3(int32_t) {
  int32_t old_alpha;
  bool drawable;
  Sprite& s = ReadSpriteCellAlpha(&old_alpha, &drawable);
  int32_t v[6];
  for (int32_t& k : v) {
    ExpectComma();
    k = ReadNumber();
  }
  if (drawable) DrawLinear(s.picture, v[0], v[1], v[2], v[3], v[4], v[5], &DisplayBuffer());
  s.picture.alpha = old_alpha;
}

//-----------------------------------------------------------------------------
// [SECTION] The window
//-----------------------------------------------------------------------------

// draw
// Shows the display buffer on the window at once.
static void CmdDraw(int32_t) { PaintWindow(); }

// What the window shows, into the display buffer.
static void WindowToDisplay() {
  const FrontBuffer& f = Front();
  DibSurface& d = DisplayBuffer().surface;
  const int32_t w = std::min(f.width, d.width), h = std::min(f.height, d.height);
  if (d.bit_count != 24) return;
  for (int32_t y = 0; y < h; ++y) std::memcpy(RowPointer(d, y), f.Row(y), size_t(w) * 3);
  DisplayBuffer().tag.clear();
}

// ofscpy  /  ofscopy
// Copies what the window shows into the display buffer.
static void CmdOfscpy(int32_t) { WindowToDisplay(); }

// bgcpy  /  bgcopy
// Copies what the window shows into the display buffer and from there into
// the background, whose name becomes "*bgcpy".
static void CmdBgcpy(int32_t) {
  WindowToDisplay();
  ImageObject& bg = BackgroundImage();
  ResetImage(&bg);
  CreateBlankImage(&bg, ScreenW(), ScreenH());
  CopyImageRect(&bg, 0, 0, ScreenW(), ScreenH(), DisplayBuffer(), 0, 0);
  bg.mode = TransMode::COPY;
  BackgroundName() = "*bgcpy";
}

// Nearest-neighbour stretch of (sx, sy, sw, sh) of src onto (dx, dy, dw, dh)
// of the window; window pixels whose source falls outside src are left.
static void StretchToWindow(const DibSurface& src, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                            int32_t sy, int32_t sw, int32_t sh) {
  FrontBuffer& f = Front();
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || src.bit_count != 24) return;
  const int64_t x0 = std::max<int64_t>(dx, 0), x1 = std::min<int64_t>(int64_t(dx) + dw, f.width);
  const int64_t y0 = std::max<int64_t>(dy, 0), y1 = std::min<int64_t>(int64_t(dy) + dh, f.height);
  if (x0 >= x1 || y0 >= y1) return;
  for (int64_t Y = y0; Y < y1; ++Y) {
    const int64_t v = sy + (Y - dy) * sh / dh;
    if (v < 0 || v >= src.height) continue;
    const uint8_t* srow = RowPointer(src, int32_t(v));
    uint8_t* drow = f.Row(int32_t(Y));
    for (int64_t X = x0; X < x1; ++X) {
      const int64_t u = sx + (X - dx) * sw / dw;
      if (u < 0 || u >= src.width) continue;
      std::memcpy(drow + X * 3, srow + u * 3, 3);
    }
  }
  PresentRect(int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0));
}

// blt dx, dy, dw, dh, sx, sy [, sw, sh]
// Copies a rectangle of the button picture onto the window, stretched to
// (dx, dy, dw, dh); without sw, sh the source has the destination's size.
static void CmdBlt(int32_t) {
  int32_t v[6];
  for (int32_t i = 0; i < 6; ++i) {
    if (i) ExpectComma();
    v[i] = ReadNumber();
  }
  int32_t sw = v[2], sh = v[3];
  if (NextIsComma()) {
    ExpectComma();
    sw = ReadNumber();
    ExpectComma();
    sh = ReadNumber();
  }
  ImageObject* pic = ScreenOutside().button_picture ? ScreenOutside().button_picture() : nullptr;
  if (!pic || !pic->has_surface) return;
  DibSurface conv;
  if (!ConvertTo24(pic->surface, &conv)) return;
  StretchToWindow(conv, v[0], v[1], v[2], v[3], v[4], v[5], sw, sh);
}

// panoramatest
// Composes the whole scene, bends it like the inside of a cylinder (each
// column's middle stretched to the full height, smoothly) and shows it on
// the window; the display buffer is left as it was.
static void CmdPanoramatest(int32_t) {
  ComposeScene(nullptr);
  DibSurface& s = SceneBuffer().surface;
  const int32_t W = std::min(ScreenW(), s.width), H = std::min(ScreenH(), s.height);
  if (s.bit_count != 24 || W <= 0 || H <= 0) return;
  std::vector<uint8_t> column(size_t(H) * 3);
  for (int32_t x = 0; x < W; ++x) {
    const int32_t y0 = int32_t(std::fabs((1 - std::cos((x - W / 2) * 3.14 / W)) * W / 24));
    const int32_t rows = H - 2 * y0;
    if (y0 <= 0 || rows < 1) continue;
    for (int32_t y = 0; y < rows; ++y) std::memcpy(&column[size_t(y) * 3], RowPointer(s, y0 + y) + size_t(x) * 3, 3);
    // Linear interpolation between the two nearest source rows (16.16).
    for (int32_t Y = 0; Y < H; ++Y) {
      const int64_t pos = std::max<int64_t>(0, ((2 * int64_t(Y) + 1) * rows * 65536 / (2 * int64_t(H))) - 32768);
      const int32_t r0 = std::min(int32_t(pos >> 16), rows - 1), r1 = std::min(r0 + 1, rows - 1);
      const uint32_t f = uint32_t(pos & 0xFFFF);
      uint8_t* d = RowPointer(s, Y) + size_t(x) * 3;
      for (int k = 0; k < 3; ++k) {
        const uint32_t a = column[size_t(r0) * 3 + k], b = column[size_t(r1) * 3 + k];
        d[k] = uint8_t((a * (65536 - f) + b * f + 32768) >> 16);
      }
    }
  }
  SceneBuffer().tag.clear();
  ShowShiftedOnWindow(s, 0, 0);
}

//-----------------------------------------------------------------------------
// [SECTION] Table
//-----------------------------------------------------------------------------

static const CommandDef kDrawCommands[] = {
    {"drawclear", CmdDrawclear, "drawclear", 0, "screen"},
    {"drawfill", CmdDrawfill, "drawfill r, g, b", 0, "screen"},
    {"drawbg", CmdDrawbg, "drawbg", 0, "screen"},
    {"drawbg2", CmdDrawbg2, "drawbg2 x, y, x scale, y scale, angle", 0, "screen"},
    {"drawsp", CmdDrawsp, "drawsp n, cell, alpha, x, y", 0, "screen"},
    {"drawsp2", CmdDrawsp2, "drawsp2 n, cell, alpha, x, y, x scale, y scale, angle", 0, "screen"},
    {"drawsp3", CmdDrawsp3, "drawsp3 n, cell, alpha, x, y, a, b, c, d", 0, "screen"},
    {"drawtext", CmdDrawtext, "drawtext", 0, "screen"},
    {"draw", CmdDraw, "draw", 0, "screen"},
    {"ofscpy", CmdOfscpy, "ofscpy", 0, "screen"},
    {"ofscopy", CmdOfscpy, "ofscopy", 0, "screen"},
    {"bgcpy", CmdBgcpy, "bgcpy", 0, "screen"},
    {"bgcopy", CmdBgcpy, "bgcopy", 0, "screen"},
    {"blt", CmdBlt, "blt dx, dy, dw, dh, sx, sy [, sw, sh]", 0, "screen"},
    {"panoramatest", CmdPanoramatest, "panoramatest", 0, "screen"},
};
KELV_COMMANDS(kDrawCommands);
