// RunTransition and every built-in effect, the effect table and settings,
// print, the external effect libraries with their cross-fade fallback, and
// the dump section "transitions".
//
// The effects draw into the platform's front buffer (what the window shows)
// and present the rectangles they change; the display buffer gets the new
// picture at the common end. In a headless run the clock only moves when a
// step sleeps, so every transition takes the same virtual time on every run.
//
// Index
//   [SECTION] Tables and settings
//   [SECTION] The wait loop's share
//   [SECTION] Window drawing and pacing
//   [SECTION] Strip effects: blinds, curtains, scrolls
//   [SECTION] Cross-fade and mask wipes
//   [SECTION] Mosaics and pause
//   [SECTION] External effects
//   [SECTION] RunTransition and print
//   [SECTION] Dump and hooks
#include "graphics/transition.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "extension/plugin_loader.h"
#include "graphics/image_loader.h"
#include "interaction/wait_loop.h"
#include "lifecycle/engine.h"
#include "platform/dump.h"
#include "platform/encoding.h"
#include "platform/platform.h"
#include "script/interpreter.h"
#include "script/lexer.h"

//-----------------------------------------------------------------------------
// [SECTION] Tables and settings
//-----------------------------------------------------------------------------

static EffectDefinition g_effects[kEffectSlots];
static TransitionRecord g_last;

EffectDefinition& EffectEntry(int32_t n) {
  if (n < 0 || n >= kEffectSlots) ReportScriptError("错误", "特效编号超出范围（0～255）：" + std::to_string(n));
  return g_effects[n];
}

TransitionSettings& Transitions() {
  static TransitionSettings s;
  return s;
}

void ResetEffectTable() {
  for (EffectDefinition& e : g_effects) e = EffectDefinition();
  g_effects[0].type = 0;
  g_effects[1].type = 1;
}

void ResetEffectSpeed() { Transitions().speed = 0; }

const TransitionRecord& LastTransition() { return g_last; }

namespace {
struct EffectTableInit {
  EffectTableInit() { ResetEffectTable(); }
};
}  // namespace
static const EffectTableInit kEffectTableInit;

//-----------------------------------------------------------------------------
// [SECTION] The wait loop's share
//-----------------------------------------------------------------------------

// Handles one pending window message between steps (the window procedure
// sets the click flag).
static void TransitionPoll() { PumpMessage(false); }

// Text skip or Ctrl held (with ctrlalt: Ctrl and Alt) make transitions hurry.
static bool Hurrying() { return Interp().skip_mode || CtrlHeld(); }

static bool ClickTrapArmed() { return !CurrentClickTrap().label.empty(); }

//-----------------------------------------------------------------------------
// [SECTION] Window drawing and pacing
//-----------------------------------------------------------------------------

namespace {
// The area of one transition (inclusive) and its size.
struct Area {
  int32_t left, top, right, bottom;
  int32_t Width() const { return right - left + 1; }
  int32_t Height() const { return bottom - top + 1; }
};
}  // namespace

static ImageObject g_work;   // the effect work buffer

static int32_t ScreenW() { return Screen().width; }
static int32_t ScreenH() { return Screen().height; }

static void EnsureWork() {
  if (!g_work.has_surface || g_work.surface.width != ScreenW() || g_work.surface.height != ScreenH())
    CreateBlankImage(&g_work, ScreenW(), ScreenH());
}

// Copies a block of a screen-sized picture to the same place of the window
// (clipped to both), without presenting it.
static void CopyToFront(const DibSurface& src, int32_t x, int32_t y, int32_t w, int32_t h) {
  FrontBuffer& f = Front();
  const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int32_t x1 = int32_t(std::min<int64_t>({int64_t(x) + w, f.width, src.width}));
  const int32_t y1 = int32_t(std::min<int64_t>({int64_t(y) + h, f.height, src.height}));
  if (x1 <= x0 || y1 <= y0 || src.bit_count != 24) return;
  for (int32_t r = y0; r < y1; ++r)
    std::memcpy(f.Row(r) + size_t(x0) * 3, RowPointer(src, r) + size_t(x0) * 3, size_t(x1 - x0) * 3);
}

static void ShowOnWindow(const DibSurface& src, const Area& a) {
  CopyToFront(src, a.left, a.top, a.Width(), a.Height());
  PresentRect(a.left, a.top, a.Width(), a.Height());
}

// The window repainted from the display buffer over an area.
static void PaintDisplayArea(const Area& a) {
  if (Composition().video_in_window) return;
  ShowOnWindow(DisplayBuffer().surface, a);
}

