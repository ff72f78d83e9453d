// The sprite and sprite2 tables with their operations and invalidation, the
// compositor's sprite hooks, the sprite-control strings, the key-colour
// gradient, text sprites, the cell animation of all pictures, the reset and
// the dump section "sprites".
//
// Index
//   [SECTION] Tables and range checks
//   [SECTION] Standing-picture placement
//   [SECTION] Sprites
//   [SECTION] Sprite2 records
//   [SECTION] Sprite-control strings
//   [SECTION] Gradient
//   [SECTION] Text sprites
//   [SECTION] Cell animation
//   [SECTION] Hooks, reset and the dump
#include "graphics/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "graphics/compositor.h"
#include "graphics/image_loader.h"
#include "lifecycle/engine.h"
#include "platform/dump.h"
#include "platform/encoding.h"
#include "platform/platform.h"
#include "script/interpreter.h"

//-----------------------------------------------------------------------------
// [SECTION] Tables and range checks
//-----------------------------------------------------------------------------

static Sprite g_sprites[kSpriteSlots];
// Slots in both tables are never created or freed. A slot is empty when its tag is empty, whatever
// its other fields still hold.
static Sprite2 g_sprite2[kSprite2Slots];

// Clamps instead of failing: -5 gives slot 0, and a number past the end gives the last slot.
// Callers that must report a bad number use CheckSpriteNumber first.
Sprite& SpriteAt(int32_t n) { return g_sprites[std::clamp(n, 0, kSpriteSlots - 1)]; }
Sprite2& Sprite2At(int32_t n) { return g_sprite2[std::clamp(n, 0, kSprite2Slots - 1)]; }

// Goes by the tag, not by the picture: the source of MoveSpriteSlot still counts as loaded
// although its surface is gone.
bool SpriteLoaded(int32_t n) { return n >= 0 && n < kSpriteSlots && !g_sprites[n].tag.empty(); }
bool Sprite2Loaded(int32_t n) { return n >= 0 && n < kSprite2Slots && !g_sprite2[n].tag.empty(); }

int32_t CheckSpriteNumber(int32_t n) {
  // ReportScriptError does not come back (ControlReader::Fail is noreturn on the strength of it),
  // so a number returned from here can index g_sprites directly.
  if (n < 0 || n >= kSpriteSlots)
    ReportScriptError("错误", "精灵编号超出范围（0～999）：" + std::to_string(n));
  return n;
}

int32_t CheckSprite2Number(int32_t n) {
  if (n < 0 || n >= kSprite2Slots)
    ReportScriptError("错误", "精灵2编号超出范围（0～255）：" + std::to_string(n));
  return n;
}

// Positions and sizes from scripts are plain 32-bit numbers: sums saturate
// instead of overflowing.
static int32_t AddSat(int32_t a, int64_t b) {
  // Adds in 64 bits and then clamps, so INT32_MAX + 1 stays INT32_MAX instead of wrapping to a
  // negative position.
  return int32_t(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX));
}

//-----------------------------------------------------------------------------
// [SECTION] Standing-picture placement
//-----------------------------------------------------------------------------

HumanPlacement& HumanPositions() {
  static HumanPlacement p;
  return p;
}

int32_t HumanCentre(int32_t slot) {
  const HumanPlacement& p = HumanPositions();
  // Once set, the stored centres win over the screen-based ones. A slot that is neither left nor
  // centre is taken as right.
  if (p.set) return slot == STANDING_L ? p.left : slot == STANDING_C ? p.centre : p.right;
  const int32_t w = Screen().width;
  // Divides before multiplying, so the result is rounded down in quarters: a width of 640 gives
  // 160, 320 and 480, and 642 gives 480 on the right as well.
  return slot == STANDING_L ? w / 4 : slot == STANDING_C ? w / 2 : w / 4 * 3;
}

int32_t HumanBaseline() { return Screen().height; }

void ResetHumanPositions() { HumanPositions() = HumanPlacement(); }

//-----------------------------------------------------------------------------
// [SECTION] Sprites
//-----------------------------------------------------------------------------

void InvalidateSpriteSlot(int32_t n) {
  // Unlike SpriteAt, a number out of range is ignored here, not clamped, so no other slot's area
  // gets invalidated.
  if (n < 0 || n >= kSpriteSlots) return;
  const Sprite& s = g_sprites[n];
  // A '*' sprite belongs to a plugin layer (see TickSpriteAnimation), so its area is not worked
  // out from the picture and the whole screen is invalidated.
  if (!s.tag.empty() && s.tag[0] == '*') {
    InvalidateScreen();
    return;
  }
  // The arguments run left, right, top, bottom. Right and bottom lie one past the size: x = 10
  // with a 32-pixel cell gives 10 to 43. The area comes from the slot's current fields, so callers
  // must invalidate before they change position or picture and again afterwards.
  InvalidateArea(s.x, AddSat(s.x, int64_t(CellWidth(s.picture)) + 1), s.y,
                 AddSat(s.y, int64_t(s.picture.surface.height) + 1));
}

