// Bars and number displays: their tables, the compositor layers that draw
// them over the scene, the commands bar, barclear, prnum and prnumclear, and
// the dump sections "bars" and "numbers".
//
// Index
//   [SECTION] Tables
//   [SECTION] Layers
//   [SECTION] Commands
//   [SECTION] Dump and hooks
#include "graphics/bars.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "graphics/compositor.h"
#include "lifecycle/engine.h"
#include "platform/dump.h"
#include "platform/encoding.h"
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "text/glyph.h"

//-----------------------------------------------------------------------------
// [SECTION] Tables
//-----------------------------------------------------------------------------

static BarRecord g_bars[kBarSlots];
static NumberRecord g_numbers[kNumberSlots];

BarRecord& BarAt(int32_t n) { return g_bars[std::clamp(n, 0, kBarSlots - 1)]; }
NumberRecord& NumberAt(int32_t n) { return g_numbers[std::clamp(n, 0, kNumberSlots - 1)]; }

static int32_t Sat(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int32_t BarDrawnWidth(const BarRecord& r) {
  // A maximum of 0 would divide by zero: such a bar shows nothing.
  if (r.maximum == 0) return 0;
  return Sat(int64_t(r.w) * r.value / r.maximum);
}

// What an entry may cover: the full width and the drawn one (a value above
// the maximum draws past w).
static void InvalidateBar(const BarRecord& r) {
  if (r.x == -1) return;
  const int64_t right = int64_t(r.x) + std::max({r.w, BarDrawnWidth(r), 0});
  InvalidateArea(r.x, Sat(right), r.y, Sat(int64_t(r.y) + std::max(r.h, 0)));
}

static void InvalidateNumber(const NumberRecord& r) {
  if (r.x == -1) return;
  InvalidateArea(r.x, Sat(int64_t(r.x) + 3 * int64_t(std::max(r.w, 0))), r.y,
                 Sat(int64_t(r.y) + std::max(r.h, 0)));
}

void SetBar(int32_t n, const BarRecord& r) {
  BarRecord& b = BarAt(n);
  InvalidateBar(b);
  b = r;
  InvalidateBar(b);
}

void SetNumber(int32_t n, const NumberRecord& r) {
  NumberRecord& p = NumberAt(n);
  InvalidateNumber(p);
  p = r;
  InvalidateNumber(p);
}

void ClearBars() {
  for (BarRecord& b : g_bars) {
    InvalidateBar(b);
    b = BarRecord();
  }
}

void ClearNumbers() {
  for (NumberRecord& p : g_numbers) {
    InvalidateNumber(p);
    p = NumberRecord();
  }
}

// The game start: every entry unused, nothing invalidated (the screen is
// cleared anyway).
static void ResetBarsAndNumbers() {
  for (BarRecord& b : g_bars) b = BarRecord();
  for (NumberRecord& p : g_numbers) p = NumberRecord();
}

//-----------------------------------------------------------------------------
// [SECTION] Layers
//-----------------------------------------------------------------------------

// The clip limited to a picture: false when nothing is left.
static bool LimitClip(const ClipRect& clip, const DibSurface& s, ClipRect* out) {
  out->left = std::max(clip.left, 0);
  out->top = std::max(clip.top, 0);
  out->right = std::min({clip.right, s.width - 1, Screen().width - 1});
  out->bottom = std::min({clip.bottom, s.height - 1, Screen().height - 1});
  return out->left <= out->right && out->top <= out->bottom;
}

void DrawBarLayer(const ClipRect& clip) {
  DibSurface& scene = SceneBuffer().surface;
  ClipRect c;
  if (!LimitClip(clip, scene, &c)) return;
  for (const BarRecord& b : g_bars) {
    if (b.x == -1) continue;
    const int32_t w = BarDrawnWidth(b);
    if (w <= 0 || b.h <= 0) continue;
    const int64_t x0 = std::max<int64_t>(b.x, c.left), y0 = std::max<int64_t>(b.y, c.top);
    const int64_t x1 = std::min<int64_t>(int64_t(b.x) + w, int64_t(c.right) + 1);
    const int64_t y1 = std::min<int64_t>(int64_t(b.y) + b.h, int64_t(c.bottom) + 1);
    if (x0 >= x1 || y0 >= y1) continue;
    FillSurfaceRect(&scene, b.colour, int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1));
  }
}

// The face the number display asks for; the font lookup maps it to an
// installed monospaced CJK face.
static const std::string& NumberFace() {
  static const std::string face = Utf8ToGbk("ＭＳ ゴシック");
  return face;
}

// Glyph cells beyond this are not worth rendering (the coverage cache caps
// its cells there too).
constexpr int32_t kMaxNumberCell = 512;