// Row y of the display buffer to the window over the area's columns.
static void RowToWindow(const DibSurface& disp, int32_t y, const Area& a) {
  if (!Composition().video_in_window) CopyToFront(disp, a.left, y, a.Width(), 1);
}

// True when the transition must stop now: a click with skipping allowed, or
// the window is closing.
static bool MustLeave() {
  if (Interp().closing) return true;
  if (Interp().left_click && Transitions().skippable) {
    g_last.skipped = true;
    return true;
  }
  return false;
}

// Sleeps until ms have passed since start (or the clock went back below
// start), handling window messages meanwhile. True when the transition must
// stop.
static bool RestUntil(uint32_t start, int64_t ms) {
  for (;;) {
    TransitionPoll();
    if (MustLeave()) return true;
    const uint32_t now = NowMs();
    if (now < start) return false;
    const int64_t passed = int64_t(now - start);
    if (passed >= ms) return false;
    IdleRound(IdleKind::Other, int32_t(std::min<int64_t>(ms - passed, INT32_MAX)));
  }
}

// The end of one step: one message handled, then the rest of the step time.
static bool FinishStep(uint32_t start, int64_t step_ms) {
  ++g_last.steps;
  TransitionPoll();
  if (MustLeave()) return true;
  return RestUntil(start, step_ms);
}