static bool Shown(const Sprite& s) { return !s.tag.empty() && s.visible; }

void LoadSprite(int32_t n, const std::string& tag, int32_t x, int32_t y, bool visible, bool has_alpha,
                int32_t alpha) {
  Sprite& s = SpriteAt(n);
  // Must come before any field changes, while the slot still describes the area now on screen.
  if (Shown(s)) InvalidateSpriteSlot(n);
  // A '*' tag leaves the slot's former coordinates in place; x and y are ignored for it.
  if (tag.empty() || tag[0] != '*') {
    s.x = x;
    s.y = y;
  }
  s.tag = tag;
  if (s.text_sprite) ResetImage(&s.picture);   // its picture did not come from a tag
  s.text_sprite = false;
  LoadImageRetry(&s.picture, tag);
  s.visible = visible ? 1 : 0;
  // Set after the load, so a given alpha has the last word. Without one, the picture keeps the
  // alpha it has after loading.
  if (has_alpha) s.picture.alpha = alpha;
  if (s.visible) InvalidateSpriteSlot(n);
}

// Position and the visible flag survive. The empty tag alone keeps the slot from being drawn or
// animated.
void ClearSprite(int32_t n) {
  Sprite& s = SpriteAt(n);
  if (Shown(s)) InvalidateSpriteSlot(n);
  s.tag.clear();
  s.text_sprite = false;
  ResetImage(&s.picture);
}

void ClearAllSprites() {
  for (int32_t n = 0; n < kSpriteSlots; ++n) {
    ClearSprite(n);
    g_sprites[n].x = g_sprites[n].y = kClearedPosition;
  }
}

void SetSpriteVisible(int32_t n, int32_t v) {
  Sprite& s = SpriteAt(n);
  if (s.tag.empty()) return;
  // Compares the raw values, so going from 1 to 2 counts as a change although both mean visible.
  // Position and size stay the same, so one invalidation serves both showing and hiding.
  const bool changed = s.visible != v;
  s.visible = v;
  if (changed) InvalidateSpriteSlot(n);
}

static int32_t NewAlpha(int32_t old, int32_t value, bool relative) {
  int64_t a = value;
  // An alpha of -1 counts as 255 in relative changes: -1 with a value of -55 gives 200. Both kinds
  // of result are kept within 0 to 255.
  if (relative) a = int64_t(old == -1 ? 255 : old) + value;
  return int32_t(std::clamp<int64_t>(a, 0, 255));
}

void MoveSprite(int32_t n, int32_t x, int32_t y, bool has_alpha, int32_t alpha, bool relative) {
  Sprite& s = SpriteAt(n);
  if (s.tag.empty()) return;
  // The place being left; the second call below covers the place moved to. Hidden sprites move
  // without any redraw.
  if (s.visible) InvalidateSpriteSlot(n);
  s.x = relative ? AddSat(s.x, x) : x;
  s.y = relative ? AddSat(s.y, y) : y;
  if (has_alpha) s.picture.alpha = NewAlpha(s.picture.alpha, alpha, relative);
  if (s.visible) InvalidateSpriteSlot(n);
}

void SetSpriteCell(int32_t n, int32_t cell) {
  Sprite& s = SpriteAt(n);
  s.picture.cell = cell;
  // Restarts the delay, so StepPictureAnimation gives the new cell its full time before stepping
  // on.
  s.picture.step_time = NowMs();
  if (Shown(s)) InvalidateSpriteSlot(n);
}

// The destination gets a copy of the pixels and of the animation state; the
// source keeps its tag but loses its picture. A slot moved onto itself stays
// as it is (copying first and releasing afterwards would destroy it).
void MoveSpriteSlot(int32_t dst, int32_t src) {
  if (dst == src || !SpriteLoaded(src)) return;
  Sprite& s = SpriteAt(src);
  Sprite& d = SpriteAt(dst);
  if (Shown(d)) InvalidateSpriteSlot(dst);   // the old place of dst
  d.tag = s.tag;
  d.text_sprite = s.text_sprite;
  // Comes before the copying, so a picture field not listed below holds its reset value, not a
  // leftover of the old dst picture.
  ResetImage(&d.picture);
  const ImageObject& sp = s.picture;
  ImageObject& dp = d.picture;
  // The source may be loaded without a surface, for example after an earlier move; dst then gets
  // the tag and state but no pixels.
  if (sp.has_surface) {
    dp.surface = sp.surface;
    dp.has_surface = true;
  }
  dp.alpha = sp.alpha;
  dp.delay = sp.delay;
  dp.delay_list = sp.delay_list;   // delay -1 needs its list
  dp.cell = sp.cell;
  dp.cells = sp.cells;
  dp.step_time = sp.step_time;
  dp.premultiplied = sp.premultiplied;
  dp.mode = sp.mode;
  dp.animation_mode = sp.animation_mode;
  dp.step = sp.step;
  dp.key_red = sp.key_red;
  dp.key_green = sp.key_green;
  dp.key_blue = sp.key_blue;
  dp.key_index = sp.key_index;
  dp.tag.clear();   // a later load of the same tag really loads
  d.x = s.x;
  d.y = s.y;
  d.visible = s.visible;
  // Has to run before the source is moved away and its surface released, since both define the
  // area. It also covers the new place of dst, which has just taken over the same position and
  // cell size.
  InvalidateSpriteSlot(src);
  s.x = s.y = kClearedPosition;
  // Only the surface goes. The tag stays, so ReloadSprite can load the picture again.
  ReleaseImageSurface(&s.picture);
}

