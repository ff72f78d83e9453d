// The compositor: dirty rectangle, screen buffers, ComposeScene with the
// cover test, the layer order and the filters, window painting, and the
// commands windowback, bgalia, repaint and getwindowsize.
//
// Index
//   [SECTION] Dirty rectangle
//   [SECTION] Buffers and settings
//   [SECTION] Cover test
//   [SECTION] Layers
//   [SECTION] Filters
//   [SECTION] ComposeScene
//   [SECTION] Painting
//   [SECTION] Commands and the dump
#include "graphics/compositor.h"

#include <algorithm>
#include <cstring>

#include "platform/dump.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"

// Builds each frame in a scene buffer and brings it to the window through a display buffer.
// Changes are gathered in one dirty rectangle; ComposeScene redraws an area from back to front,
// calling other modules through the Layers() hooks, and ShowSceneInstant or the transition hook
// then shows the result. Composing must come before showing, since showing only copies what the
// scene holds. The buffers, settings and hooks are shared statics, and the buffers are reached
// through Buffers(), which first matches their size to the front buffer. The cover test must agree
// with the drawing code about what is drawn.
constexpr int32_t kSpriteCount = 1000;

//-----------------------------------------------------------------------------
// [SECTION] Dirty rectangle
//-----------------------------------------------------------------------------

static ScreenArea g_dirty;
namespace { struct ScreenBuffers; }
static ScreenBuffers& Buffers();   // keeps the screen size in step with the front buffer

ScreenArea& DirtyRect() { return g_dirty; }
void EmptyDirtyRect() { g_dirty = ScreenArea(); }

void InvalidateArea(int32_t left, int32_t right, int32_t top, int32_t bottom) {
  // Brings Screen() up to date before the clamps below read it.
  Buffers();
  // An empty rectangle must be replaced, not merged: its zeros would otherwise pull left and top
  // to 0 in every union.
  if (g_dirty.Empty()) {
    g_dirty = {left, right, top, bottom};
  } else {
    g_dirty.left = std::min(g_dirty.left, left);
    g_dirty.top = std::min(g_dirty.top, top);
    g_dirty.right = std::max(g_dirty.right, right);
    g_dirty.bottom = std::max(g_dirty.bottom, bottom);
  }
  g_dirty.left = std::max(g_dirty.left, 0);
  g_dirty.top = std::max(g_dirty.top, 0);
  // right and bottom are inclusive, so 639 is the last column of a 640 wide screen. An area wholly
  // beyond the right edge, such as 700 to 750, ends with left 700 and right 639; ComposeScene then
  // gets a width below 1 and returns.
  g_dirty.right = std::min(g_dirty.right, Screen().width - 1);
  g_dirty.bottom = std::min(g_dirty.bottom, Screen().height - 1);
}

void InvalidateScreen() {
  // Needed although InvalidateArea does the same: the arguments below read Screen() before that
  // call starts.
  Buffers();
  InvalidateArea(0, Screen().width - 1, 0, Screen().height - 1);
}

// Adds in 64 bits and clamps, so a picture placed near the int32 limit gives an edge at that limit
// and does not wrap to a negative one.
static int32_t SaturatingAdd(int32_t a, int64_t b) {
  return int32_t(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX));
}

// Works from the sprite's present position and size, so a move or change of picture needs a call
// before it for the old area and another after it for the new one.
void InvalidateSprite(int32_t n) {
  LayerPicture p;
  // Visibility is not tested, so the area of a sprite that has just been hidden can still be
  // invalidated.
  if (!Layers().sprite || !Layers().sprite(n, &p) || !p.image) return;
  InvalidateArea(p.x, SaturatingAdd(p.x, int64_t(CellWidth(*p.image)) + 1), p.y,
                 SaturatingAdd(p.y, int64_t(p.image->surface.height) + 1));
}

//-----------------------------------------------------------------------------
// [SECTION] Buffers and settings
//-----------------------------------------------------------------------------