// The pause after a transition; clicks do not shorten it (they are handled,
// so a trap still sees them).
static void PostTransitionWait() {
  const int32_t ms = Transitions().blank_ms;
  if (ms <= 0) return;
  const uint32_t start = NowMs();
  for (;;) {
    PumpMessage(false);
    const uint32_t now = NowMs();
    if (now < start || int64_t(now - start) >= ms || Interp().closing) return;
    IdleRound(IdleKind::Other, int32_t(ms - int64_t(now - start)));
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Strip effects: blinds, curtains, scrolls
//-----------------------------------------------------------------------------

// 2, 3: one-pixel columns left + k, left + k + 16, … in 16 steps; 4, 5: rows.
static void Blinds(const Area& a, bool columns, bool forward, int32_t duration) {
  const DibSurface& scene = SceneBuffer().surface;
  const int64_t step = duration / 16;
  for (int32_t i = 0; i < 16; ++i) {
    const uint32_t start = NowMs();
    const int32_t k = forward ? i : 15 - i;
    if (columns) {
      for (int64_t x = int64_t(a.left) + k; x <= a.right; x += 16) CopyToFront(scene, int32_t(x), a.top, 1, a.Height());
    } else {
      for (int64_t y = int64_t(a.top) + k; y <= a.bottom; y += 16) CopyToFront(scene, a.left, int32_t(y), a.Width(), 1);
    }
    PresentRect(a.left, a.top, a.Width(), a.Height());
    if (FinishStep(start, step)) return;
  }
}

// 6, 7: a counter c in steps of 24 up to the limit (or down from it); each
// step copies the columns c - 23 i (i = 0 … 23) of the area. 8, 9: rows.
static void Curtain(const Area& a, bool columns, bool forward, int32_t duration) {
  const DibSurface& scene = SceneBuffer().surface;
  const int64_t size = columns ? ScreenW() : ScreenH();
  const int64_t limit = columns ? size * 1170 / 640 - 1 : size * 1010 / 480 - 1;
  const int64_t step = columns ? int64_t(duration) * size / 30720 : int64_t(duration) * size / 20160;
  const int64_t lo = columns ? a.left : a.top, hi = columns ? a.right : a.bottom;
  for (int64_t c = forward ? 0 : limit; c >= 0 && c <= limit; c += forward ? 24 : -24) {
    const uint32_t start = NowMs();
    for (int64_t i = 0; i < 24; ++i) {
      const int64_t p = c - 23 * i;
      if (p < lo || p > hi) continue;
      if (columns) CopyToFront(scene, int32_t(p), a.top, 1, a.Height());
      else CopyToFront(scene, a.left, int32_t(p), a.Width(), 1);
    }
    PresentRect(a.left, a.top, a.Width(), a.Height());
    if (FinishStep(start, step)) return;
  }
}

// Shifts every row of the window by dx pixels (positive: right) and the
// picture by dy rows (positive: down); what is uncovered keeps its pixels.
static void ShiftFront(int32_t dx, int32_t dy) {
  FrontBuffer& f = Front();
  if (dx != 0) {
    const int32_t n = f.width - std::abs(dx);
    if (n <= 0) return;
    for (int32_t y = 0; y < f.height; ++y) {
      uint8_t* row = f.Row(y);
      if (dx > 0) std::memmove(row + size_t(dx) * 3, row, size_t(n) * 3);
      else std::memmove(row, row + size_t(-dx) * 3, size_t(n) * 3);
    }
  }
  if (dy > 0) {
    for (int32_t y = f.height - 1; y >= dy; --y) std::memcpy(f.Row(y), f.Row(y - dy), size_t(f.width) * 3);
  } else if (dy < 0) {
    for (int32_t y = 0; y < f.height + dy; ++y) std::memcpy(f.Row(y), f.Row(y - dy), size_t(f.width) * 3);
  }
}

// Copies scene columns from … from + count - 1 to window columns to … (or rows).
static void CopyStripToFront(bool columns, int32_t from, int32_t to, int32_t count) {
  const DibSurface& scene = SceneBuffer().surface;
  FrontBuffer& f = Front();
  const int32_t limit = columns ? std::min(f.width, scene.width) : std::min(f.height, scene.height);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t s = from + i, d = to + i;
    if (s < 0 || d < 0 || s >= limit || d >= limit) continue;
    if (columns) {
      for (int32_t y = 0; y < std::min(f.height, scene.height); ++y)
        std::memcpy(f.Row(y) + size_t(d) * 3, RowPointer(scene, y) + size_t(s) * 3, 3);
    } else {
      std::memcpy(f.Row(d), RowPointer(scene, s), size_t(std::min(f.width, scene.width)) * 3);
    }
  }
}

// 11: enters from the left (window shifted right, 8 columns a step); 12: from
// the right.
static void ScrollHorizontal(bool from_left, int32_t duration) {
  const int32_t w = ScreenW();
  const int64_t step = int64_t(duration) * w / 51200;
  if (from_left) {
    for (int32_t n = w - 8; n >= 0; n -= 8) {
      const uint32_t start = NowMs();
      ShiftFront(8, 0);
      CopyStripToFront(true, n, 0, 8);
      PresentAll();
      if (FinishStep(start, step)) return;
    }
    return;
  }
  for (int32_t n = 0;; n += 8) {
    const uint32_t start = NowMs();
    ShiftFront(-8, 0);
    CopyStripToFront(true, n, w - 8, 8);
    PresentAll();
    if (FinishStep(start, step)) return;
    if (n + 8 >= w - 7) return;
  }
}

// 13: enters from the top (6 rows a step); 14: from the bottom.
static void ScrollVertical(bool from_top, int32_t duration) {
  const int32_t h = ScreenH();
  const int64_t step = int64_t(duration) * h / 38400;
  if (from_top) {
    for (int32_t n = h - 6; n >= 0; n -= 6) {
      const uint32_t start = NowMs();
      ShiftFront(0, 6);
      CopyStripToFront(false, n, 0, 6);
      PresentAll();
      if (FinishStep(start, step)) return;
    }
    return;
  }
  for (int32_t n = 0;; n += 6) {
    const uint32_t start = NowMs();
    ShiftFront(0, -6);
    CopyStripToFront(false, n, h - 6, 6);
    PresentAll();
    if (FinishStep(start, step)) return;
    if (n + 6 > h - 6) return;
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Cross-fade and mask wipes
//-----------------------------------------------------------------------------

// Every other byte of a row (from offset parity) becomes
// T[alpha][new] + T[255 - alpha][old]. The vector form divides by 255 as
// (x * 0x8081) >> 23, which equals floor(x / 255) for every product of two
// bytes, so both forms give the table's bytes.
void CrossFadeRow(uint8_t* w, const uint8_t* n, const uint8_t* o, size_t bytes, uint32_t alpha, size_t parity) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i a16 = _mm_set1_epi16(short(alpha)), b16 = _mm_set1_epi16(short(255 - alpha));
  const __m128i magic = _mm_set1_epi16(short(0x8081)), zero = _mm_setzero_si128();
  // The bytes of w that stay: the even ones when the odd ones change.
  const __m128i keep = _mm_set1_epi16(parity ? short(0x00FF) : short(0xFF00));
  auto div255 = [magic](__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, magic), 7); };
  for (; i + 16 <= bytes; i += 16) {
    const __m128i nv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i));
    const __m128i ov = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + i));
    const __m128i wv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    const __m128i lo = _mm_add_epi16(div255(_mm_mullo_epi16(_mm_unpacklo_epi8(nv, zero), a16)),
                                     div255(_mm_mullo_epi16(_mm_unpacklo_epi8(ov, zero), b16)));
    const __m128i hi = _mm_add_epi16(div255(_mm_mullo_epi16(_mm_unpackhi_epi8(nv, zero), a16)),
                                     div255(_mm_mullo_epi16(_mm_unpackhi_epi8(ov, zero), b16)));
    const __m128i mixed = _mm_packus_epi16(lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i),
                     _mm_or_si128(_mm_and_si128(wv, keep), _mm_andnot_si128(keep, mixed)));
  }