// A text sprite's picture was rendered, not loaded: its placeholder tag
// names no file, so there is nothing to reload.
void ReloadSprite(int32_t n) {
  Sprite& s = SpriteAt(n);
  if (s.tag.empty() || s.text_sprite || s.tag[0] == '*') return;
  // An empty picture tag makes the load really happen, as in MoveSpriteSlot; otherwise the same
  // tag could be taken as already loaded. Position, visibility and the slot's own tag are kept.
  s.picture.tag.clear();
  LoadImageRetry(&s.picture, s.tag);
}

//-----------------------------------------------------------------------------
// [SECTION] Sprite2 records
//-----------------------------------------------------------------------------

void InvalidateSprite2(int32_t n) {
  if (n < 0 || n >= kSprite2Slots) return;
  const Sprite2& r = g_sprite2[n];
  // Scales are percentages: a 60-pixel cell at scale 200 counts as 120.
  const int64_t w = int64_t(CellWidth(r.picture)) * r.scale_x / 100;
  const int64_t h = int64_t(r.picture.surface.height) * r.scale_y / 100;
  // A sprite2 is centred on (x, y) and can be turned, so the area is a square reaching half the
  // diagonal each way, which holds the picture at any angle. A 60 by 80 picture at scale 100 has a
  // diagonal of 100 and covers 50 pixels to each side.
  const double diagonal = std::floor(std::sqrt(double(w) * double(w) + double(h) * double(h)));
  // The cap limits the radius to 2,000,000,000 even for huge scales; AddSat then keeps the edges
  // in 32 bits. Adding 1 rounds an odd diagonal up when it is halved.
  const int64_t rad = (int64_t(std::min(diagonal, 4e9)) + 1) / 2;
  InvalidateArea(AddSat(r.x, -rad), AddSat(r.x, rad), AddSat(r.y, -rad), AddSat(r.y, rad));
}

static bool Shown2(const Sprite2& r) { return !r.tag.empty() && r.visible; }

void LoadSprite2(int32_t n, const std::string& tag, int32_t x, int32_t y, int32_t scale_x, int32_t scale_y,
                 int32_t angle, int32_t blend, bool visible, bool has_alpha, int32_t alpha) {
  Sprite2& r = Sprite2At(n);
  if (Shown2(r)) InvalidateSprite2(n);
  r.x = x;
  r.y = y;
  r.scale_x = scale_x;
  r.scale_y = scale_y;
  r.angle = angle;
  r.blend = blend;
  r.tag = tag;
  LoadImageRetry(&r.picture, tag);
  // Unlike LoadSprite, a missing alpha means 255 here, whatever the load left behind.
  r.picture.alpha = has_alpha ? alpha : 255;
  r.visible = visible ? 1 : 0;
  if (r.visible) InvalidateSprite2(n);
}

// Position, scale, angle and blend mode stay in the record until the next load overwrites them.
void ClearSprite2(int32_t n) {
  Sprite2& r = Sprite2At(n);
  if (Shown2(r)) InvalidateSprite2(n);
  r.tag.clear();
  ResetImage(&r.picture);
}

void ClearAllSprite2() {
  for (int32_t n = 0; n < kSprite2Slots; ++n) {
    ClearSprite2(n);
    g_sprite2[n].x = g_sprite2[n].y = kClearedPosition;
  }
}

void SetSprite2Visible(int32_t n, int32_t v) {
  Sprite2& r = Sprite2At(n);
  if (r.tag.empty()) return;
  const bool changed = r.visible != v;
  r.visible = v;
  if (changed) InvalidateSprite2(n);
}