namespace {
// ready stays false until InitScreenBuffers has run once. The standing pictures are not rebuilt
// there, so they survive a change of screen size.
struct ScreenBuffers {
  bool            ready = false;
  ImageObject     scene, display, background;
  StandingPicture standing[3];
};
}  // namespace

static ScreenBuffers g_buf;

// Works on g_buf directly. Going through SceneBuffer() or the other accessors would enter
// Buffers() while ready is still false and recurse without end.
void InitScreenBuffers(int32_t w, int32_t h) {
  w = std::clamp(w, 1, kMaxSurfaceSide);
  h = std::clamp(h, 1, kMaxSurfaceSide);
  Screen() = {w, h};
  CreateBlankImage(&g_buf.scene, w, h);
  CreateBlankImage(&g_buf.display, w, h);
  // A loaded background does not outlive a size change; a blank picture of the new size takes its
  // place.
  ResetImage(&g_buf.background);
  CreateBlankImage(&g_buf.background, w, h);
  g_buf.ready = true;
}

// The screen size is the front buffer's once the platform has one: the
// buffers follow it when the script chose another size.
static ScreenBuffers& Buffers() {
  const FrontBuffer& f = Front();
  const bool front_sized = f.width > 0 && f.height > 0;
  // Example: with a 640 x 480 front buffer and Screen() set to 800 x 600, the next access rebuilds
  // the buffers at 640 x 480. Their pixels are lost then, so the scene has to be composed again.
  if (!g_buf.ready || (front_sized && (f.width != Screen().width || f.height != Screen().height))) {
    if (front_sized) InitScreenBuffers(f.width, f.height);
    else InitScreenBuffers(Screen().width, Screen().height);
  }
  return g_buf;
}

ImageObject& SceneBuffer() { return Buffers().scene; }
ImageObject& DisplayBuffer() { return Buffers().display; }
ImageObject& BackgroundImage() { return Buffers().background; }
// Slots outside 0 to 2 are clamped, so -1 gives the left picture and 7 the right one.
StandingPicture& Standing(int32_t slot) { return Buffers().standing[std::clamp(slot, 0, 2)]; }

CompositionSettings& Composition() {
  static CompositionSettings s;
  return s;
}

CompositorLayers& Layers() {
  // Built on first use, so static registrars in other source files can set their hooks whatever
  // order the files are initialised in.
  static CompositorLayers l;
  return l;
}

//-----------------------------------------------------------------------------
// [SECTION] Cover test
//-----------------------------------------------------------------------------

// The standing pictures in drawing order (back to front); slot -1 = none.
static int32_t StandingOrder(int32_t out[3]) {
  const std::string& order = Composition().human_order;
  // Without an order the right picture is drawn last and lies in front.
  if (order.empty()) {
    out[0] = STANDING_L;
    out[1] = STANDING_C;
    out[2] = STANDING_R;
    return 3;
  }
  int32_t n = 0;
  // The text is front to back, so it is read backwards: "RCL" gives L, C, R and puts R in front.
  // Only the first three characters count, which keeps out within its three entries. A letter left
  // out means that picture is not drawn: "C" shows the centre one alone.
  for (int32_t pos = 2; pos >= 0; --pos) {
    if (size_t(pos) >= order.size()) continue;
    switch (order[size_t(pos)]) {
      case 'L': case 'l': out[n++] = STANDING_L; break;
      case 'C': case 'c': out[n++] = STANDING_C; break;
      case 'R': case 'r': out[n++] = STANDING_R; break;
      default: break;
    }
  }
  return n;
}

static bool SpriteHiddenByRange(int32_t n) {
  const CompositionSettings& c = Composition();
  // Both ends are inclusive. The defaults 9999 and -9999 match no number, so nothing is hidden.
  return c.hide_low <= n && n <= c.hide_high;
}

// While this holds, ordinary sprites 0 to 9, the bars and the number displays are left out.
static bool SayaViewing() {
  const CompositionSettings& c = Composition();
  return c.saya_mode && c.window_erase_viewing;
}