#endif
  const uint8_t* ta = BlendTable + (alpha << 8);
  const uint8_t* tb = BlendTable + ((255 - alpha) << 8);
  for (i += parity; i < bytes; i += 2) w[i] = uint8_t(ta[n[i]] + tb[o[i]]);
}

// 10: the work buffer starts as the old picture; each frame blends every
// other byte (odd offsets first, counted from each row's first byte of the
// area) towards the new picture with an opacity that rises with the time the
// frame took, by at least 1 per frame.
static void CrossFade(const Area& a, int32_t duration) {
  EnsureWork();
  const DibSurface& scene = SceneBuffer().surface;
  const DibSurface& old = DisplayBuffer().surface;
  DibSurface& work = g_work.surface;
  CopySurfaceRect(&work, a.left, a.top, a.Width(), a.Height(), old, a.left, a.top);
  const size_t bytes = size_t(a.Width()) * 3;
  uint32_t alpha = 1;
  size_t parity = 1;
  for (;;) {
    const uint32_t start = NowMs();
    const size_t off = size_t(a.left) * 3;
    for (int32_t y = a.top; y <= a.bottom; ++y) {
      CrossFadeRow(RowPointer(work, y) + off, RowPointer(scene, y) + off, RowPointer(old, y) + off, bytes, alpha, parity);
      CopyToFront(work, a.left, y, a.Width(), 1);   // while the row is in the cache
    }
    PresentRect(a.left, a.top, a.Width(), a.Height());
    ++g_last.steps;
    TransitionPoll();
    if (MustLeave() || alpha >= 255) return;
    const uint32_t now = NowMs();
    const int64_t e = now < start ? 0 : int64_t(now - start);
    int64_t inc = e * 256 / duration;
    if (inc == 0) {
      if (RestUntil(start, duration / 256)) return;
      inc = 1;
    }
    alpha = uint32_t(std::min<int64_t>(255, alpha + inc));
    if (alpha > 254) alpha = 255;
    parity ^= 1;
  }
}

namespace {
// The pixels of the area ordered by their mask value: the mask picture's
// first cell (its blue bytes, the picture taken as COPY) tiled over the
// screen from (0, 0). Pixel p of value v is at[first[v] … first[v + 1] - 1],
// as an offset into a screen row (x * 3) and a row number.
struct MaskOrder {
  std::vector<uint32_t> first = std::vector<uint32_t>(257, 0);
  std::vector<int32_t>  x, y;
};
}  // namespace

// The mask value of every pixel of the area, row by row from the top. A
// mask without pixels (one that could not be loaded) counts as all 0:
// everything is shown at the first step, instead of tiling it in steps of
// nothing for ever.
static std::vector<uint8_t> MaskValues(const std::string& tag, const Area& a) {
  ImageObject pic;
  LoadImageRetry(&pic, tag);
  DibSurface s;
  int32_t cw = 0, ch = 0;
  if (pic.has_surface && ConvertTo24(pic.surface, &s)) {
    cw = s.width / std::max(1, pic.cells);
    ch = s.height;
  }
  std::vector<uint8_t> value(size_t(a.Width()) * a.Height(), 0);
  if (cw > 0 && ch > 0) {
    size_t k = 0;
    for (int32_t y = a.top; y <= a.bottom; ++y) {
      const uint8_t* row = RowPointer(s, y % ch);
      for (int32_t x = a.left; x <= a.right; ++x) value[k++] = row[size_t(x % cw) * 3];
    }
  }
  return value;
}

static MaskOrder OrderByMask(const std::string& tag, const Area& a) {
  MaskOrder m;
  const std::vector<uint8_t> value = MaskValues(tag, a);
  const size_t count = value.size();
  for (uint8_t v : value) ++m.first[size_t(v) + 1];
  for (size_t v = 1; v <= 256; ++v) m.first[v] += m.first[v - 1];
  std::vector<uint32_t> next(m.first.begin(), m.first.end() - 1);
  m.x.resize(count);
  m.y.resize(count);
  size_t k = 0;
  for (int32_t y = a.top; y <= a.bottom; ++y)
    for (int32_t x = a.left; x <= a.right; ++x, ++k) {
      const uint32_t at = next[value[k]]++;
      m.x[at] = x * 3;
      m.y[at] = y;
    }
  return m;
}