void MoveSprite2(int32_t n, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t angle, bool has_alpha,
                 int32_t alpha, bool relative) {
  Sprite2& r = Sprite2At(n);
  if (r.tag.empty()) return;
  if (r.visible) InvalidateSprite2(n);
  r.x = relative ? AddSat(r.x, x) : x;
  r.y = relative ? AddSat(r.y, y) : y;
  r.scale_x = relative ? AddSat(r.scale_x, sx) : sx;
  r.scale_y = relative ? AddSat(r.scale_y, sy) : sy;
  // The correction below applies to absolute angles as well: 370 becomes 10 and -30 becomes 330.
  r.angle = relative ? AddSat(r.angle, angle) : angle;
  if (r.angle >= 360) r.angle -= 360;   // one correction only: 725 stays 365
  else if (r.angle < 0) r.angle += 360;
  if (has_alpha) r.picture.alpha = NewAlpha(r.picture.alpha, alpha, relative);
  if (r.visible) InvalidateSprite2(n);
}

//-----------------------------------------------------------------------------
// [SECTION] Sprite-control strings
//-----------------------------------------------------------------------------

namespace {
// A cursor over the control string. The text is only viewed, so it must outlive the reader; i is
// the next unread byte, and each handler leaves it just after its own arguments.
struct ControlReader {
  std::string_view s;
  size_t i = 0;

  [[noreturn]] void Fail() const {
    ReportScriptError("错误", "扩展DLL指定有误：" + GbkToUtf8(s));
  }
  void Blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  // Consumes the character only on a match, but blanks before it are skipped either way, so a
  // failed Take can be followed by another try.
  bool Take(char c) {
    Blanks();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // Unsigned decimal; no digits reads as 0.
  int64_t Number() {
    Blanks();
    const size_t start = i;
    int64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Eighteen digits always fit in 64 bits, so v cannot overflow; the nineteenth is reported.
      // Leading zeros count as digits.
      if (i - start >= 18) ReportScriptError("汉字错误", "数字太长了。:" + GbkToUtf8(s));
      v = v * 10 + (s[i] - '0');
      ++i;
    }
    return v;
  }
  int32_t SpriteNumber() {
    const int64_t v = Number();
    // Limits before narrowing: 4294967296 cut to 32 bits would turn into sprite 0, while INT32_MAX
    // fails the range check as it should.
    return CheckSpriteNumber(int32_t(std::min<int64_t>(v, INT32_MAX)));
  }
  // Number reads no sign, so a coordinate is never negative: at "-5" it gives 0 and stops at the
  // minus.
  int32_t Coordinate() { return int32_t(std::min<int64_t>(Number(), INT32_MAX)); }
};
}  // namespace

static void ControlHide(ControlReader& r) {
  const int32_t a = r.SpriteNumber();
  // "a-b" includes both ends and does nothing when b is below a. Both numbers have passed the
  // range check, so the loop can index the table directly. Slots in a range are invalidated even
  // if they were hidden.
  if (r.Take('-')) {
    const int32_t b = r.SpriteNumber();
    for (int32_t n = a; n <= b; ++n) {
      g_sprites[n].visible = 0;
      InvalidateSpriteSlot(n);
    }
    return;
  }
  if (Shown(g_sprites[a])) {
    g_sprites[a].visible = 0;
    InvalidateSpriteSlot(a);
  }
}

static void ControlMove(ControlReader& r) {
  const int32_t n = r.SpriteNumber();
  if (!r.Take(',')) r.Fail();
  const int32_t x = r.Coordinate();
  if (!r.Take(',')) r.Fail();
  const int32_t y = r.Coordinate();
  Sprite& s = g_sprites[n];
  // Tested only after all arguments are read, so for an empty slot the cursor still stands at the
  // next command.
  if (s.tag.empty()) return;
  s.visible = 1;
  InvalidateSpriteSlot(n);
  s.x = x;
  s.y = y;
  InvalidateSpriteSlot(n);
}

static void ControlCell(ControlReader& r) {
  const int32_t n = r.SpriteNumber();
  int32_t c = 0;
  // The cell is optional: "p5" shows sprite 5 with cell 0.
  if (r.Take(',')) c = r.Coordinate();
  Sprite& s = g_sprites[n];
  if (s.tag.empty()) return;
  // Shows a hidden sprite in any case, but a sprite already visible is redrawn only when its cell
  // differs. The step time is left alone, unlike in SetSpriteCell.
  const bool changed = s.picture.cell != c;
  s.picture.cell = c;
  if (!s.visible) {
    s.visible = 1;
    InvalidateSpriteSlot(n);
  } else if (changed) {
    InvalidateSpriteSlot(n);
  }
}

static void ControlSound(ControlReader& r) {
  const int64_t channel = r.Number();
  if (!r.Take(',') || !r.Take('(')) r.Fail();
  const size_t close = r.s.find(')', r.i);
  // The name runs unchanged to the first ')', so blanks inside it are kept and it cannot contain a
  // closing bracket itself.
  if (close == std::string_view::npos) r.Fail();
  const std::string file(r.s.substr(r.i, close - r.i));
  r.i = close + 1;
  if (SpriteOutside().play_sound_once)
    SpriteOutside().play_sound_once(int32_t(std::min<int64_t>(channel, INT32_MAX)), file);
}