static bool Drawable(const ImageObject& img) {
  return img.has_surface && (img.surface.bit_count == 24 || img.surface.bit_count == 8);
}

static bool CoversScreen(const ImageObject& img, int32_t x, int32_t y) {
  // Cells lie side by side, so one cell is width / cells wide; a count of 0 is taken as 1 to avoid
  // dividing by zero. A 1280 wide picture of two cells covers a 640 wide screen at x = 0, but at x
  // = -10 it reaches only 630 and does not.
  const int64_t cells = std::max(1, img.cells);
  return x <= 0 && y <= 0 && int64_t(x) + img.surface.width / cells >= Screen().width &&
         int64_t(y) + img.surface.height >= Screen().height;
}

// True when an opaque full-screen picture that will really be drawn hides
// the background. Only pictures that the layers below draw are counted: not
// sprites hidden by allsphide, the sphide range or saya viewing, not plugin
// sprites, not standing pictures that are hidden, left out of the human
// order or made translucent.
bool SceneBackgroundCovered() {
  // True makes ComposeScene skip the background, so a wrong true leaves pixels of the previous
  // frame showing, while a wrong false costs only an extra copy. A new reason not to draw a sprite
  // or standing picture must be added here as well.
  const CompositionSettings& c = Composition();
  if (!c.all_sprites_hidden && Layers().sprite) {
    for (int32_t n = 0; n < kSpriteCount; ++n) {
      LayerPicture p;
      // These conditions mirror the early returns in DrawSprite. Plugin sprites are passed over
      // because their hook draws them and their coverage is unknown here.
      if (!Layers().sprite(n, &p) || !p.image || !p.visible || p.tag.empty() || p.tag[0] == '*') continue;
      if (SpriteHiddenByRange(n) || (n <= 9 && SayaViewing())) continue;
      const ImageObject& img = *p.image;
      if (Drawable(img) && img.mode == TransMode::COPY && img.alpha == 255 && CoversScreen(img, p.x, p.y))
        return true;
    }
  }
  // Matches ComposeScene, which draws standing pictures under allsphide only when keep_standing is
  // set.
  if (c.all_sprites_hidden && !c.keep_standing) return false;
  int32_t order[3];
  const int32_t count = StandingOrder(order);
  for (int32_t i = 0; i < count; ++i) {
    const StandingPicture& s = Standing(order[i]);
    const ImageObject& img = s.image;
    if (s.tag.empty() || !Drawable(img) || img.mode != TransMode::COPY) continue;
    // For standing pictures an alpha of -1 counts as opaque too, whereas the sprite test above
    // accepts 255 alone.
    if (img.alpha != -1 && img.alpha < 255) continue;
    if (CoversScreen(img, s.x, s.y)) return true;
  }
  return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Layers
//-----------------------------------------------------------------------------

static void DrawBackground(int32_t left, int32_t top, int32_t w, int32_t h) {
  const CompositionSettings& c = Composition();
  DibSurface& scene = SceneBuffer().surface;
  const ImageObject& bg = BackgroundImage();
  const bool bg_ok = bg.has_surface && bg.surface.bit_count == 24;
  // An x of -1 means the background is not placed: it is copied at the same coordinates and bg_y
  // is ignored.
  if (c.bg_x == -1) {
    // Parts the background picture does not reach are black, never stale.
    if (!bg_ok || bg.surface.width < left + w || bg.surface.height < top + h)
      FillSurfaceRect(&scene, 0, left, top, left + w, top + h);
    if (bg_ok) CopySurfaceRect(&scene, left, top, w, h, bg.surface, left, top);
    return;
  }
  // The whole area goes black first, so whatever the placed background leaves free holds no old
  // pixels.
  FillSurfaceRect(&scene, 0, left, top, left + w, top + h);
  if (!bg_ok) return;
  // The part of the working area that the placed background covers.
  const int64_t x0 = std::max<int64_t>(left, c.bg_x), y0 = std::max<int64_t>(top, c.bg_y);
  // The extent comes from the picture itself, not from bg_w and bg_h. With bg_x 100, a 300 wide
  // picture and an area from 200 to 640, x0 is 200 and x1 is 400, so 200 columns are copied from
  // source column 100.
  const int64_t x1 = std::min<int64_t>(int64_t(left) + w, int64_t(c.bg_x) + bg.surface.width);
  const int64_t y1 = std::min<int64_t>(int64_t(top) + h, int64_t(c.bg_y) + bg.surface.height);
  if (x1 <= x0 || y1 <= y0) return;
  CopySurfaceRect(&scene, int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0), bg.surface,
                  int32_t(x0 - c.bg_x), int32_t(y0 - c.bg_y));
}