void DrawNumberDisplay(const NumberRecord& r, const ClipRect& clip, ImageObject* dst) {
  if (r.x == -1 || r.w <= 0 || r.h <= 0 || r.w > kMaxNumberCell || r.h > kMaxNumberCell) return;
  char text[16];
  std::snprintf(text, sizeof text, "%3d", r.value);
  // The characters are half-width: each takes the left half of a full-width
  // cell of 2w, so three of them fill 3w, as a font of character width 3w at
  // three times the size gives after the 3 : 1 reduction. Characters past the
  // third fall outside the area and are not drawn.
  GlyphStyle style;
  style.face = NumberFace();
  style.w = 2 * r.w;
  style.h = r.h;
  GlyphTarget t;
  t.picture = &dst->surface;
  t.clip = clip;
  std::vector<uint8_t> cov(size_t(r.w) * size_t(r.h));
  for (int32_t i = 0; i < 3 && text[i]; ++i) {
    if (text[i] == ' ') continue;
    const uint8_t* full = GlyphCoverage(style, uint8_t(text[i]), 0);
    for (int32_t y = 0; y < r.h; ++y)
      std::copy_n(full + size_t(y) * size_t(style.w), size_t(r.w), cov.begin() + std::ptrdiff_t(size_t(y) * size_t(r.w)));
    const int64_t x = int64_t(r.x) + int64_t(i) * r.w;
    if (x > INT32_MAX) break;
    BlendCoverage(t, cov.data(), r.w, r.h, int32_t(x), r.y, r.colour, ShadowMode::None);
  }
  dst->tag.clear();
}

void DrawNumberLayer(const ClipRect& clip) {
  ImageObject& scene = SceneBuffer();
  ClipRect c;
  if (!LimitClip(clip, scene.surface, &c)) return;
  for (const NumberRecord& r : g_numbers) DrawNumberDisplay(r, c, &scene);
}

//-----------------------------------------------------------------------------
// [SECTION] Commands
//-----------------------------------------------------------------------------

static int32_t ReadSlotNumber(const char* command, int32_t count) {
  const int32_t n = ReadNumber();
  if (n < 0 || n >= count)
    ReportScriptError("错误", std::string(command) + "命令的参数一应在0～" + std::to_string(count - 1) +
                                  "之间：" + std::to_string(n));
  return n;
}

// bar n, value, x, y, w, h, maximum, colour
// Defines bar n: w * value / maximum pixels of the colour from (x, y).
static void CmdBar(int32_t) {
  const int32_t n = ReadSlotNumber("bar", kBarSlots);
  BarRecord r;
  ExpectComma();
  r.value = ReadNumber();
  ExpectComma();
  r.x = ReadNumber();
  ExpectComma();
  r.y = ReadNumber();
  ExpectComma();
  r.w = ReadNumber();
  ExpectComma();
  r.h = ReadNumber();
  ExpectComma();
  r.maximum = ReadNumber();
  ExpectComma();
  r.colour = ReadColour();
  SetBar(n, r);
}

// barclear
// Every bar unused.
static void CmdBarclear(int32_t) { ClearBars(); }

// prnum n, value, x, y, w, h, colour
// Defines number display n: the value in three character cells of w x h.
static void CmdPrnum(int32_t) {
  const int32_t n = ReadSlotNumber("prnum", kNumberSlots);
  NumberRecord r;
  ExpectComma();
  r.value = ReadNumber();
  ExpectComma();
  r.x = ReadNumber();
  ExpectComma();
  r.y = ReadNumber();
  ExpectComma();
  r.w = ReadNumber();
  ExpectComma();
  r.h = ReadNumber();
  ExpectComma();
  r.colour = ReadColour();
  SetNumber(n, r);
}

// prnumclear
// Every number display unused.
static void CmdPrnumclear(int32_t) { ClearNumbers(); }

static const CommandDef kBarCommands[] = {
    {"bar", CmdBar, "bar n, value, x, y, w, h, maximum, colour", 0, "screen"},
    {"barclear", CmdBarclear, "barclear", 0, "screen"},
    {"prnum", CmdPrnum, "prnum n, value, x, y, w, h, colour", 0, "screen"},
    {"prnumclear", CmdPrnumclear, "prnumclear", 0, "screen"},
};
KELV_COMMANDS(kBarCommands);

//-----------------------------------------------------------------------------
// [SECTION] Dump and hooks
//-----------------------------------------------------------------------------

static void ColourText(JsonWriter& w, uint32_t c) {
  char s[8];
  std::snprintf(s, sizeof s, "#%06x", c & 0xFFFFFF);
  w.String(s);
}

// "bars": the used entries, n -> [x, y, w, h, value, maximum, "#rrggbb"].
static void DumpBars(JsonWriter& w) {
  w.BeginObject();
  for (int32_t n = 0; n < kBarSlots; ++n) {
    const BarRecord& b = g_bars[n];
    if (b.x == -1) continue;
    w.Key(std::to_string(n));
    w.BeginArray();
    for (int32_t v : {b.x, b.y, b.w, b.h, b.value, b.maximum}) w.Int(v);
    ColourText(w, b.colour);
    w.EndArray();
  }
  w.EndObject();
}

// "numbers": the used entries, n -> [x, y, w, h, value, "#rrggbb"].
static void DumpNumbers(JsonWriter& w) {
  w.BeginObject();
  for (int32_t n = 0; n < kNumberSlots; ++n) {
    const NumberRecord& p = g_numbers[n];
    if (p.x == -1) continue;
    w.Key(std::to_string(n));
    w.BeginArray();
    for (int32_t v : {p.x, p.y, p.w, p.h, p.value}) w.Int(v);
    ColourText(w, p.colour);
    w.EndArray();
  }
  w.EndObject();
}

namespace {
struct BarRegistrar {
  BarRegistrar() {
    Layers().draw_bars = DrawBarLayer;
    Layers().draw_numbers = DrawNumberLayer;
    RegisterDumpSection("bars", DumpBars);
    RegisterDumpSection("numbers", DumpNumbers);
    RegisterLifecycleStep(LifecycleStep::GameSprites, ResetBarsAndNumbers);
  }
};
}  // namespace
static const BarRegistrar kBarRegistrar;