// Commands follow each other without a required separator: "c3-5m7,10,20" hides sprites 3 to 5 and
// then shows sprite 7 at (10, 20). Commands before a faulty one have already taken effect when the
// error is reported.
void RunSpriteControlString(std::string_view s) {
  ControlReader r{s};
  for (;;) {
    r.Blanks();
    if (r.i >= s.size()) return;
    // Setting bit 0x20 lowers ASCII capitals, so 'C' and 'c' are the same command.
    const char c = char(s[r.i++] | 0x20);
    switch (c) {
      case 'c': ControlHide(r); break;
      case 'm': ControlMove(r); break;
      case 'p': ControlCell(r); break;
      case 's': ControlSound(r); break;
      default: r.Fail();
    }
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Gradient
//-----------------------------------------------------------------------------

static bool IsKey(const uint8_t* p, uint32_t key) {
  // Pixels are stored blue, green, red, while the key is 0xRRGGBB.
  return p[2] == ((key >> 16) & 0xFF) && p[1] == ((key >> 8) & 0xFF) && p[0] == (key & 0xFF);
}

// Rows are counted from the top. A key colour found in one row only (s = 0)
// gets colour 1; pictures without a mask half get no mask write.
static void GradientOnPicture(ImageObject* img, uint32_t c1, uint32_t c2, uint32_t key, int32_t m) {
  if (!img->has_surface || img->surface.bit_count != 24) return;
  DibSurface& sf = img->surface;
  // Limits the work to the first cell's colour half; with a mask, the pixel w columns further
  // right belongs to the mask.
  const int32_t w = std::min(CellWidth(*img), sf.width);
  int32_t first = -1, last = -1;
  for (int32_t y = 0; y < sf.height; ++y) {
    const uint8_t* p = RowPointer(sf, y);
    for (int32_t x = 0; x < w; ++x)
      if (IsKey(p + size_t(x) * 3, key)) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  }
  // No key pixel: picture and tag stay untouched, so the tag still describes the pixels.
  if (first < 0) return;
  const int64_t span = last - first;
  const bool masked = img->mode == TransMode::alpha;
  const uint8_t mask = uint8_t(std::clamp(m, 0, 255));
  for (int32_t k = 0; k <= span; ++k) {
    uint8_t* p = RowPointer(sf, first + k);
    uint8_t col[3];
    for (int c = 0; c < 3; ++c) {
      // Counts c from the lowest byte, so col comes out blue, green, red, in pixel order.
      const int64_t a = (c1 >> (8 * c)) & 0xFF, b = (c2 >> (8 * c)) & 0xFF;
      // The first row gets c1 exactly and the last c2. With 0 and 200 over a span of 4, row k = 1
      // gives (3 * 0 + 1 * 200) / 4 = 50. Rows without key pixels still count as steps, and a span
      // of 0 must not reach the division.
      col[c] = uint8_t(span == 0 ? a : ((span - k) * a + k * b) / span);
    }
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* q = p + size_t(x) * 3;
      if (!IsKey(q, key)) continue;
      q[0] = col[0];
      q[1] = col[1];
      q[2] = col[2];
      if (masked) q[size_t(w) * 3] = q[size_t(w) * 3 + 1] = q[size_t(w) * 3 + 2] = mask;
    }
  }
  img->tag.clear();   // the pixels no longer are the tag's
}

void SpriteGradient(int32_t n, uint32_t colour1, uint32_t colour2, uint32_t key, int32_t m) {
  // Handled before the range check, which would report -1. It stands for the text window's
  // picture, reached through hooks that may be empty.
  if (n == -1) {
    ImageObject* img = SpriteOutside().text_window_picture ? SpriteOutside().text_window_picture() : nullptr;
    if (img) GradientOnPicture(img, colour1, colour2, key, m);
    if (SpriteOutside().invalidate_text_window) SpriteOutside().invalidate_text_window();
    return;
  }
  Sprite& s = SpriteAt(CheckSpriteNumber(n));
  GradientOnPicture(&s.picture, colour1, colour2, key, m);
  InvalidateSpriteSlot(n);
}

//-----------------------------------------------------------------------------
// [SECTION] Text sprites
//-----------------------------------------------------------------------------

void TextSpriteCellSize(TextSpriteRequest* r) {
  int64_t w = int64_t(r->columns) * r->advance_x;
  // Each glyph but the last may overlap into the next advance; only the last one's overhang needs
  // room. 10 columns of advance 20 with 24-pixel glyphs need 204, and 206 with the margin below.
  if (r->glyph_w > r->advance_x) w += int64_t(r->glyph_w) - r->advance_x;
  int64_t h = int64_t(r->lines) * r->advance_y;
  if (r->glyph_h > r->advance_y) h += int64_t(r->glyph_h) - r->advance_y;
  if (r->shadow) {
    int32_t dx = 0, dy = 0;
    // Without the hook, or when it returns false, the shadow takes one extra column and no extra
    // row. Distances count by size alone, since a shadow may fall to either side.
    if (SpriteOutside().shade_distance && SpriteOutside().shade_distance(&dx, &dy)) {
      w += std::abs(int64_t(dx));
      h += std::abs(int64_t(dy));
    } else {
      w += 1;
    }
  }
  r->cell_w = int32_t(std::clamp<int64_t>(w + 2, 1, kMaxSurfaceSide));
  r->cell_h = int32_t(std::clamp<int64_t>(h + 2, 1, kMaxSurfaceSide));
}

void MakeTextSprite(int32_t n, const TextSpriteRequest& req, const uint32_t* colours, int32_t colour_count,
                    int32_t x, int32_t y, bool visible) {
  static const uint32_t kWhite = 0xFFFFFF;
  // No colours means one white cell, so colours may be null when the count is 0.
  if (colour_count <= 0) {
    colours = &kWhite;
    colour_count = 1;
  }
  colour_count = std::min(colour_count, kMaxTextSpriteColours);
  Sprite& s = SpriteAt(n);
  if (Shown(s)) InvalidateSpriteSlot(n);
  s.x = x;
  s.y = y;
  // One row of cells within the surface limits.
  TextSpriteRequest r = req;
  // Each colour takes two cells side by side, picture then mask, so three colours of width 50 make
  // a surface 300 wide. The width is cut first because the height limit below is computed from it.
  r.cell_w = std::max<int32_t>(1, std::min<int32_t>(r.cell_w, kMaxSurfaceSide / (2 * colour_count)));
  r.cell_h = int32_t(std::min<int64_t>(r.cell_h, kMaxSurfacePixels / (int64_t(2) * r.cell_w * colour_count)));
  ImageObject& pic = s.picture;
  ResetImage(&pic);
  // Colour i starts at 2 * i * cell_w and its mask one cell_w later: with a width of 50, colour 1
  // occupies 100 to 149 and its mask 150 to 199.
  CreateBlankImage(&pic, 2 * r.cell_w * colour_count, r.cell_h);
  for (int32_t i = 0; i < colour_count; ++i)   // masks start transparent
    FillSurfaceRect(&pic.surface, 0xFFFFFF, (2 * i + 1) * r.cell_w, 0, (2 * i + 2) * r.cell_w, r.cell_h);
  if (SpriteOutside().render_text_cell) {
    for (int32_t i = 0; i < colour_count; ++i)
      SpriteOutside().render_text_cell(r, colours[i], &pic, 2 * i * r.cell_w, (2 * i + 1) * r.cell_w);
  } else {
    static bool warned = false;
    if (!warned) std::fprintf(stderr, "kelv: text sprites stay empty: no glyph renderer\n");
    warned = true;
  }
  pic.tag.clear();
  pic.cells = colour_count;
  pic.cell = 0;
  pic.mode = TransMode::alpha;
  pic.alpha = 255;
  pic.delay = 16777215;
  // Mode 3 keeps the colours from cycling by themselves; the cell changes only when it is set, as
  // by SetSpriteCell.
  pic.animation_mode = 3;
  pic.step_time = NowMs();
  // A non-empty tag is what makes the slot count as loaded. The text_sprite flag marks it as a
  // placeholder, so ReloadSprite leaves the rendered picture alone.
  s.tag = "bklg";
  s.text_sprite = true;
  s.visible = visible ? 1 : 0;
  if (s.visible) InvalidateSpriteSlot(n);
}

//-----------------------------------------------------------------------------
// [SECTION] Cell animation
//-----------------------------------------------------------------------------

static int64_t CurrentCellDelay(const ImageObject& img) {
  // A delay of -1 means that each cell has its own; a cell without a list entry gets 0.
  if (img.delay != -1) return img.delay;
  if (img.cell >= 0 && size_t(img.cell) < img.delay_list.size()) return img.delay_list[size_t(img.cell)];
  return 0;
}

// Mode 3 pictures do not animate: their huge delay would otherwise still
// step them after some hours (a text sprite would change its colour).
bool StepPictureAnimation(ImageObject* img, uint32_t now) {
  if (img->cells <= 1 || img->animation_mode == 3) return false;
  const int64_t d = CurrentCellDelay(*img);
  // The delay must be passed, not just reached: with step time 1000 and delay 100 the step comes
  // at 1101. A clock that went back below the step time steps at once instead of waiting for it to
  // catch up.
  if (!(now < img->step_time || int64_t(now - img->step_time) > d)) return false;
  int32_t c = img->cell + img->step;
  if (c < 0 || c >= img->cells) {
    switch (img->animation_mode) {
      case 0: c = 0; break;
      // Stays on the last cell and reports no change, so a finished animation causes no more
      // redraws.
      case 1: img->cell = img->cells - 1; return false;
      case 2:
        // Turns round at either end without showing the end cell twice: with 3 cells, cell 2 and
        // step 1, c is 3, becomes 1, and the step turns to -1.
        c -= 2 * img->step;
        img->step = -img->step;
        break;
      default: break;
    }
  }
  img->cell = c;
  img->step_time = now;
  return true;
}

static int32_t PluginLayer(const std::string& tag) {
  int64_t v = 0;
  // Reads the digits after the '*': "*12" gives 12 and no digits give 0. Stopping once v reaches
  // 1000 keeps the result at 9999 or less.
  for (size_t i = 1; i < tag.size() && tag[i] >= '0' && tag[i] <= '9' && v < 1000; ++i) v = v * 10 + (tag[i] - '0');
  return int32_t(v);
}

// Milliseconds until a picture's next step (its delay passed strictly), or
// -1 when it does not animate.
static int64_t NextStepIn(const ImageObject& img, uint32_t now) {
  if (img.cells <= 1 || img.animation_mode == 3) return -1;
  // A one-shot animation resting on its last cell needs no further wake-up.
  if (img.animation_mode == 1 && img.cell >= img.cells - 1 && img.step > 0) return -1;
  if (now < img.step_time) return 0;
  // The extra 1 matches the strict comparison in StepPictureAnimation; without it the caller would
  // wake one millisecond before the step can happen.
  const int64_t due = int64_t(img.step_time) + CurrentCellDelay(img) + 1;
  return std::max<int64_t>(0, due - int64_t(now));
}

static void LowerWake(int32_t* wake, int64_t in) {
  if (!wake || in < 0) return;
  const int32_t v = int32_t(std::min<int64_t>(in, INT32_MAX));
  // A negative wake means that no time is set yet; after that the smallest one wins.
  if (*wake < 0 || v < *wake) *wake = v;
}

bool TickSpriteAnimation(uint32_t now, int32_t* wake_in_ms) {
  bool redraw = false;
  const SpriteHooks& hooks = SpriteOutside();
  for (int32_t n = 0; n < kSpriteSlots; ++n) {
    Sprite& s = g_sprites[n];
    if (!Shown(s)) continue;
    if (s.tag[0] == '*') {
      // Plugin sprites are timed by the hook alone; they neither step cells here nor lower the
      // wake time.
      if (hooks.plugin_sprite_timer && hooks.plugin_sprite_timer(PluginLayer(s.tag), now)) redraw = true;
      continue;
    }
    if (StepPictureAnimation(&s.picture, now)) {
      InvalidateSpriteSlot(n);
      redraw = true;
    }
    // Asked after the step, so it counts from the new step time and with the new cell's own delay.
    LowerWake(wake_in_ms, NextStepIn(s.picture, now));
  }
  for (int32_t slot = STANDING_L; slot <= STANDING_R; ++slot) {
    StandingPicture& p = Standing(slot);
    // Standing pictures have no visible flag here; an empty tag is the only reason to skip one.
    if (p.tag.empty()) continue;
    if (p.tag[0] == '*') {
      if (hooks.plugin_sprite_timer && hooks.plugin_sprite_timer(PluginLayer(p.tag), now)) redraw = true;
      continue;
    }
    if (StepPictureAnimation(&p.image, now)) {
      InvalidateArea(p.x, AddSat(p.x, int64_t(CellWidth(p.image)) + 1), p.y,
                     AddSat(p.y, int64_t(p.image.surface.height) + 1));
      redraw = true;
    }
    LowerWake(wake_in_ms, NextStepIn(p.image, now));
  }
  return redraw;
}

bool GetSpriteAnimationState(int32_t n, SpriteAnimationState* out) {
  *out = SpriteAnimationState();
  if (!SpriteLoaded(n)) return false;
  const ImageObject& img = g_sprites[n].picture;
  out->loaded = true;
  out->mode = img.animation_mode;
  out->cell = img.cell;
  out->cells = img.cells;
  out->delay = img.delay;
  // The delay in force for the current cell, which is useful when delay itself is only the -1
  // marker.
  out->cell_delay = int32_t(std::clamp<int64_t>(CurrentCellDelay(img), INT32_MIN, INT32_MAX));
  return true;
}

void SetSpriteAnimationDelay(int32_t n, int32_t delay) {
  if (SpriteLoaded(n)) g_sprites[n].picture.delay = delay;
}

void SetSpriteStepTime(int32_t n, uint32_t t) {
  if (SpriteLoaded(n)) g_sprites[n].picture.step_time = t;
}

//-----------------------------------------------------------------------------
// [SECTION] Hooks, reset and the dump
//-----------------------------------------------------------------------------

SpriteHooks& SpriteOutside() {
  // One shared set of hooks, built on first use, so it can be filled in during static
  // initialisation too.
  static SpriteHooks h;
  return h;
}

void EraseTextWindowForSprites() {
  if (SpriteOutside().erase_text_window) SpriteOutside().erase_text_window();
}

// Unlike ClearAllSprites, this invalidates nothing and puts sprites at 0 instead of
// kClearedPosition. Of a sprite2 only tag, blend mode and picture are reset; visible flags stay in
// both tables.
void ResetSpriteTables() {
  for (Sprite& s : g_sprites) {
    s.tag.clear();
    s.text_sprite = false;
    ResetImage(&s.picture);
    s.x = s.y = 0;
  }
  for (Sprite2& r : g_sprite2) {
    r.tag.clear();
    r.blend = BLEND_NORMAL;
    ResetImage(&r.picture);
  }
}

static bool SpriteLayer(int32_t n, LayerPicture* out) {
  // False means an empty slot. A hidden sprite is still handed over, with its visibility as the
  // last field, and the picture is a pointer into the table, not a copy.
  if (!SpriteLoaded(n)) return false;
  Sprite& s = g_sprites[n];
  *out = {s.tag, &s.picture, s.x, s.y, s.visible != 0};
  return true;
}

void DrawSprite2Layer(const ClipRect& clip) {
  // Goes from the highest number down, so lower numbers are drawn later and lie on top.
  for (int32_t n = kSprite2Slots - 1; n >= 0; --n) {
    Sprite2& r = g_sprite2[n];
    if (Shown2(r)) DrawSprite2(r, clip, &SceneBuffer());
  }
}

// "sprites": the loaded slots of both tables.
static void DumpSprites(JsonWriter& w) {
  w.BeginObject();
  for (int32_t n = 0; n < kSpriteSlots; ++n) {
    const Sprite& s = g_sprites[n];
    // Hidden sprites are listed too, keyed by slot number, since only the tag decides. Tags are
    // kept in GBK and converted for the JSON text.
    if (s.tag.empty()) continue;
    w.Key(std::to_string(n));
    w.BeginObject();
    w.Key("tag");
    w.String(GbkToUtf8(s.tag));
    w.Key("x");
    w.Int(s.x);
    w.Key("y");
    w.Int(s.y);
    w.Key("visible");
    w.Int(s.visible);
    w.Key("cell");
    w.Int(s.picture.cell);
    w.Key("cells");
    w.Int(s.picture.cells);
    w.Key("alpha");
    w.Int(s.picture.alpha);
    w.Key("size");
    w.BeginArray();
    // The size of one cell as shown, not of the whole surface with all cells and masks.
    w.Int(CellWidth(s.picture));
    w.Int(s.picture.surface.height);
    w.EndArray();
    w.EndObject();
  }
  w.EndObject();
}

static void DumpSprite2(JsonWriter& w) {
  w.BeginObject();
  for (int32_t n = 0; n < kSprite2Slots; ++n) {
    const Sprite2& r = g_sprite2[n];
    if (r.tag.empty()) continue;
    w.Key(std::to_string(n));
    w.BeginObject();
    w.Key("tag");
    w.String(GbkToUtf8(r.tag));
    for (auto [key, v] : {std::pair<const char*, int32_t>{"x", r.x}, {"y", r.y}, {"scale_x", r.scale_x},
                          {"scale_y", r.scale_y}, {"angle", r.angle}, {"visible", r.visible},
                          {"blend", r.blend}, {"alpha", r.picture.alpha}}) {
      w.Key(key);
      w.Int(v);
    }
    w.EndObject();
  }
  w.EndObject();
}

namespace {
// Hooks the tables into the compositor, the dump and the lifecycle from a constructor that runs
// during static initialisation, so the registries it calls must be usable that early.
struct SpriteRegistrar {
  SpriteRegistrar() {
    Layers().sprite = SpriteLayer;
    Layers().draw_sprite2 = DrawSprite2Layer;
    RegisterDumpSection("sprites", DumpSprites);
    RegisterDumpSection("sprite2", DumpSprite2);
    RegisterLifecycleStep(LifecycleStep::PassPlacement, ResetHumanPositions);
    RegisterLifecycleStep(LifecycleStep::GameSprites, ResetSpriteTables);
  }
};
}  // namespace
// Exists only for its constructor; without this object sprites would be neither handed to the
// compositor, nor dumped, nor reset by the lifecycle steps.
static const SpriteRegistrar kSpriteRegistrar;