static void DrawSprite(int32_t n, const ClipRect& clip) {
  if (SpriteHiddenByRange(n)) return;
  LayerPicture p;
  if (!Layers().sprite || !Layers().sprite(n, &p) || p.tag.empty() || !p.visible) return;
  // Handled before the saya test and the image check, so a plugin sprite needs no image and stays
  // visible in saya viewing even with a number from 0 to 9.
  if (p.tag[0] == '*') {
    if (Layers().draw_plugin_sprite) Layers().draw_plugin_sprite(n, clip);
    return;
  }
  if (n <= 9 && SayaViewing()) return;
  if (p.image) DrawImage(&clip, p.x, p.y, p.image, &SceneBuffer());
}

// Draws from high numbers to low, so lower numbers lie in front. The clamps allow any humanz: at
// -5 the back pass covers 999 to 0 and the front pass, from -5 to 0, draws nothing.
static void DrawSpriteRange(int32_t from, int32_t to, const ClipRect& clip) {
  from = std::min(from, kSpriteCount - 1);
  to = std::max(to, 0);
  for (int32_t n = from; n >= to; --n) DrawSprite(n, clip);
}

static void DrawStanding(const ClipRect& clip) {
  int32_t order[3];
  const int32_t count = StandingOrder(order);
  for (int32_t i = 0; i < count; ++i) {
    StandingPicture& s = Standing(order[i]);
    if (!s.tag.empty()) DrawImage(&clip, s.x, s.y, &s.image, &SceneBuffer());
  }
}

static bool TextWindowShown() { return Layers().text_window_shown && Layers().text_window_shown(); }

//-----------------------------------------------------------------------------
// [SECTION] Filters
//-----------------------------------------------------------------------------

static void InvertArea(DibSurface& s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // right and bottom are exclusive, and each pixel is three bytes.
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* p = RowPointer(s, y) + size_t(left) * 3;
    for (int32_t i = 0; i < (right - left) * 3; ++i) p[i] = uint8_t(255 - p[i]);
  }
}

void ApplyScreenFilters(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const CompositionSettings& c = Composition();
  if (c.negative == 0 && !c.monochrome) return;
  DibSurface& s = SceneBuffer().surface;
  // Clamping keeps the row pointers inside the scene; an area wholly outside it ends at the test
  // below.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, s.width);
  bottom = std::min(bottom, s.height);
  if (left >= right || top >= bottom) return;
  // The order matters once a tint is set. A pixel of 30, 60, 90 has the mean 60: with negative 1
  // it is inverted first and the tint is applied to 195, with negative 2 the tint is applied to 60
  // and the result inverted.
  if (c.negative == 1) InvertArea(s, left, top, right, bottom);
  if (c.monochrome) {
    for (int32_t y = top; y < bottom; ++y) {
      uint8_t* p = RowPointer(s, y) + size_t(left) * 3;
      for (int32_t x = left; x < right; ++x, p += 3) {
        // The mean must be taken before the stores below overwrite the pixel. Bytes are in blue,
        // green, red order.
        const uint32_t v = (uint32_t(p[0]) + p[1] + p[2]) / 3;
        p[0] = Blend(v, c.mono_b);
        p[1] = Blend(v, c.mono_g);
        p[2] = Blend(v, c.mono_r);
      }
    }
  }
  if (c.negative == 2) InvertArea(s, left, top, right, bottom);
}