// Calls fn(offset in the row, row) for every pixel of mask value v.
template <typename Fn>
static void ForValue(const MaskOrder& m, int32_t v, Fn fn) {
  for (uint32_t i = m.first[size_t(v)]; i < m.first[size_t(v) + 1]; ++i) fn(m.x[i], m.y[i]);
}

static int64_t ElapsedSince(uint32_t start) {
  const uint32_t now = NowMs();
  return now < start ? 0 : int64_t(now - start);
}

// 15: a threshold rises from 1; pixels whose mask value has been reached get
// the new picture, each once (values of 255 only at the common end).
static void MaskWipeHard(const Area& a, int32_t duration, const std::string& image) {
  const MaskOrder order = OrderByMask(image, a);
  const DibSurface& scene = SceneBuffer().surface;
  DibSurface& disp = DisplayBuffer().surface;
  const int64_t unit = std::max<int64_t>(1, duration / 256);
  int32_t shown = 0;   // mask values below this are on the window
  for (int64_t t = 1; t <= 254;) {
    const uint32_t start = NowMs();
    for (; shown <= t; ++shown)
      ForValue(order, shown, [&](int32_t x, int32_t y) { std::memcpy(RowPointer(disp, y) + x, RowPointer(scene, y) + x, 3); });
    PaintDisplayArea(a);
    ++g_last.steps;
    TransitionPoll();
    if (MustLeave()) return;
    int64_t inc = ElapsedSince(start) / unit;
    if (inc == 0) {
      if (RestUntil(start, duration / 256)) return;
      inc = 1;
    }
    t += inc;
  }
}

