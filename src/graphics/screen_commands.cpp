// The screen commands that work on whole-screen pictures: the background
// (bg, getbgname), the standing pictures (ld, cl, tal), the filters
// (monocro, nega), the shakes (quake, quakex, quakey), the zoom-in flash
// (yugami, flushout) and the mosaic animations; the window drawing they
// share; and the dump section "scene".
//
// Index
//   [SECTION] Background and standing pictures
//   [SECTION] Window drawing and pacing
//   [SECTION] Parameter readers
//   [SECTION] Background and standing-picture commands
//   [SECTION] Filters
//   [SECTION] Shakes and the flash
//   [SECTION] Mosaics
//   [SECTION] Table, life cycle and dump
#include "graphics/screen_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/image_loader.h"
#include "graphics/sprite.h"
#include "graphics/transition.h"
#include "interaction/wait_loop.h"
#include "lifecycle/engine.h"
#include "platform/dump.h"
#include "platform/encoding.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/values.h"
#include "script/variables.h"
#include "text/text_window.h"

static int32_t Sat(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

//-----------------------------------------------------------------------------
// [SECTION] Background and standing pictures
//-----------------------------------------------------------------------------

static std::string g_bg_name = "black";
static ScreenHooks g_hooks;

std::string& BackgroundName() { return g_bg_name; }
ScreenHooks& ScreenOutside() { return g_hooks; }

static bool SameWordIgnoringCase(const std::string& s, const char* word) {
  const size_t n = std::strlen(word);
  if (s.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (char(std::tolower(uint8_t(s[i]))) != word[i]) return false;
  return true;
}

static int32_t HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The six hex digits after "#", with the colour reader's error.
static uint32_t ParseHashColour(const std::string& s) {
  uint32_t v = 0;
  for (size_t i = 1; i <= 6; ++i) {
    const int32_t d = i < s.size() ? HexValue(uint8_t(s[i])) : -1;
    if (d < 0) ReportScriptError("文本错误", "颜色指定有误。请以HTML相同格式（例如：#75fe1b）进行指定。");
    v = v << 4 | uint32_t(d);
  }
  return v;
}

bool BackgroundColourOf(const std::string& name, uint32_t* colour) {
  if (SameWordIgnoringCase(name, "black")) {
    *colour = 0x000000;
    return true;
  }
  if (SameWordIgnoringCase(name, "white")) {
    *colour = 0xFFFFFF;
    return true;
  }
  if (!name.empty() && name[0] == '#') {
    *colour = ParseHashColour(name);
    return true;
  }
  return false;
}

// The size a background is made at: the bgalia size once bgalia was given,
// else the screen.
static void BackgroundSize(int32_t* w, int32_t* h) {
  const CompositionSettings& c = Composition();
  const bool placed = c.bg_x != -1;
  *w = std::clamp(placed ? c.bg_w : Screen().width, 0, kMaxSurfaceSide);
  *h = std::clamp(placed ? c.bg_h : Screen().height, 0, kMaxSurfaceSide);
}

void SetBackground(const std::string& name) {
  ImageObject& bg = BackgroundImage();
  int32_t W, H;
  BackgroundSize(&W, &H);
  uint32_t colour = 0;
  if (BackgroundColourOf(name, &colour)) {
    ResetImage(&bg);
    CreateBlankImage(&bg, W, H);
    FillImageRect(&bg, colour, 0, 0, W, H);
  } else {
    LoadImageRetry(&bg, name);
    bg.mode = TransMode::COPY;
    if (bg.has_surface) {
      const int32_t cw = CellWidth(bg), ch = bg.surface.height;
      // The compositor copies 24-bit rows of the background's own size: any
      // other picture is redrawn centred on black at the background size.
      if (cw != W || ch != H || bg.cells != 1 || bg.surface.bit_count != 24) {
        DibSurface src;
        const bool ok = ConvertTo24(bg.surface, &src);
        ImageObject placed;
        CreateBlankImage(&placed, W, H);
        if (ok)
          CopySurfaceRect(&placed.surface, W / 2 - cw / 2, H / 2 - ch / 2, cw, ch, src,
                          std::min(bg.cell, bg.cells - 1) * (src.width / std::max(1, bg.cells)), 0);
        ResetImage(&bg);
        bg = std::move(placed);
        bg.mode = TransMode::COPY;
      }
    }
  }
  g_bg_name = name;
  InvalidateScreen();
}

int32_t StandingBaseline() { return Window().underline; }

static void InvalidateStanding(const StandingPicture& s) {
  if (s.tag.empty()) return;
  InvalidateArea(s.x, Sat(int64_t(s.x) + CellWidth(s.image) + 1), s.y,
                 Sat(int64_t(s.y) + s.image.surface.height + 1));
}

void LoadStandingPicture(int32_t slot, const std::string& tag) {
  StandingPicture& s = Standing(slot);
  InvalidateStanding(s);
  s.tag = tag;
  LoadImageRetry(&s.image, tag);
  s.x = Sat(int64_t(HumanCentre(slot)) - CellWidth(s.image) / 2);
  s.y = Sat(int64_t(StandingBaseline()) - s.image.surface.height);
  InvalidateStanding(s);
}

void ClearStandingPicture(int32_t slot) {
  StandingPicture& s = Standing(slot);
  InvalidateStanding(s);
  s.tag.clear();
  ResetImage(&s.image);
}

//-----------------------------------------------------------------------------
// [SECTION] Window drawing and pacing
//-----------------------------------------------------------------------------

void ShowShiftedOnWindow(const DibSurface& src, int32_t dx, int32_t dy) {
  FrontBuffer& f = Front();
  if (f.width <= 0 || f.height <= 0 || src.bit_count != 24) return;
  const int32_t w = std::min(f.width, src.width), h = std::min(f.height, src.height);
  // Columns of the window that the shifted picture covers.
  const int32_t x0 = std::clamp(dx, 0, f.width), x1 = std::clamp(Sat(int64_t(w) + dx), 0, f.width);
  for (int32_t y = 0; y < f.height; ++y) {
    uint8_t* row = f.Row(y);
    const int64_t sy = int64_t(y) - dy;
    if (sy < 0 || sy >= h || x0 >= x1) {
      std::memset(row, 0, size_t(f.width) * 3);
      continue;
    }
    std::memset(row, 0, size_t(x0) * 3);
    std::memcpy(row + size_t(x0) * 3, RowPointer(src, int32_t(sy)) + size_t(x0 - dx) * 3, size_t(x1 - x0) * 3);
    std::memset(row + size_t(x1) * 3, 0, size_t(f.width - x1) * 3);
  }
  PresentAll();
}

bool ScreenRestUntil(uint32_t start, int64_t ms) {
  for (;;) {
    PumpMessage(false);
    if (Interp().closing) return false;
    const uint32_t now = NowMs();
    if (now < start) return true;
    const int64_t passed = int64_t(now - start);
    if (passed >= ms) return true;
    IdleRound(IdleKind::Other, int32_t(std::min<int64_t>(ms - passed, INT32_MAX)));
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Parameter readers
//-----------------------------------------------------------------------------

static bool IsWordByte(uint8_t c) { return std::isalnum(c) || c == '_'; }

// A bare word at ScriptPosition (any case), consumed when it is there.
static bool TakeBareWord(const char* word) {
  SkipBlanks();
  const size_t n = std::strlen(word);
  const uint8_t* p = ScriptBuffer + ScriptPosition;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(p[i]) != uint8_t(word[i])) return false;
  if (IsWordByte(p[n])) return false;
  ScriptPosition += int32_t(n);
  return true;
}

// The picture of bg: a bare black / white, a bare #rrggbb, or a string.
static std::string ReadBackgroundName() {
  const uint8_t c = SkipBlanks();
  if (c == '#') {
    const int32_t at = ScriptPosition;
    ReadColour();
    return std::string(reinterpret_cast<const char*>(ScriptBuffer) + at, 7);
  }
  if (TakeBareWord("black")) return "black";
  if (TakeBareWord("white")) return "white";
  return ReadString();
}

// The letter of a standing-picture position: a bare word or a string.
static char ReadPositionLetter() {
  const uint8_t c = SkipBlanks();
  std::string s = (c == '"' || c == '$') ? ReadString() : ReadCommandWord();
  return s.empty() ? 0 : char(std::tolower(uint8_t(s[0])));
}

static int32_t SlotOfLetter(char c) {
  switch (c) {
    case 'l': return STANDING_L;
    case 'c': return STANDING_C;
    case 'r': return STANDING_R;
    default: return -1;
  }
}

// ", effect…": the parameters of print, and print itself.
static void ReadEffectAndPrint() {
  ExpectComma();
  ReadAndPrint();
}

// ld, cl and tal leave the window up when erasetextwindow 2 asked for it.
static void EraseTextWindowForStanding() {
  if (!Window().keep_for_standing) EraseTextWindowForSprites();
}

//-----------------------------------------------------------------------------
// [SECTION] Background and standing-picture commands
//-----------------------------------------------------------------------------

// bg picture, effect [, duration [, image]]
// Sets the background (a colour, black, white or a picture tag), clears the
// standing pictures and shows the whole screen with the effect.
static void CmdBg(int32_t) {
  EraseTextWindowForSprites();
  const std::string name = ReadBackgroundName();
  SetBackground(name);
  for (int32_t slot = STANDING_L; slot <= STANDING_R; ++slot) {
    Standing(slot).tag.clear();
    ResetImage(&Standing(slot).image);
  }
  InvalidateScreen();
  ReadEffectAndPrint();
}

// ld position, tag, effect [, duration [, image]]
// Loads standing picture l, c or r, placed on its centre and the baseline,
// and shows it.
static void CmdLd(int32_t) {
  EraseTextWindowForStanding();
  const int32_t slot = SlotOfLetter(ReadPositionLetter());
  ExpectComma();
  const std::string tag = ReadString();
  if (slot >= 0) LoadStandingPicture(slot, tag);
  ReadEffectAndPrint();
}

// cl position, effect [, duration [, image]]
// Clears standing picture l, c, r, or all three for a, and shows the change.
static void CmdCl(int32_t) {
  EraseTextWindowForStanding();
  const char c = ReadPositionLetter();
  if (c == 'a') {
    for (int32_t slot = STANDING_L; slot <= STANDING_R; ++slot) ClearStandingPicture(slot);
  } else if (SlotOfLetter(c) >= 0) {
    ClearStandingPicture(SlotOfLetter(c));
  }
  ReadEffectAndPrint();
}

// tal position, alpha, effect [, duration [, image]]
// Sets the alpha (0…255) of a standing picture and shows it.
static void CmdTal(int32_t) {
  EraseTextWindowForStanding();
  const int32_t slot = SlotOfLetter(ReadPositionLetter());
  ExpectComma();
  const int32_t alpha = std::clamp(ReadNumber(), 0, 255);
  if (slot >= 0) {
    StandingPicture& s = Standing(slot);
    s.image.alpha = alpha;
    InvalidateStanding(s);
  }
  ReadEffectAndPrint();
}

// getbgname $s
// $s = the background name.
static void CmdGetbgname(int32_t) {
  // Anything but "$" is the wrong kind of parameter, whatever its number.
  if (SkipBlanks() != '$') ReportScriptError("構文エラー", "getbgname的参数一是文字变量。");
  const Target t = ReadTarget("错误", "字符串变量编号超出范围。");
  if (t.kind != TargetKind::String) ReportScriptError("構文エラー", "getbgname的参数一是文字变量。");
  StoreString(t, g_bg_name);
}

//-----------------------------------------------------------------------------
// [SECTION] Filters
//-----------------------------------------------------------------------------

// Whether a string expression starts at ScriptPosition (byte b reached):
// a literal, a variable, a file or label choice, or a string alias. A bare
// word that names no alias is not one (the caller reports its own error).
static bool StartsStringExpression(uint8_t b) {
  if (b == '"' || b == '$' || b == '(' || b == '[') return true;
  if (!std::isalpha(b) && b != '_') return false;
  const int32_t at = ScriptPosition;
  const std::string word = ReadCommandWord();
  ScriptPosition = at;
  std::string value;
  return FindStrAlias(word, &value);
}

[[noreturn]] static void MonocroError() {
  ReportScriptError("文件错误", "monocro命令的下次是#rrggbb指定颜色，或者用off指定清除。");
}

// monocro #rrggbb | off
// Switches the monochrome filter on with that colour (also given as a
// string), or off; the whole screen is recomposed at the next show.
static void CmdMonocro(int32_t) {
  CompositionSettings& c = Composition();
  const uint8_t b = SkipBlanks();
  bool on = true;
  uint32_t colour = 0;
  if (b == '#') {
    colour = ReadColour();
  } else if (TakeBareWord("off")) {
    on = false;
  } else if (StartsStringExpression(b)) {
    const std::string s = ReadString();
    if (SameWordIgnoringCase(s, "off")) on = false;
    else if (!s.empty() && s[0] == '#') colour = ParseHashColour(s);
    else MonocroError();
  } else {
    MonocroError();
  }
  c.monochrome = on;
  if (on) {
    c.mono_r = uint8_t(colour >> 16);
    c.mono_g = uint8_t(colour >> 8);
    c.mono_b = uint8_t(colour);
  }
  InvalidateScreen();
}

// nega n
// Negative filter: 0 off, 1 before the monochrome filter, 2 after it.
static void CmdNega(int32_t) {
  Composition().negative = ReadNumber();
  InvalidateScreen();
}

//-----------------------------------------------------------------------------
// [SECTION] Shakes and the flash
//-----------------------------------------------------------------------------

static int32_t ScreenW() { return Screen().width; }
static int32_t ScreenH() { return Screen().height; }

static void ReadTwoNumbers(int32_t* a, int32_t* b) {
  *a = ReadNumber();
  ExpectComma();
  *b = ReadNumber();
}

// quake amplitude, duration
// Shakes the window at random in steps of 100 ms (duration / 100 steps).
static void CmdQuake(int32_t) {
  int32_t a, t;
  ReadTwoNumbers(&a, &t);
  const DibSurface& disp = DisplayBuffer().surface;
  for (int32_t i = 0; i < t / 100; ++i) {
    const uint32_t start = NowMs();
    const int32_t r1 = NextRandom(), r2 = NextRandom();
    ShowShiftedOnWindow(disp, Sat(int64_t(a) * (r1 % 7 - 3)), Sat(int64_t(a) * (r2 % 7 - 3)));
    if (!ScreenRestUntil(start, 100)) break;
  }
  ShowShiftedOnWindow(disp, 0, 0);
}

// The offsets of one swing: 0 out to 16a, back, out to -16a and back, in
// steps of 4a.
static int64_t SwingOffset(int32_t step, int32_t a) {
  static const int32_t kQuarters[16] = {0, 1, 2, 3, 4, 3, 2, 1, 0, -1, -2, -3, -4, -3, -2, -1};
  return int64_t(kQuarters[step & 15]) * 4 * a;
}

// a swings of 16 steps, each duration / (16 a) ms. An amplitude of 0 or less
// makes no swing (the step time would divide by zero).
static void Swing(bool horizontal) {
  int32_t a, t;
  ReadTwoNumbers(&a, &t);
  const DibSurface& disp = DisplayBuffer().surface;
  if (a > 0) {
    const int64_t step_ms = int64_t(t) / (16 * int64_t(a));
    for (int64_t i = 0; i < 16 * int64_t(a); ++i) {
      const uint32_t start = NowMs();
      const int32_t off = Sat(SwingOffset(int32_t(i & 15), a));
      ShowShiftedOnWindow(disp, horizontal ? off : 0, horizontal ? 0 : off);
      if (!ScreenRestUntil(start, step_ms)) break;
    }
  }
  ShowShiftedOnWindow(disp, 0, 0);
}

// quakex amplitude, duration  /  quakey amplitude, duration
// Swings the window horizontally / vertically.
static void CmdQuakex(int32_t) { Swing(true); }
static void CmdQuakey(int32_t) { Swing(false); }

static ImageObject g_work;   // the flash's stretched picture

static void EnsureWork() {
  if (!g_work.has_surface || g_work.surface.width != ScreenW() || g_work.surface.height != ScreenH())
    CreateBlankImage(&g_work, ScreenW(), ScreenH());
}

// The centre (3W / i) x (3H / i) of the display stretched to the whole work
// picture, every byte raised by 8 i.
static void StretchCentre(int32_t i) {
  const int32_t W = ScreenW(), H = ScreenH();
  const DibSurface& disp = DisplayBuffer().surface;
  const int32_t sw = std::max(1, 3 * W / i), sh = std::max(1, 3 * H / i);
  const int32_t x0 = W / 2 - sw / 2, y0 = H / 2 - sh / 2;
  const uint32_t raise = uint32_t(8 * i);
  std::vector<int32_t> cols(static_cast<size_t>(W));
  for (int32_t X = 0; X < W; ++X) cols[size_t(X)] = std::clamp(x0 + int32_t(int64_t(X) * sw / W), 0, disp.width - 1);
  for (int32_t Y = 0; Y < H; ++Y) {
    const int32_t sy = std::clamp(y0 + int32_t(int64_t(Y) * sh / H), 0, disp.height - 1);
    const uint8_t* s = RowPointer(disp, sy);
    uint8_t* d = RowPointer(g_work.surface, Y);
    for (int32_t X = 0; X < W; ++X) {
      const uint8_t* p = s + size_t(cols[size_t(X)]) * 3;
      for (int32_t k = 0; k < 3; ++k) d[3 * X + k] = uint8_t(std::min<uint32_t>(255, p[k] + raise));
    }
  }
}

// yugami duration  /  flushout duration
// A zoom into the centre that brightens to white in 28 steps; the display,
// the scene and the background end white.
static void CmdFlushout(int32_t) {
  const int32_t t = ReadNumber();
  if (DisplayBuffer().surface.bit_count != 24) return;
  EnsureWork();
  g_work.mode = TransMode::COPY;
  g_work.alpha = 64;
  g_work.cells = 1;
  g_work.cell = 0;
  for (int32_t i = 4; i <= 31; ++i) {
    const uint32_t start = NowMs();
    StretchCentre(i);
    DrawImage(nullptr, 0, 0, &g_work, &SceneBuffer());
    ShowShiftedOnWindow(SceneBuffer().surface, 0, 0);
    if (!ScreenRestUntil(start, std::max(0, t / 27))) break;
  }
  for (ImageObject* img : {&DisplayBuffer(), &SceneBuffer(), &BackgroundImage()})
    FillImageRect(img, 0xFFFFFF, 0, 0, img->surface.width, img->surface.height);
  PaintWindow();
}

//-----------------------------------------------------------------------------
// [SECTION] Mosaics
//-----------------------------------------------------------------------------

// Blocks of b x b laid from the top-left corner (cut at the right and bottom
// edges), each the average of its pixels in the scene, into the display;
// with a monochrome colour each average is made monochrome.
static void MosaicStep(int32_t b, const uint8_t* mono) {
  const DibSurface& scene = SceneBuffer().surface;
  DibSurface& disp = DisplayBuffer().surface;
  const int32_t W = std::min({ScreenW(), scene.width, disp.width});
  const int32_t H = std::min({ScreenH(), scene.height, disp.height});
  for (int32_t top = 0; top < H; top += b) {
    const int32_t bottom = std::min(H, top + b);
    for (int32_t left = 0; left < W; left += b) {
      const int32_t right = std::min(W, left + b);
      uint64_t sum[3] = {0, 0, 0};
      for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* p = RowPointer(scene, y) + size_t(left) * 3;
        for (int32_t x = left; x < right; ++x, p += 3) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      const uint64_t n = uint64_t(bottom - top) * uint64_t(right - left);
      uint8_t c[3] = {uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n)};
      if (mono) {
        const uint32_t v = (uint32_t(c[0]) + c[1] + c[2]) / 3;
        for (int32_t k = 0; k < 3; ++k) c[k] = Blend(v, mono[k]);
      }
      for (int32_t y = top; y < bottom; ++y) {
        uint8_t* d = RowPointer(disp, y) + size_t(left) * 3;
        for (int32_t x = left; x < right; ++x, d += 3) std::memcpy(d, c, 3);
      }
    }
  }
  DisplayBuffer().tag.clear();
  PaintWindow();
}

// The block size of step k of n: max(1, k s / n); 1 (the picture itself)
// when there are no steps to divide by.
static int32_t MosaicBlock(int64_t k, int32_t s, int32_t n) {
  if (n <= 0) return 1;
  return int32_t(std::clamp<int64_t>(k * s / n, 1, kMaxSurfaceSide));
}

// mosaicout / mosaicin size, steps, duration [, colour]
static void Mosaic(bool out, bool monochrome) {
  const int32_t s = ReadNumber();
  ExpectComma();
  const int32_t n = ReadNumber();
  ExpectComma();
  const int32_t t = ReadNumber();
  uint8_t mono[3];
  if (monochrome) {
    ExpectComma();
    const uint32_t colour = ReadColour();
    mono[0] = uint8_t(colour);
    mono[1] = uint8_t(colour >> 8);
    mono[2] = uint8_t(colour >> 16);
    // The blocks are made monochrome themselves: compose without the filter.
    Composition().monochrome = false;
    ComposeScene(nullptr);
  }
  if (SceneBuffer().surface.bit_count != 24 || DisplayBuffer().surface.bit_count != 24) return;
  const int64_t step_ms = out ? (n > 0 ? t / n : 0) : t / (int64_t(std::max(n, 0)) + 1);
  const int64_t first = out ? 1 : std::max(n, 0), last = out ? n : 0;
  for (int64_t k = first; out ? k <= last : k >= last; k += out ? 1 : -1) {
    const uint32_t start = NowMs();
    MosaicStep(MosaicBlock(k, s, n), monochrome ? mono : nullptr);
    if (!ScreenRestUntil(start, step_ms)) break;
  }
}

// mosaicout size, steps, duration
// The scene dissolves into blocks growing to size in the given steps.
static void CmdMosaicout(int32_t) { Mosaic(true, false); }
// mosaicin size, steps, duration
// The scene appears from blocks of size shrinking to single pixels.
static void CmdMosaicin(int32_t) { Mosaic(false, false); }
// mosaicout_monocro size, steps, duration, colour
// As mosaicout with monochrome blocks; the monochrome filter goes off.
static void CmdMosaicoutMonocro(int32_t) { Mosaic(true, true); }
// mosaicin_monocro size, steps, duration, colour
// As mosaicin with monochrome blocks; the monochrome filter goes off.
static void CmdMosaicinMonocro(int32_t) { Mosaic(false, true); }

//-----------------------------------------------------------------------------
// [SECTION] Table, life cycle and dump
//-----------------------------------------------------------------------------

static const CommandDef kScreenCommands[] = {
    {"bg", CmdBg, "bg picture, effect [, duration [, image]]", 0, "screen"},
    {"ld", CmdLd, "ld position, tag, effect [, duration [, image]]", 0, "screen"},
    {"cl", CmdCl, "cl position, effect [, duration [, image]]", 0, "screen"},
    {"tal", CmdTal, "tal position, alpha, effect [, duration [, image]]", 0, "screen"},
    {"getbgname", CmdGetbgname, "getbgname $s", 0, "screen"},
    {"monocro", CmdMonocro, "monocro #rrggbb | off", 0, "screen"},
    {"nega", CmdNega, "nega n", 0, "screen"},
    {"quake", CmdQuake, "quake amplitude, duration", 0, "screen"},
    {"quakex", CmdQuakex, "quakex amplitude, duration", 0, "screen"},
    {"quakey", CmdQuakey, "quakey amplitude, duration", 0, "screen"},
    {"yugami", CmdFlushout, "yugami duration", 0, "screen"},
    {"flushout", CmdFlushout, "flushout duration", 0, "screen"},
    {"mosaicout", CmdMosaicout, "mosaicout size, steps, duration", 0, "screen"},
    {"mosaicin", CmdMosaicin, "mosaicin size, steps, duration", 0, "screen"},
    {"mosaicout_monocro", CmdMosaicoutMonocro, "mosaicout_monocro size, steps, duration, colour", 0, "screen"},
    {"mosaicin_monocro", CmdMosaicinMonocro, "mosaicin_monocro size, steps, duration, colour", 0, "screen"},
};
KELV_COMMANDS(kScreenCommands);

// A pass of the reset loop: the baseline of the standing pictures is the
// screen's bottom again (the centres are the sprite module's).
static void PassBaseline() {
  DisplayBuffer();   // the screen size follows the front buffer
  Window().underline = Screen().height;
}

// The game start: background name "black", no standing pictures.
static void GameBackground() {
  g_bg_name = "black";
  for (int32_t slot = STANDING_L; slot <= STANDING_R; ++slot) {
    Standing(slot).tag.clear();
    ResetImage(&Standing(slot).image);
  }
}

// "scene": the background name, the standing pictures and the filters.
static void DumpScene(JsonWriter& w) {
  const CompositionSettings& c = Composition();
  w.BeginObject();
  w.Key("background");
  w.String(GbkToUtf8(g_bg_name));
  w.Key("standing");
  w.BeginArray();
  for (int32_t slot = STANDING_L; slot <= STANDING_R; ++slot) {
    const StandingPicture& s = Standing(slot);
    w.BeginObject();
    w.Key("tag");
    w.String(GbkToUtf8(s.tag));
    w.Key("x");
    w.Int(s.x);
    w.Key("y");
    w.Int(s.y);
    w.Key("alpha");
    w.Int(s.image.alpha);
    w.EndObject();
  }
  w.EndArray();
  w.Key("baseline");
  w.Int(StandingBaseline());
  w.Key("monochrome");
  if (c.monochrome) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.mono_r, c.mono_g, c.mono_b);
    w.String(text);
  } else {
    w.Bool(false);
  }
  w.Key("negative");
  w.Int(c.negative);
  w.EndObject();
}

namespace {
struct ScreenRegistrar {
  ScreenRegistrar() {
    RegisterLifecycleStep(LifecycleStep::PassPlacement, PassBaseline);
    RegisterLifecycleStep(LifecycleStep::GameSprites, GameBackground);
    RegisterDumpSection("scene", DumpScene);
  }
};
}  // namespace
static const ScreenRegistrar kScreenRegistrar;