//-----------------------------------------------------------------------------
// [SECTION] ComposeScene
//-----------------------------------------------------------------------------

void ComposeScene(const ScreenArea* area) {
  // The size must be settled before it is read, as a rebuild can change it.
  Buffers();
  const int32_t W = Screen().width, H = Screen().height;
  ImageObject& scene = SceneBuffer();
  int32_t left = 0, top = 0, w = W, h = H;
  ClipRect clip{0, 0, W, H};
  if (area && !Composition().whole_screen) {
    left = std::max(area->left, 0);
    top = std::max(area->top, 0);
    // right is inclusive, so + 2 gives an exclusive end with one pixel of margin. An area from 50
    // to 99 gives the end 101 and w 51, while the inclusive clip below ends at 100. The sum is
    // made in 64 bits so that it cannot overflow.
    w = int32_t(std::min<int64_t>(int64_t(area->right) + 2, W) - left);
    h = int32_t(std::min<int64_t>(int64_t(area->bottom) + 2, H) - top);
    clip = {left, top, SaturatingAdd(area->right, 1), SaturatingAdd(area->bottom, 1)};
  }
  if (w < 1 || h < 1) return;
  const CompositionSettings& c = Composition();
  const CompositorLayers& layers = Layers();

  if (!SceneBackgroundCovered()) DrawBackground(left, top, w, h);

  if (c.all_sprites_hidden) {
    if (c.keep_standing) DrawStanding(clip);
  } else {
    // Splits the sprites around the standing pictures: with humanz 499, sprites 999 to 500 are
    // drawn here and 499 to 0 after them. At 999 or more none lie behind.
    if (c.humanz < kSpriteCount - 1) DrawSpriteRange(kSpriteCount - 1, c.humanz + 1, clip);
    DrawStanding(clip);
  }
  if (c.window_back) {
    // With windowback the filters run here, so they change only the background, the back sprites
    // and the standing pictures. Sprite2, the text window and the front sprites keep their
    // colours.
    ApplyScreenFilters(left, top, left + w, top + h);
    if (!c.all_sprite2_hidden && layers.draw_sprite2) layers.draw_sprite2(clip);
    if (TextWindowShown() && layers.draw_text_window) layers.draw_text_window(clip);
  }
  if (!c.all_sprites_hidden) DrawSpriteRange(c.humanz, 0, clip);
  if (!c.window_back) {
    if (!c.all_sprite2_hidden && layers.draw_sprite2) layers.draw_sprite2(clip);
    // In the normal order the filters run after all sprites and sprite2. Bars, numbers and the
    // text window are drawn later and stay unfiltered.
    ApplyScreenFilters(left, top, left + w, top + h);
  }
  if (!SayaViewing()) {
    if (layers.draw_bars) layers.draw_bars(clip);
    if (layers.draw_numbers) layers.draw_numbers(clip);
  }
  // Here the text window covers bars and numbers; with windowback it was drawn earlier and lies
  // beneath them.
  if (!c.window_back && TextWindowShown() && layers.draw_text_window) layers.draw_text_window(clip);
  scene.tag.clear();
}

//-----------------------------------------------------------------------------
// [SECTION] Painting
//-----------------------------------------------------------------------------

void PaintWindow() {
  // The display buffer keeps the new picture meanwhile, so a later call can still paint it.
  if (Composition().video_in_window) return;
  FrontBuffer& f = Front();
  const DibSurface& d = DisplayBuffer().surface;
  // The smaller of both sizes is used so that neither buffer is overrun. Rows are copied singly,
  // each buffer finding its own, so their strides need not match.
  const int32_t w = std::min(f.width, d.width), h = std::min(f.height, d.height);
  if (w <= 0 || h <= 0) return;
  for (int32_t y = 0; y < h; ++y) std::memcpy(f.Row(y), RowPointer(d, y), size_t(w) * 3);
  PresentAll();
}