// One row of the soft wipe at level t: each byte becomes
// T[w][new] + T[255 - w][old] with w = t - m limited to 0 … 255 (m the
// pixel's mask value, repeated for its three bytes).
void SoftWipeRow(uint8_t* d, const uint8_t* n, const uint8_t* o, const uint8_t* m, size_t bytes, int32_t t) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i tv = _mm_set1_epi16(short(t)), full = _mm_set1_epi16(255), zero = _mm_setzero_si128();
  const __m128i magic = _mm_set1_epi16(short(0x8081));
  auto div255 = [magic](__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, magic), 7); };
  auto half = [&](__m128i nv, __m128i ov, __m128i mv) {
    const __m128i w = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(tv, mv), zero), full);
    return _mm_add_epi16(div255(_mm_mullo_epi16(nv, w)), div255(_mm_mullo_epi16(ov, _mm_sub_epi16(full, w))));
  };
  for (; i + 16 <= bytes; i += 16) {
    const __m128i nv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i));
    const __m128i ov = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + i));
    const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
    const __m128i lo = half(_mm_unpacklo_epi8(nv, zero), _mm_unpacklo_epi8(ov, zero), _mm_unpacklo_epi8(mv, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(nv, zero), _mm_unpackhi_epi8(ov, zero), _mm_unpackhi_epi8(mv, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < bytes; ++i) {
    const uint32_t w = uint32_t(std::clamp(t - int32_t(m[i]), 0, 255));
    d[i] = uint8_t(Blend(w, n[i]) + Blend(255 - w, o[i]));
  }
}

// 18: a level t rises from 1 to 511; a pixel with mask value m shows the mix
// T[t - m][new] + T[255 - (t - m)][old] while 1 <= t - m <= 254, the new
// pixel once t - m passes 254, and the old one before. Since t only grows,
// the picture at a level depends on that level alone: each step computes it
// afresh for the whole area (and copies each row to the window while it is
// still in the cache).
static void MaskWipeSoft(const Area& a, int32_t duration, const std::string& image) {
  const std::vector<uint8_t> value = MaskValues(image, a);
  const size_t bytes = size_t(a.Width()) * 3;
  std::vector<uint8_t> mask(bytes * a.Height());
  for (size_t k = 0; k < value.size(); ++k) mask[3 * k] = mask[3 * k + 1] = mask[3 * k + 2] = value[k];
  EnsureWork();
  const DibSurface& scene = SceneBuffer().surface;
  DibSurface& disp = DisplayBuffer().surface;
  DibSurface& old = g_work.surface;
  CopySurfaceRect(&old, a.left, a.top, a.Width(), a.Height(), disp, a.left, a.top);
  const size_t off = size_t(a.left) * 3;
  for (int64_t t = 1; t <= 511;) {
    const uint32_t start = NowMs();
    for (int32_t y = a.top; y <= a.bottom; ++y) {
      uint8_t* d = RowPointer(disp, y) + off;
      SoftWipeRow(d, RowPointer(scene, y) + off, RowPointer(old, y) + off, mask.data() + bytes * size_t(y - a.top),
                  bytes, int32_t(t));
      RowToWindow(disp, y, a);
    }
    PresentRect(a.left, a.top, a.Width(), a.Height());
    ++g_last.steps;
    TransitionPoll();
    if (MustLeave()) return;
    int64_t inc = ElapsedSince(start) * 512 / duration;
    if (inc == 0) {
      if (RestUntil(start, duration / 512)) return;
      inc = 1;
    }
    t += inc;
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Mosaics and pause
//-----------------------------------------------------------------------------

// Covers dst with b x b blocks laid from the bottom-left corner (cut at the
// top and right edges), each the colour of its bottom-left pixel in src.
static void FillBlocks(const DibSurface& src, DibSurface* dst, int32_t b) {
  const int32_t W = std::min(ScreenW(), dst->width), H = std::min(ScreenH(), dst->height);
  for (int32_t bottom = H - 1; bottom >= 0; bottom -= b) {
    const int32_t top = std::max(0, bottom - b + 1);
    const uint8_t* srow = RowPointer(src, bottom);
    for (int32_t left = 0; left < W; left += b) {
      const int32_t right = std::min(W, left + b);
      const uint8_t* c = srow + size_t(left) * 3;
      for (int32_t y = top; y <= bottom; ++y) {
        uint8_t* d = RowPointer(*dst, y) + size_t(left) * 3;
        for (int32_t x = left; x < right; ++x, d += 3) {
          d[0] = c[0];
          d[1] = c[1];
          d[2] = c[2];
        }
      }
    }
  }
}

static const Area WholeScreen() { return {0, 0, ScreenW() - 1, ScreenH() - 1}; }

// 16: the old picture breaks into ever larger blocks (and stays so); 17: the
// new picture appears from large blocks to small ones.
static void Mosaic(bool out, int32_t duration) {
  static const int32_t kSizes[] = {5, 10, 20, 40, 80, 160};
  const bool small = ScreenW() < 640;
  const int32_t count = small ? 5 : 6;
  const int64_t step = small ? 2 * int64_t(duration / 10) : duration / 10;
  DibSurface& disp = DisplayBuffer().surface;
  if (out) {
    EnsureWork();
    CopySurfaceRect(&g_work.surface, 0, 0, ScreenW(), ScreenH(), disp, 0, 0);
  }
  const DibSurface& src = out ? g_work.surface : SceneBuffer().surface;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t start = NowMs();
    FillBlocks(src, &disp, out ? kSizes[i] : kSizes[count - 1 - i]);
    PaintDisplayArea(WholeScreen());
    if (FinishStep(start, step)) return;
  }
}

// 90: ten rounds of duration / 10 with the old picture kept on the window.
static void Pause(int32_t duration) {
  for (int32_t i = 0; i < 10; ++i) {
    const uint32_t start = NowMs();
    for (int32_t k = 0; k < ScreenH() && PumpMessage(false); ++k)
      if (MustLeave()) return;
    PaintDisplayArea(WholeScreen());
    ++g_last.steps;
    if (RestUntil(start, duration / 10)) return;
  }
}

//-----------------------------------------------------------------------------
// [SECTION] External effects
//-----------------------------------------------------------------------------

static void EffectPresent(int32_t x, int32_t y, int32_t w, int32_t h) { PresentRect(x, y, w, h); }
static uint32_t EffectNow() { return NowMs(); }
// The library's wait: ms milliseconds, handling window messages meanwhile.
static void EffectIdle(int32_t ms) {
  const uint32_t start = NowMs();
  for (;;) {
    PumpMessage(false);
    const uint32_t now = NowMs();
    if (now < start || int64_t(now - start) >= ms || Interp().closing) return;
    IdleRound(IdleKind::Other, int32_t(ms - int64_t(now - start)));
  }
}

static KelvEffectPicture PictureOf(DibSurface& s) { return {s.width, s.height, s.stride, s.bits.data()}; }

static void CommonEnd(const Area& a, bool pause) {
  CopySurfaceRect(&DisplayBuffer().surface, a.left, a.top, a.Width(), a.Height(), SceneBuffer().surface, a.left,
                  a.top);
  PaintDisplayArea(a);
  if (pause) PostTransitionWait();
}

// 99: the library's Effect function draws the change itself. A library that
// is there but has no Effect (or cannot be loaded) is an error; one that is
// missing gives a cross-fade of the same duration, so that a game whose
// effect library was not ported still plays.
static void RunExternalEffect(const std::string& spec, int32_t duration, const Area& a) {
  const TransitionSettings& ts = Transitions();
  if (ts.speed == 1) duration /= 2;
  if (Hurrying() && !ts.cut) duration /= 8;
  const size_t slash = spec.find('/');
  const std::string library = spec.substr(0, slash);
  const std::string param = slash == std::string::npos ? "" : spec.substr(slash + 1);
  EmptyDirtyRect();
  auto fn = reinterpret_cast<KelvEffectFn>(GetLibraryFunction(library, "Effect"));
  if (!fn && ResolveLibraryPath(library)) ReportScriptError("错误", "指定的DLL不正确");
  g_last.type = 99;
  g_last.duration = duration;
  if (fn) {
    FrontBuffer& f = Front();
    KelvEffectWindow window{{f.width, f.height, f.stride, f.pixels.data()}, EffectPresent, EffectNow, EffectIdle};
    KelvEffectPicture old_pic = PictureOf(DisplayBuffer().surface), new_pic = PictureOf(SceneBuffer().surface);
    fn(&window, &old_pic, &new_pic, old_pic.bits, new_pic.bits, a.left, a.top, a.right, a.bottom, param.c_str(),
       duration);
  } else {
    static bool warned = false;
    if (!warned)
      std::fprintf(stderr, "kelv: transition library %s is missing: using a cross-fade\n",
                   GbkToUtf8(library).c_str());
    warned = true;
    Interp().left_click = false;
    if (duration > 0) CrossFade(a, duration);
    if (!ClickTrapArmed()) Interp().left_click = false;
  }
  CommonEnd(a, true);
  EmptyDirtyRect();
}

//-----------------------------------------------------------------------------
// [SECTION] RunTransition and print
//-----------------------------------------------------------------------------

static bool WholeScreenType(int32_t type) {
  return (type >= 11 && type <= 14) || type == 16 || type == 17 || type == 90;
}

static bool KnownType(int32_t type) { return (type >= 1 && type <= 18) || type == 90; }

// The area limited to the screen; empty (right < left) when nothing is left.
static Area ClampArea(const ScreenArea* area) {
  if (!area) return WholeScreen();
  Area a{std::max(area->left, 0), std::max(area->top, 0), std::min(area->right, ScreenW() - 1),
         std::min(area->bottom, ScreenH() - 1)};
  return a;
}

// The area handed to an effect library: each side within 0 … W - 1 or
// 0 … H - 1.
static Area ExternalArea(const ScreenArea* area) {
  if (!area) return WholeScreen();
  const int32_t w = ScreenW() - 1, h = ScreenH() - 1;
  return {std::clamp(area->left, 0, w), std::clamp(area->top, 0, h), std::clamp(area->right, 0, w),
          std::clamp(area->bottom, 0, h)};
}

static void RunEffect(int32_t type, int32_t duration, const std::string& image, const Area& a) {
  switch (type) {
    case 2: case 3: Blinds(a, true, type == 2, duration); break;
    case 4: case 5: Blinds(a, false, type == 4, duration); break;
    case 6: case 7: Curtain(a, true, type == 6, duration); break;
    case 8: case 9: Curtain(a, false, type == 8, duration); break;
    case 10: CrossFade(a, duration); break;
    case 11: case 12: ScrollHorizontal(type == 11, duration); break;
    case 13: case 14: ScrollVertical(type == 13, duration); break;
    case 15: MaskWipeHard(a, duration, image); break;
    case 16: Mosaic(true, duration); break;
    case 17: Mosaic(false, duration); break;
    case 18: MaskWipeSoft(a, duration, image); break;
    case 90: Pause(duration); break;
    default: break;   // 1: nothing but the common end
  }
}

void RunTransition(const std::string& image, int32_t type, int32_t duration, const ScreenArea* area) {
  TransitionSettings& ts = Transitions();
  const uint32_t started = NowMs();
  const bool hurry = Hurrying();
  g_last = TransitionRecord{g_last.count, type, duration};
  if (type == 99) {
    if (ts.speed != 2 && !(ts.cut && hurry)) {
      ++g_last.count;
      RunExternalEffect(image, duration, ExternalArea(area));
      g_last.ms = NowMs() - started;
      return;
    }
    type = 1;   // instant, not an unknown type
  }
  if (type == -1) ReportScriptError("错误", "使用了未定义的特效");
  if (type == 0) return;
  EmptyDirtyRect();
  if (ts.speed == 1) duration /= 2;
  if (ts.speed == 2) type = 1;
  if (ts.speed != 2 && (type == 15 || type == 18) && image.empty())
    ReportScriptError("错误", "特效的第三参数图像指定不存在。");
  if (ts.skippable && hurry) {
    if (ts.cut) type = 1;
    else duration /= 8;
  }
  // Both step their opacity by the time a frame took over the duration.
  if ((type == 10 || type == 18) && duration <= 0) type = 1;
  const Area a = WholeScreenType(type) ? WholeScreen() : ClampArea(area);
  ++g_last.count;
  g_last.type = type;
  g_last.duration = duration;
  if (a.Width() < 1 || a.Height() < 1) return;
  if (!KnownType(type)) ReportScriptError("错误", "是不正确的特效编号。请检查EFFECT命令。");
  Interp().left_click = false;
  RunEffect(type, duration, image, a);
  if (!ClickTrapArmed()) Interp().left_click = false;
  if (type == 16 || type == 90) {
    // The old picture stays (mosaicked) until the next transition.
    PostTransitionWait();
    InvalidateScreen();
  } else {
    CommonEnd(a, type != 1);
  }
  g_last.ms = NowMs() - started;
}

void PrintScene(int32_t type, int32_t duration, const std::string& image) {
  CompositionSettings& c = Composition();
  c.print_running = true;
  const ScreenArea area = DirtyRect();
  ComposeScene(&area);
  RunTransition(image, type, duration, &area);
  c.print_running = false;
}

void PrintEffectEntry(int32_t n) {
  if (n == 0) return;
  const EffectDefinition e = EffectEntry(n);
  PrintScene(e.type, e.duration, e.image);
}

void ReadAndPrint() {
  const int32_t first = ReadNumber();
  if (!NextIsComma()) {
    PrintEffectEntry(first);
    return;
  }
  ExpectComma();
  const int32_t duration = ReadNumber();
  std::string image;
  if (NextIsComma()) {
    ExpectComma();
    image = ReadString();
  }
  PrintScene(first, duration, image);
}

//-----------------------------------------------------------------------------
// [SECTION] Dump and hooks
//-----------------------------------------------------------------------------

// "transitions": the settings, the defined entries 2…255 and the last run.
static void DumpTransitions(JsonWriter& w) {
  const TransitionSettings& ts = Transitions();
  w.BeginObject();
  w.Key("speed");
  w.Int(ts.speed);
  w.Key("skippable");
  w.Bool(ts.skippable);
  w.Key("cut");
  w.Bool(ts.cut);
  w.Key("blank");
  w.Int(ts.blank_ms);
  auto entry = [&](const EffectDefinition& e) {
    w.BeginArray();
    w.Int(e.type);
    w.Int(e.duration);
    w.String(GbkToUtf8(e.image));
    w.EndArray();
  };
  w.Key("window_effect");
  entry(ts.window_effect);
  w.Key("effects");
  w.BeginObject();
  for (int32_t n = 2; n < kEffectSlots; ++n) {
    if (g_effects[n].type == -1) continue;
    w.Key(std::to_string(n));
    entry(g_effects[n]);
  }
  w.EndObject();
  w.Key("last");
  w.BeginObject();
  w.Key("count");
  w.Int(g_last.count);
  w.Key("type");
  w.Int(g_last.type);
  w.Key("duration");
  w.Int(g_last.duration);
  w.Key("steps");
  w.Int(g_last.steps);
  w.Key("ms");
  w.Int(g_last.ms);
  w.Key("skipped");
  w.Bool(g_last.skipped);
  w.EndObject();
  w.EndObject();
}

static void InstantTransition(int32_t type, const ScreenArea* area) { RunTransition("", type, 0, area); }

namespace {
struct TransitionRegistrar {
  TransitionRegistrar() {
    Layers().transition = InstantTransition;
    RegisterDumpSection("transitions", DumpTransitions);
    RegisterLifecycleStep(LifecycleStep::PassClearPictures, ResetEffectTable);
    RegisterLifecycleStep(LifecycleStep::GameModes, ResetEffectSpeed);
  }
};
}  // namespace
static const TransitionRegistrar kTransitionRegistrar;