void ShowSceneInstant() {
  // The full copy below brings every pending change to the display buffer, so nothing remains to
  // be redrawn.
  EmptyDirtyRect();
  CopyImageRect(&DisplayBuffer(), 0, 0, Screen().width, Screen().height, SceneBuffer(), 0, 0);
  PaintWindow();
}

//-----------------------------------------------------------------------------
// [SECTION] Commands and the dump
//-----------------------------------------------------------------------------

// windowback
// From now on the text window lies behind the front sprites (0 … humanz);
// the sprite2 layer and the filters come before it.
static void CmdWindowback(int32_t) { Composition().window_back = true; }

// bgalia x, y, w, h
// Places the background at (x, y) with the size w x h; the size applies
// from the next bg.
static void CmdBgalia(int32_t) {
  CompositionSettings& c = Composition();
  // Giving -1 for x takes the placement away again, as DrawBackground reads it as unplaced. The
  // screen does not change until the next composition.
  c.bg_x = ReadNumber();
  ExpectComma();
  c.bg_y = ReadNumber();
  ExpectComma();
  c.bg_w = ReadNumber();
  ExpectComma();
  c.bg_h = ReadNumber();
}

// repaint
// Recomposes the whole screen and shows it at once (transition 1).
static void CmdRepaint(int32_t) {
  // Must come first: the transition and ShowSceneInstant both show the scene as it stands.
  ComposeScene(nullptr);
  if (Layers().transition) Layers().transition(1, nullptr);
  else ShowSceneInstant();
}

// getwindowsize %w, %h
// Stores the screen width and height.
static void CmdGetwindowsize(int32_t) {
  const Target tw = ReadTarget("错误", "变量编号超出范围。");
  if (tw.kind != TargetKind::Number) ReportScriptError("语法错误", "getwindowsize的参数一是数字变量。");
  ExpectComma();
  const Target th = ReadTarget("错误", "变量编号超出范围。");
  if (th.kind != TargetKind::Number) ReportScriptError("语法错误", "getwindowsize的第二个参数是数字变量。");
  // Both targets are read before either is stored, and the size is matched to the front buffer
  // just before it is reported.
  Buffers();
  StoreNumber(tw, Screen().width);
  StoreNumber(th, Screen().height);
}

static const CommandDef kCompositorCommands[] = {
    {"windowback", CmdWindowback, "windowback", CMD_DEFINE_ONLY, "compositor"},
    {"bgalia", CmdBgalia, "bgalia x, y, w, h", CMD_DEFINE_ONLY, "compositor"},
    {"repaint", CmdRepaint, "repaint", 0, "compositor"},
    {"getwindowsize", CmdGetwindowsize, "getwindowsize %w, %h", 0, "compositor"},
};
KELV_COMMANDS(kCompositorCommands);

// "compositor": the settings a script changes here and the dirty rectangle.
static void DumpCompositor(JsonWriter& w) {
  // Reads the settings and g_dirty directly, so making a dump does not create or resize the
  // buffers.
  const CompositionSettings& c = Composition();
  auto pair = [&](const char* key, int32_t a, int32_t b) {
    w.Key(key);
    w.BeginArray();
    w.Int(a);
    w.Int(b);
    w.EndArray();
  };
  w.BeginObject();
  w.Key("window_back");
  w.Bool(c.window_back);
  pair("bg_offset", c.bg_x, c.bg_y);
  pair("bg_size", c.bg_w, c.bg_h);
  w.Key("dirty");
  w.BeginArray();
  // The order is left, right, top, bottom, as in InvalidateArea.
  for (int32_t v : {g_dirty.left, g_dirty.right, g_dirty.top, g_dirty.bottom}) w.Int(v);
  w.EndArray();
  w.EndObject();
}

namespace {
struct CompositorDumpRegistrar {
  CompositorDumpRegistrar() { RegisterDumpSection("compositor", DumpCompositor); }
};
}  // namespace
// Exists only for its constructor, which registers the dump section during static initialisation.
static const CompositorDumpRegistrar kCompositorDump;
