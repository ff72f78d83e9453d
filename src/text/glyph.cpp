// The glyph pipeline: face lookup (fontconfig behind an alias table for the
// faces games name), FreeType rasterisation at 3x white on black, the 3 x 3
// filter, the bounded coverage cache, the blend with shadows, and the drawing
// variants of the text window, ruby, grid strings, text pictures and text
// sprites.
//
// Index
//   [SECTION] Font settings
//   [SECTION] Face lookup
//   [SECTION] Rasterising
//   [SECTION] Coverage cache
//   [SECTION] Blending
//   [SECTION] Window glyphs and ruby
//   [SECTION] Grid strings
//   [SECTION] Text pictures
//   [SECTION] Text sprites and the font test picture
#include "text/glyph.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>

#include "graphics/compositor.h"
#include "graphics/image_loader.h"
#include "lifecycle/engine.h"
#include "platform/encoding.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "text/font_match.h"
#include "text/text_window.h"

//-----------------------------------------------------------------------------
// [SECTION] Font settings
//-----------------------------------------------------------------------------

static FontSettings g_fonts;

FontSettings& Fonts() { return g_fonts; }

void ResetFontSettings() {
  g_fonts = FontSettings();
  g_fonts.default_face = Utf8ToGbk("微软雅黑");
  g_fonts.next_page_face = g_fonts.default_face;
}

namespace {
struct FontSettingsInit {
  FontSettingsInit() { ResetFontSettings(); }
};
}  // namespace
static const FontSettingsInit kFontSettingsInit;

//-----------------------------------------------------------------------------
// [SECTION] Face lookup
//-----------------------------------------------------------------------------

namespace {
// One font file opened with FreeType, with the metrics the cell mapping needs.
struct FaceFile {
  ~FaceFile() {
    if (face) FT_Done_Face(face);
  }
  FT_Face face = nullptr;
  bool    bold_style = false;    // the file itself is a bold face
  int32_t ascent = 0, descent = 0;   // font units: the cell height of the original platform
  int32_t full_advance = 0;      // font units: advance of a full-width ideograph
  int32_t upem = 1000;
};

// A face name resolved once: the file to draw with.
struct FaceChoice {
  FaceFile* file = nullptr;
  bool      synth_bold = false;  // bold asked for, the file is regular
};

FT_Library g_ft = nullptr;
std::map<std::string, std::unique_ptr<FaceFile>> g_files;  // "path#index"; null: cannot be opened
std::map<std::pair<std::string, int>, FaceChoice> g_choices;   // (face, bold | mono << 1)
}  // namespace

static FT_Library Ft() {
  if (!g_ft && FT_Init_FreeType(&g_ft) != 0) g_ft = nullptr;
  return g_ft;
}

static FaceFile* OpenFaceFile(const std::string& path, int index) {
  const std::string key = path + "#" + std::to_string(index);
  auto it = g_files.find(key);
  if (it != g_files.end()) return it->second.get();
  std::unique_ptr<FaceFile> owned;
  FaceFile* f = nullptr;
  FT_Face face = nullptr;
  if (Ft() && FT_New_Face(Ft(), path.c_str(), index, &face) == 0 && FT_IS_SCALABLE(face)) {
    owned = std::make_unique<FaceFile>();
    f = owned.get();
    f->face = face;
    f->upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    f->bold_style = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
      f->ascent = os2->usWinAscent;
      f->descent = os2->usWinDescent;
    } else {
      f->ascent = face->ascender;
      f->descent = -face->descender;
    }
    if (f->ascent + f->descent <= 0) {
      f->ascent = f->upem * 88 / 100;
      f->descent = f->upem - f->ascent;
    }
    FT_Fixed adv = 0;
    const FT_UInt gi = FT_Get_Char_Index(face, 0x4E00);
    f->full_advance = (gi && FT_Get_Advance(face, gi, FT_LOAD_NO_SCALE, &adv) == 0 && adv > 0)
                          ? int32_t(adv) : f->upem;
  } else if (face) {
    FT_Done_Face(face);
  }
  g_files[key] = std::move(owned);
  return f;
}

static FaceChoice OpenChoice(const std::string& path, int32_t index, bool synthetic_bold) {
  FaceChoice c;
  if (!path.empty()) c.file = OpenFaceFile(path, index);
  c.synth_bold = c.file && synthetic_bold;
  return c;
}

// The file for a face name (GBK, without "@") through the font lookup of the
// engine (installed family, alias table, default CJK face). mono: the
// fixed-pitch sibling of the chosen family first when one is installed
// ("WenQuanYi Micro Hei Mono"), for drawings whose one-byte characters must
// keep to their cells.
static FaceChoice ChooseFace(const std::string& face_gbk, bool bold, bool mono = false) {
  const auto key = std::make_pair(face_gbk, int(bold) | int(mono) << 1);
  auto it = g_choices.find(key);
  if (it != g_choices.end()) return it->second;
  FaceChoice c;
  if (mono) {
    const std::string sibling = ResolvedFamilyName(face_gbk) + " Mono";
    const std::string sibling_gbk = Utf8ToGbk(sibling);
    if (ResolvedFamilyName(sibling_gbk) == sibling) {
      int32_t index = 0;
      bool synth = false;
      const std::string path = MatchFontFile(sibling_gbk, bold, &index, &synth);
      c = OpenChoice(path, index, synth);
    }
  }
  if (!c.file) {
    int32_t index = 0;
    bool synth = false;
    const std::string path = MatchFontFile(face_gbk, bold, &index, &synth);
    c = OpenChoice(path, index, synth);
  }
  g_choices[key] = c;
  return c;
}

static std::string FaceWithoutAt(std::string_view face_gbk, bool* vertical) {
  if (!face_gbk.empty() && face_gbk[0] == '@') {
    *vertical = true;
    face_gbk.remove_prefix(1);
  }
  return std::string(face_gbk);
}

std::string FontFileForFace(std::string_view face_gbk, bool bold) {
  bool vertical = false;
  return MatchFontFile(FaceWithoutAt(face_gbk, &vertical), bold);
}

// The face to draw a character with that the chosen one lacks.
static FaceFile* FallbackFace(uint32_t cp) {
  int32_t index = 0;
  const std::string path = MatchFallbackFontFile(cp, false, &index);
  return path.empty() ? nullptr : OpenFaceFile(path, index);
}

//-----------------------------------------------------------------------------
// [SECTION] Rasterising
//-----------------------------------------------------------------------------

// Vertical presentation forms used in vertical writing.
static uint32_t VerticalForm(uint32_t cp) {
  static const std::pair<uint32_t, uint32_t> kForms[] = {
      {0x3001, 0xFE11}, {0x3002, 0xFE12}, {0xFF0C, 0xFE10}, {0xFF1A, 0xFE13}, {0xFF1B, 0xFE14},
      {0xFF01, 0xFE15}, {0xFF1F, 0xFE16}, {0x3016, 0xFE17}, {0x3017, 0xFE18}, {0x2026, 0xFE19},
      {0x2025, 0xFE30}, {0x2014, 0xFE31}, {0x2013, 0xFE32}, {0xFF3F, 0xFE33}, {0xFF08, 0xFE35},
      {0xFF09, 0xFE36}, {0xFF5B, 0xFE37}, {0xFF5D, 0xFE38}, {0x3014, 0xFE39}, {0x3015, 0xFE3A},
      {0x3010, 0xFE3B}, {0x3011, 0xFE3C}, {0x300A, 0xFE3D}, {0x300B, 0xFE3E}, {0x3008, 0xFE3F},
      {0x3009, 0xFE40}, {0x300C, 0xFE41}, {0x300D, 0xFE42}, {0x300E, 0xFE43}, {0x300F, 0xFE44},
      {0xFF3B, 0xFE47}, {0xFF3D, 0xFE48},
  };
  for (const auto& [h, v] : kForms)
    if (h == cp) return v;
  return 0;
}

// Characters lying on their side in a vertical line: everything outside the
// CJK ranges, and the long marks and dashes that have no vertical form.
static bool RotatedInVertical(uint32_t cp) {
  if (cp == 0x30FC || cp == 0xFF5E || cp == 0x301C || cp == 0xFF0D || cp == 0x2015) return true;
  return cp < 0x2E80;
}

namespace {
// A scratch picture of one byte per pixel (the blue channel of the white-on-
// black drawing), rows top-down.
struct Scratch {
  std::vector<uint8_t> px;
  int32_t w = 0, h = 0;
  void Reset(int32_t nw, int32_t nh) {
    w = nw;
    h = nh;
    // Grows only; the used part is cleared.
    if (px.size() < size_t(w) * size_t(h)) px.resize(size_t(w) * size_t(h));
    std::fill(px.begin(), px.begin() + ptrdiff_t(size_t(w) * size_t(h)), 0);
  }
};
}  // namespace

// Renders one glyph of a face into a w x h byte picture at pen x; the em is
// mapped so that the face's cell height (win ascent + descent) is h and a
// full-width advance is fw. Returns the advance in pixels.
static int32_t RenderInto(FaceFile* f, uint32_t cp, int32_t w, int32_t h, int32_t fw, int32_t pen_x,
                          bool synth_bold, bool twice, uint8_t* out, bool* missing) {
  FT_Face face = f->face;
  FaceFile* use = f;
  FT_UInt gi = FT_Get_Char_Index(face, cp);
  if (gi == 0 && cp != ' ') {
    FaceFile* fb = FallbackFace(cp);
    if (fb && fb != f) {
      const FT_UInt g2 = FT_Get_Char_Index(fb->face, cp);
      if (g2) {
        use = fb;
        face = fb->face;
        gi = g2;
      }
    }
    if (gi == 0 && missing) *missing = true;
  }
  const int64_t cell_units = use->ascent + use->descent;
  const FT_F26Dot6 size_y = FT_F26Dot6(int64_t(h) * use->upem * 64 / cell_units);
  const FT_F26Dot6 size_x = FT_F26Dot6(int64_t(fw) * use->upem * 64 / std::max(1, use->full_advance));
  if (size_x <= 0 || size_y <= 0) return 0;
  FT_Set_Char_Size(face, size_x, size_y, 72, 72);
  if (FT_Load_Glyph(face, gi, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return 0;
  FT_GlyphSlot slot = face->glyph;
  if (synth_bold && slot->format == FT_GLYPH_FORMAT_OUTLINE)
    FT_Outline_Embolden(&slot->outline, std::max<FT_Pos>(64, FT_Pos(size_y / 24)));
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return 0;
  const int32_t baseline = int32_t((int64_t(use->ascent) * h + cell_units / 2) / cell_units);
  const FT_Bitmap& bm = slot->bitmap;
  for (int pass = 0; pass < (twice ? 2 : 1); ++pass) {
    const int32_t ox = pen_x + slot->bitmap_left + pass, oy = baseline - slot->bitmap_top;
    for (int32_t r = 0; r < int32_t(bm.rows); ++r) {
      const int32_t y = oy + r;
      if (y < 0 || y >= h) continue;
      const uint8_t* src = bm.buffer + ptrdiff_t(r) * bm.pitch;
      uint8_t* dst = out + size_t(y) * size_t(w);
      for (int32_t c = 0; c < int32_t(bm.width); ++c) {
        const int32_t x = ox + c;
        if (x >= 0 && x < w && src[c] > dst[x]) dst[x] = src[c];
      }
    }
  }
  return int32_t((slot->advance.x + 32) >> 6);
}

// The code points a pair stands for: a GBK character, or one or two
// one-byte characters (ASCII pairs are drawn two letters per cell).
static int32_t PairCodePoints(uint8_t lead, uint8_t trail, uint32_t cps[2]) {
  if (lead >= 0x81) {
    cps[0] = trail ? GbkCharToUnicode(lead, trail) : 0xFFFD;
    return 1;
  }
  cps[0] = lead;
  if (trail > 0x20 && trail < 0x7F) {
    cps[1] = trail;
    return 2;
  }
  return 1;
}

// Draws the pair white on black into a scratch of (scale W) x (scale H).
static void RasteriseGlyph(const GlyphStyle& st, uint8_t lead, uint8_t trail, int32_t scale, Scratch* s) {
  const int32_t W = st.w * scale, H = st.h * scale;
  s->Reset(W, H);
  bool vertical = st.vertical;
  const FaceChoice c = ChooseFace(FaceWithoutAt(st.face, &vertical), st.bold && !st.thin, st.thin);
  if (!c.file || W <= 0 || H <= 0) return;
  // Bold is drawn twice one scratch pixel apart (a third of a final pixel).
  const bool twice = st.bold && !st.direct;
  uint32_t cps[2] = {0, 0};
  const int32_t n = PairCodePoints(lead, trail, cps);
  bool missing = false;
  if (vertical && n == 1 && RotatedInVertical(cps[0]) && !VerticalForm(cps[0])) {
    // On its side: drawn along a line of H with a height of W, turned clockwise.
    std::vector<uint8_t> tmp(size_t(W) * size_t(H), 0);
    RenderInto(c.file, cps[0], H, W, H, 0, c.synth_bold, twice, tmp.data(), &missing);
    for (int32_t y = 0; y < W; ++y)
      for (int32_t x = 0; x < H; ++x) s->px[size_t(x) * size_t(W) + size_t(W - 1 - y)] = tmp[size_t(y) * size_t(H) + size_t(x)];
    return;
  }
  if (vertical && n == 1) {
    const uint32_t v = VerticalForm(cps[0]);
    if (v && FT_Get_Char_Index(c.file->face, v)) cps[0] = v;
  }
  int32_t pen = 0;
  for (int32_t k = 0; k < n; ++k)
    pen += RenderInto(c.file, cps[k], W, H, W, pen, c.synth_bold, twice, s->px.data(), &missing);
}

void FilterCoverage(const uint8_t* scratch, int32_t w, int32_t h, uint8_t* out) {
  const size_t sw = size_t(w) * 3;
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* r0 = scratch + size_t(3 * r) * sw;
    const uint8_t* r1 = r0 + sw;
    const uint8_t* r2 = r1 + sw;
    uint8_t* o = out + size_t(r) * size_t(w);
    for (int32_t c = 0; c < w; ++c) {
      const size_t x = size_t(3 * c);
      const uint32_t sum = r0[x] + 2u * r0[x + 1] + r0[x + 2] +
                           2u * r1[x] + 4u * r1[x + 1] + 2u * r1[x + 2] +
                           r2[x] + 2u * r2[x + 1] + r2[x + 2];
      o[c] = uint8_t(sum >> 4);
    }
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Coverage cache
//-----------------------------------------------------------------------------

namespace {
struct CacheKey {
  std::string face;   // without "@"
  int32_t  w, h;
  uint8_t  flags;     // bold, vertical, direct, thin
  uint16_t pair;
  bool operator==(const CacheKey& o) const {
    return w == o.w && h == o.h && flags == o.flags && pair == o.pair && face == o.face;
  }
};
struct CacheKeyHash {
  size_t operator()(const CacheKey& k) const {
    size_t h = std::hash<std::string>()(k.face);
    h ^= (size_t(k.w) * 0x9E3779B1u) ^ (size_t(k.h) << 20) ^ (size_t(k.flags) << 40) ^ (size_t(k.pair) << 44);
    return h;
  }
};
struct CacheEntry {
  CacheKey key;
  std::vector<uint8_t> coverage;
};
struct GlyphCache {
  std::list<CacheEntry> lru;   // front = most recent
  std::unordered_map<CacheKey, std::list<CacheEntry>::iterator, CacheKeyHash> index;
  size_t   capacity = 4096;
  uint64_t hits = 0, misses = 0;
};
GlyphCache g_cache;
Scratch    g_scratch;
}  // namespace

GlyphCacheStats GlyphCacheInfo() {
  return {g_cache.hits, g_cache.misses, g_cache.lru.size(), g_cache.capacity};
}

void ClearGlyphCache(size_t capacity) {
  g_cache.lru.clear();
  g_cache.index.clear();
  g_cache.hits = g_cache.misses = 0;
  if (capacity) g_cache.capacity = capacity;
}

const uint8_t* GlyphCoverage(const GlyphStyle& style, uint8_t lead, uint8_t trail) {
  GlyphStyle st = style;
  st.w = std::clamp(st.w, 0, 1024);
  st.h = std::clamp(st.h, 0, 1024);
  if (!st.face.empty() && st.face[0] == '@') {
    st.vertical = true;
    st.face.erase(0, 1);
  }
  CacheKey key{st.face, st.w, st.h,
               uint8_t((st.bold ? 1 : 0) | (st.vertical ? 2 : 0) | (st.direct ? 4 : 0) | (st.thin ? 8 : 0)),
               uint16_t(lead << 8 | trail)};
  auto it = g_cache.index.find(key);
  if (it != g_cache.index.end()) {
    ++g_cache.hits;
    g_cache.lru.splice(g_cache.lru.begin(), g_cache.lru, it->second);
    return it->second->coverage.data();
  }
  ++g_cache.misses;
  while (!g_cache.lru.empty() && g_cache.lru.size() >= g_cache.capacity) {
    g_cache.index.erase(g_cache.lru.back().key);
    g_cache.lru.pop_back();
  }
  CacheEntry e{key, std::vector<uint8_t>(size_t(st.w) * size_t(st.h) + 1, 0)};
  if (st.w > 0 && st.h > 0) {
    if (st.direct) {
      RasteriseGlyph(st, lead, trail, 1, &g_scratch);
      std::memcpy(e.coverage.data(), g_scratch.px.data(), size_t(st.w) * size_t(st.h));
    } else {
      RasteriseGlyph(st, lead, trail, 3, &g_scratch);
      FilterCoverage(g_scratch.px.data(), st.w, st.h, e.coverage.data());
    }
  }
  g_cache.lru.push_front(std::move(e));
  g_cache.index[key] = g_cache.lru.begin();
  return g_cache.lru.front().coverage.data();
}

//-----------------------------------------------------------------------------
// [SECTION] Blending
//-----------------------------------------------------------------------------

// The drawable area of a target: the picture intersected with the clip.
static ClipRect TargetArea(const GlyphTarget& t) {
  ClipRect a{0, 0, t.picture->width - 1, t.picture->height - 1};
  if (t.clip.right >= t.clip.left) {
    a.left = std::max(a.left, t.clip.left);
    a.top = std::max(a.top, t.clip.top);
    a.right = std::min(a.right, t.clip.right);
    a.bottom = std::min(a.bottom, t.clip.bottom);
  }
  return a;
}

static inline uint8_t* PixelAt(DibSurface& s, int32_t x, int32_t y) {
  return RowPointer(s, y) + size_t(x) * 3;
}

// One row of a glyph's blend over n pixels (already clipped): p the
// picture, q and m the text layer's colour and coverage (null: no layer).
// Returns the coverage of the last pixel when its shadow falls on the next.
KELV_PLAIN_PIXEL_LOOP static uint32_t BlendRow(uint8_t* p, uint8_t* q, uint8_t* m, const uint8_t* cv, int64_t n,
                                             uint8_t kb, uint8_t kg, uint8_t kr, ShadowMode shadow) {
  const bool right = shadow == ShadowMode::RightNeighbour || shadow == ShadowMode::Quarter;
  const uint8_t* tb = BlendTable;
  // The darkening of a pixel by its left neighbour is applied as the pixel
  // is read, before its own blend: the same values as darkening the
  // neighbour after each blend, without storing and reloading it.
  uint32_t prev = 0;   // coverage of the pixel to the left (0: none, or no shadow)
  for (int64_t c = 0; c < n; ++c, p += 3) {
    const uint32_t v = cv[c];
    if (v | prev) {
      uint32_t b0 = p[0], b1 = p[1], b2 = p[2];
      if (prev) {
        if (shadow == ShadowMode::RightNeighbour) {
          const uint8_t* dark = tb + (size_t(255 - prev) << 8);
          b0 = dark[b0];
          b1 = dark[b1];
          b2 = dark[b2];
        } else if (prev > 64) {
          b0 >>= 2;
          b1 >>= 2;
          b2 >>= 2;
        }
      }
      if (v) {
        const uint8_t* keep = tb + (size_t(255 - v) << 8);
        const uint8_t* ink = tb + (size_t(v) << 8);
        b0 = std::min(255u, uint32_t(keep[b0]) + ink[kb]);
        b1 = std::min(255u, uint32_t(keep[b1]) + ink[kg]);
        b2 = std::min(255u, uint32_t(keep[b2]) + ink[kr]);
      }
      p[0] = uint8_t(b0);
      p[1] = uint8_t(b1);
      p[2] = uint8_t(b2);
    }
    prev = right ? v : 0;
    if (q) {
      const uint8_t* ink = tb + (size_t(v) << 8);
      q[0] = ink[kb];
      q[1] = ink[kg];
      q[2] = ink[kr];
      q += 3;
      *m++ = uint8_t(v);
    }
  }
  return prev;
}

void BlendCoverage(const GlyphTarget& t, const uint8_t* cov, int32_t w, int32_t h, int32_t x, int32_t y,
                   uint32_t colour, ShadowMode shadow, int32_t dx, int32_t dy) {
  if (!t.picture || t.picture->bit_count != 24 || t.picture->bits.empty()) return;
  const ClipRect a = TargetArea(t);
  if (a.right < a.left || a.bottom < a.top) return;
  DibSurface& pic = *t.picture;
  const uint8_t kb = uint8_t(colour), kg = uint8_t(colour >> 8), kr = uint8_t(colour >> 16);
  const bool layer = t.layer_colour && t.layer_coverage && t.layer_colour->width == pic.width &&
                     t.layer_colour->height == pic.height && t.layer_colour->bit_count == 24;
  auto inside = [&](int64_t px, int64_t py) {
    return px >= a.left && px <= a.right && py >= a.top && py <= a.bottom;
  };
  if (shadow == ShadowMode::Offset) {
    // The shadow first, so that where glyph and shadow meet the glyph wins.
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c < w; ++c) {
        const uint8_t v = cov[size_t(r) * size_t(w) + size_t(c)];
        const int64_t px = int64_t(x) + c + dx, py = int64_t(y) + r + dy;
        if (!v || !inside(px, py)) continue;
        uint8_t* p = PixelAt(pic, int32_t(px), int32_t(py));
        for (int k = 0; k < 3; ++k) p[k] = Blend(p[k], 255u - v);
      }
  }
  // Columns of the glyph that fall inside the area, the same on every row.
  const int64_t c0 = std::max<int64_t>(0, int64_t(a.left) - x);
  const int64_t c1 = std::min<int64_t>(w, int64_t(a.right) - x + 1);   // exclusive
  if (c0 >= c1) return;
  const uint8_t* tb = BlendTable;
  if (layer && t.layer_ink) {
    // The glyph's clipped cell: a bound of what the layer gets.
    const int32_t l = int32_t(x + c0), r = int32_t(x + c1 - 1);
    const int32_t top = int32_t(std::max<int64_t>(y, a.top)), bottom = int32_t(std::min<int64_t>(int64_t(y) + h - 1, a.bottom));
    if (top <= bottom) {
      ClipRect& ink = *t.layer_ink;
      if (ink.right < ink.left) {
        ink = {l, top, r, bottom};
      } else {
        ink.left = std::min(ink.left, l);
        ink.top = std::min(ink.top, top);
        ink.right = std::max(ink.right, r);
        ink.bottom = std::max(ink.bottom, bottom);
      }
    }
  }
  for (int32_t r = 0; r < h; ++r) {
    const int64_t py = int64_t(y) + r;
    if (py < a.top || py > a.bottom) continue;
    const uint8_t* cv = cov + size_t(r) * size_t(w);
    uint8_t* p = RowPointer(pic, int32_t(py)) + size_t(x + c0) * 3;
    uint8_t* q = layer ? RowPointer(*t.layer_colour, int32_t(py)) + size_t(x + c0) * 3 : nullptr;
    uint8_t* m = layer ? t.layer_coverage + size_t(py) * size_t(pic.width) + size_t(x + c0) : nullptr;
    const uint32_t prev = BlendRow(p, q, m, cv + c0, c1 - c0, kb, kg, kr, shadow);
    p += size_t(c1 - c0) * 3;
    // The pixel after the last column, when the area goes on.
    if (prev && int64_t(x) + c1 <= a.right) {
      if (shadow == ShadowMode::RightNeighbour) {
        const uint8_t* dark = tb + (size_t(255 - prev) << 8);
        p[0] = dark[p[0]];
        p[1] = dark[p[1]];
        p[2] = dark[p[2]];
      } else if (prev > 64) {
        p[0] >>= 2;
        p[1] >>= 2;
        p[2] >>= 2;
      }
    }
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Window glyphs and ruby
//-----------------------------------------------------------------------------

namespace {
struct GlyphPen {
  GlyphStyle style;
  bool       shadow = false;
};
GlyphPen g_pen;
}  // namespace

void PrepareGlyphFont(const std::string& face_gbk, int32_t w, int32_t h, bool bold, bool shadow, bool vertical) {
  g_pen.style = GlyphStyle();
  g_pen.style.face = face_gbk;
  g_pen.style.w = w;
  g_pen.style.h = h;
  g_pen.style.bold = bold;
  g_pen.style.vertical = vertical;
  g_pen.shadow = shadow;
}

static GlyphTarget ScreenTarget() {
  TextLayerBuffers& layer = TextLayer();
  GlyphTarget t;
  t.picture = &DisplayBuffer().surface;
  t.layer_colour = &layer.colour.surface;
  t.layer_coverage = layer.coverage.data();
  t.layer_ink = &layer.ink;
  return t;
}

static ShadowMode WindowShadow(bool shadow) {
  if (!shadow) return ShadowMode::None;
  return Fonts().shade_on ? ShadowMode::Offset : ShadowMode::RightNeighbour;
}

void DrawGlyph(uint8_t lead, uint8_t trail, int32_t x, int32_t y, uint32_t colour) {
  const GlyphStyle& st = g_pen.style;
  if (st.w <= 0 || st.h <= 0) return;
  const uint8_t* cov = GlyphCoverage(st, lead, trail);
  BlendCoverage(ScreenTarget(), cov, st.w, st.h, x, y, colour, WindowShadow(g_pen.shadow), Fonts().shade_dx,
                Fonts().shade_dy);
}

// Next character of a ruby text: two bytes for a lead byte with a trail,
// else one (a lead byte before the end is dropped).
static int32_t RubyChar(std::string_view s, size_t i, uint8_t* lead, uint8_t* trail) {
  const uint8_t b = uint8_t(s[i]);
  if (b >= 0x81) {
    if (i + 1 >= s.size() || s[i + 1] == 0) return 0;
    *lead = b;
    *trail = uint8_t(s[i + 1]);
    return 2;
  }
  *lead = b;
  *trail = ' ';
  return 1;
}

void DrawRuby(std::string_view ruby, int32_t anchor_x, int32_t anchor_y, int32_t span, uint32_t colour,
              const RubyLayout& L) {
  if (L.ruby_w <= 0 || L.ruby_h <= 0 || ruby.empty()) return;
  GlyphStyle st;
  st.face = L.face.empty() ? L.page_face : L.face;
  st.w = L.ruby_w;
  st.h = L.ruby_h;
  st.bold = true;   // ruby is always drawn bold
  st.vertical = L.vertical;
  const int64_t b = int64_t(ruby.size());
  int64_t g = 0, indent = 0;
  if (!L.vertical) {
    g = 2 * int64_t(span) / (b + 1);
    if (g > L.ruby_w) indent = (g - L.ruby_w) / 2;
  } else {
    // Fewer than two bytes of ruby would divide by zero: one slot of the ruby height.
    g = b / 2 > 0 ? int64_t(span) / (b / 2) / 2 : L.ruby_h;
    if (g < L.ruby_h) g = L.ruby_h;
    if (g > L.ruby_h) indent = (g - L.ruby_h) / 2;
  }
  const GlyphTarget t = ScreenTarget();
  const ShadowMode sm = L.shadow ? ShadowMode::Quarter : ShadowMode::None;
  int64_t k = 0;
  for (size_t i = 0; i < ruby.size() && ruby[i];) {
    uint8_t lead = 0, trail = 0;
    const int32_t n = RubyChar(ruby, i, &lead, &trail);
    if (n == 0) break;
    i += size_t(n);
    int64_t cx, cy;
    if (!L.vertical) {
      cx = int64_t(anchor_x) + indent + k * g;
      cy = int64_t(anchor_y) - L.ruby_h;
    } else {
      cx = int64_t(anchor_x) + L.glyph_w;
      cy = int64_t(anchor_y) + indent + k * g;
    }
    ++k;
    if (cx < INT32_MIN / 2 || cx > INT32_MAX / 2 || cy < INT32_MIN / 2 || cy > INT32_MAX / 2) continue;
    BlendCoverage(t, GlyphCoverage(st, lead, trail), st.w, st.h, int32_t(cx), int32_t(cy), colour, sm);
    PresentDisplayRect(int32_t(cx), int32_t(cy), st.w + 1, st.h);
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Grid strings
//-----------------------------------------------------------------------------

// Coverage at 1x with the outline form of text type 2 drawn into a picture.
static void DrawDirect(const GlyphTarget& t, const GlyphStyle& base, uint8_t lead, uint8_t trail, int32_t x,
                       int32_t y, uint32_t colour, int32_t type) {
  GlyphStyle st = base;
  st.direct = true;
  const uint8_t* cov = GlyphCoverage(st, lead, trail);
  if (type == 2) {
    static const int32_t kOutline[4][2] = {{1, 0}, {0, 1}, {2, 1}, {1, 2}};
    for (const auto& o : kOutline) BlendCoverage(t, cov, st.w, st.h, x + o[0], y + o[1], 0, ShadowMode::None);
    BlendCoverage(t, cov, st.w, st.h, x + 1, y + 1, colour, ShadowMode::None);
  } else {
    BlendCoverage(t, cov, st.w, st.h, x, y, colour, ShadowMode::None);
  }
}

// The characters after index i as the grid string draws them, for the
// keep-together count: pairs, without the blanks it skips, at most 128.
static std::string GridLookahead(std::string_view text, size_t i) {
  std::string L;
  for (int32_t chars = 0; i < text.size() && text[i] && chars < 128;) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || text[i + 1] == 0) break;
    L.append(text.substr(i, 2));
    i += 2;
    ++chars;
  }
  return L;
}

int32_t DrawTextAt(int32_t* line, int32_t* column, std::string_view text, uint32_t colour) {
  const TextWindow& w = Window();
  const bool grid = *line >= 0 && *column >= 0;
  int64_t x = *column >= 0 ? int64_t(w.text_left) + int64_t(*column) * w.advance_x : -int64_t(*column);
  int64_t y = *line >= 0 ? int64_t(w.text_top) + int64_t(*line) * w.advance_y : -int64_t(*line);
  GlyphStyle st;
  st.face = w.page_face.empty() ? Fonts().next_page_face : w.page_face;
  st.w = w.glyph_w;
  st.h = w.glyph_h;
  st.bold = w.bold;
  const int32_t type = Fonts().text_type;
  const GlyphTarget t = ScreenTarget();
  int32_t drawn = 0;
  for (size_t i = 0; i < text.size() && text[i];) {
    const uint8_t b = uint8_t(text[i]);
    if (b == ' ' || b == '\t') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || text[i + 1] == 0) break;
    const uint8_t trail = uint8_t(text[i + 1]);
    i += 2;
    if (x > INT32_MIN / 2 && x < INT32_MAX / 2 && y > INT32_MIN / 2 && y < INT32_MAX / 2) {
      if (type == 1 || type == 2) {
        ScreenArea area{int32_t(x), int32_t(x + st.w + 2), int32_t(y), int32_t(y + st.h + 2)};
        ComposeScene(&area);
        CopyImageRect(&DisplayBuffer(), area.left, area.top, st.w + 3, st.h + 3, SceneBuffer(), area.left, area.top);
        DrawDirect(t, st, b, trail, int32_t(x), int32_t(y), colour, type);
      } else {
        BlendCoverage(t, GlyphCoverage(st, b, trail), st.w, st.h, int32_t(x), int32_t(y), colour,
                      WindowShadow(w.shadow), Fonts().shade_dx, Fonts().shade_dy);
      }
      PresentDisplayRect(int32_t(x), int32_t(y), st.w + 2, st.h + 2);
    }
    if (drawn < std::max(w.columns, 0) || !grid) ++drawn;
    if (grid) {
      ++*column;
      x += w.advance_x;
      const int32_t n = KeepTogetherCount(GridLookahead(text, i));
      if (int64_t(*column) + n >= w.columns) {
        *column = 0;
        ++*line;
        x = w.text_left;
        y += w.advance_y;
      }
    } else {
      x += w.advance_x;
    }
  }
  return drawn;   // pixel references stay as they were given
}

//-----------------------------------------------------------------------------
// [SECTION] Text pictures
//-----------------------------------------------------------------------------

namespace {
// One character placed in a picture.
struct Placed {
  int32_t x, y;
  uint8_t lead, trail;
  bool    ruby = false;
};
}  // namespace

// The pairs of a one-line string picture and where they go.
static std::vector<Placed> LayOutLine(std::string_view text, int32_t advance, bool english, bool heart) {
  std::vector<Placed> out;
  int64_t x = 0;
  for (size_t i = 0; i < text.size() && text[i];) {
    const uint8_t b = uint8_t(text[i]);
    if (b == '\t' || (b == ' ' && !english)) {
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || text[i + 1] == 0) break;
    uint8_t trail = uint8_t(text[i + 1]);
    i += 2;
    int64_t adv = advance;
    if (heart && trail == 0x94) {
      trail = ' ';
      adv = advance / 2;
    }
    if (x > INT32_MAX / 2) break;
    out.push_back({int32_t(x), 0, b, trail});
    x += adv;
  }
  return out;
}

// Draws placed characters into one cell of a picture: the colour half over
// black in the colour, the mask half over white in black.
// Draws placed characters into one cell of a picture: the colour half at
// colour_left over black in the colour, the mask half at mask_left over white
// in black (its value is 255 - coverage: 0 opaque, 255 transparent).
static void RenderOneCell(ImageObject* img, const std::vector<Placed>& chars, const GlyphStyle& st,
                          const GlyphStyle& ruby_st, int32_t cell_w, uint32_t colour, int32_t colour_left,
                          int32_t mask_left, bool shadow, int32_t type) {
  const int32_t h = img->surface.height;
  const ShadowMode sm = !shadow ? ShadowMode::None : Fonts().shade_on ? ShadowMode::Offset : ShadowMode::RightNeighbour;
  FillSurfaceRect(&img->surface, 0x000000, colour_left, 0, colour_left + cell_w, h);
  FillSurfaceRect(&img->surface, 0xFFFFFF, mask_left, 0, mask_left + cell_w, h);
  for (int half = 0; half < 2; ++half) {
    const int32_t ox = half == 0 ? colour_left : mask_left;
    GlyphTarget t;
    t.picture = &img->surface;
    t.clip = {ox, 0, ox + cell_w - 1, h - 1};
    const uint32_t col = half == 0 ? colour : 0x000000;
    for (const Placed& p : chars) {
      const GlyphStyle& s = p.ruby ? ruby_st : st;
      if (p.ruby) {
        BlendCoverage(t, GlyphCoverage(s, p.lead, p.trail), s.w, s.h, ox + p.x, p.y, col,
                      shadow ? ShadowMode::Quarter : ShadowMode::None);
      } else if (type == 1 || type == 2) {
        DrawDirect(t, s, p.lead, p.trail, ox + p.x, p.y, col, type);
      } else {
        BlendCoverage(t, GlyphCoverage(s, p.lead, p.trail), s.w, s.h, ox + p.x, p.y, col, sm, Fonts().shade_dx,
                      Fonts().shade_dy);
      }
    }
  }
}

// One cell per colour, side by side: colour half, then mask half.
static void RenderCells(ImageObject* img, const std::vector<Placed>& chars, const GlyphStyle& st,
                        const GlyphStyle& ruby_st, int32_t cell_w, const std::vector<uint32_t>& colours,
                        bool shadow, int32_t type) {
  for (size_t ci = 0; ci < colours.size(); ++ci) {
    const int32_t cx = int32_t(ci) * 2 * cell_w;
    RenderOneCell(img, chars, st, ruby_st, cell_w, colours[ci], cx, cx + cell_w, shadow, type);
  }
}

// The font library draws each character itself: (transparency, r, g, b) per pixel.
static void RenderWithLibrary(ImageObject* img, const std::vector<Placed>& chars, int32_t gw, int32_t gh,
                              int32_t cell_w, const std::vector<uint32_t>& colours, const std::string& face) {
  const int32_t h = img->surface.height;
  std::vector<uint8_t> buf(size_t(std::max(gw, 1)) * size_t(std::max(gh, 1)) * 4);
  for (size_t ci = 0; ci < colours.size(); ++ci) {
    const int32_t cx = int32_t(ci) * 2 * cell_w;
    FillSurfaceRect(&img->surface, 0x000000, cx, 0, cx + cell_w, h);
    FillSurfaceRect(&img->surface, 0xFFFFFF, cx + cell_w, 0, cx + 2 * cell_w, h);
    const uint32_t col = colours[ci];
    for (const Placed& p : chars) {
      const char ch[3] = {char(p.lead), char(p.trail), 0};
      std::fill(buf.begin(), buf.end(), uint8_t(255));
      Fonts().library(ch, buf.data(), gw, gh, int32_t(col >> 16 & 255), int32_t(col >> 8 & 255),
                      int32_t(col & 255), face.c_str());
      for (int32_t r = 0; r < gh && r < h; ++r)
        for (int32_t c = 0; c < gw; ++c) {
          const int32_t x = p.x + c;
          if (x < 0 || x >= cell_w || p.y + r < 0 || p.y + r >= h) continue;
          const uint8_t* s = &buf[(size_t(r) * size_t(gw) + size_t(c)) * 4];
          uint8_t* d = PixelAt(img->surface, cx + x, p.y + r);
          d[0] = s[3];
          d[1] = s[2];
          d[2] = s[1];
          uint8_t* m = PixelAt(img->surface, cx + cell_w + x, p.y + r);
          // The library's first byte is the transparency (255 = fully
          // transparent), which is what the mask half holds.
          m[0] = m[1] = m[2] = s[0];
        }
    }
  }
}

void RenderTextPicture(ImageObject* img, std::string_view text, const std::vector<uint32_t>& colours,
                       int32_t glyph_w, int32_t glyph_h, int32_t advance, bool bold, bool shadow,
                       const std::string& face, int32_t type) {
  glyph_w = std::clamp(glyph_w, 0, 1024);
  glyph_h = std::clamp(glyph_h, 0, 1024);
  const TextWindow& w = Window();
  const std::vector<Placed> chars = LayOutLine(text, advance, w.english, Lifecycle().heart_mode);
  int64_t width = 0;
  for (const Placed& p : chars) width = std::max<int64_t>(width, int64_t(p.x) + std::max(advance, glyph_w));
  if (shadow) width += Fonts().shade_on ? std::abs(Fonts().shade_dx) : 1;
  int64_t height = int64_t(glyph_h) + (shadow && Fonts().shade_on ? std::abs(Fonts().shade_dy) : 0);
  const bool mask_only = colours.empty();
  const std::vector<uint32_t> cols = mask_only ? std::vector<uint32_t>{0} : colours;
  width = std::clamp<int64_t>(width, 1, kMaxSurfaceSide / int64_t(2 * cols.size()));
  height = std::clamp<int64_t>(height, 1, kMaxSurfaceSide);
  GlyphStyle st;
  st.face = face;
  st.w = glyph_w;
  st.h = glyph_h;
  st.bold = bold;
  if (mask_only) {
    // A plain mask: white with the text in black.
    CreateBlankImage(img, int32_t(width), int32_t(height));
    FillSurfaceRect(&img->surface, 0xFFFFFF, 0, 0, int32_t(width), int32_t(height));
    GlyphTarget t;
    t.picture = &img->surface;
    for (const Placed& p : chars)
      BlendCoverage(t, GlyphCoverage(st, p.lead, p.trail), st.w, st.h, p.x, p.y, 0, WindowShadow(shadow),
                    Fonts().shade_dx, Fonts().shade_dy);
    return;
  }
  CreateBlankImage(img, int32_t(width * 2 * int64_t(cols.size())), int32_t(height));
  if (type == 3 && Fonts().library) {
    RenderWithLibrary(img, chars, glyph_w, glyph_h, int32_t(width), cols, face);
    return;
  }
  RenderCells(img, chars, st, st, int32_t(width), cols, shadow, type);
}

// The image loader's ":s" pictures.
static void RenderTagTextPicture(ImageObject* img, const ImageTagSpec& spec, const std::string& text) {
  const TextWindow& w = Window();
  const SpriteFont& sf = Fonts().sprite;
  const bool sprite_font = sf.glyph_w != -1;
  int32_t gw = sprite_font ? sf.glyph_w : w.glyph_w;
  int32_t gh = sprite_font ? sf.glyph_h : w.glyph_h;
  int32_t adv = sprite_font ? sf.advance_x : w.advance_x;
  if (spec.glyph_given) {
    gw = spec.glyph_w;
    gh = spec.glyph_h;
    adv = spec.glyph_w + spec.pitch;
  }
  const std::string face = sprite_font ? sf.face : (w.page_face.empty() ? Fonts().next_page_face : w.page_face);
  const bool bold = sprite_font ? sf.bold : w.bold;
  const bool shadow = sprite_font ? sf.shadow : w.shadow;
  const int32_t type = spec.text_type >= 0 ? spec.text_type : Fonts().text_type;
  std::vector<uint32_t> cols = spec.text_colours;
  if (cols.empty()) cols.push_back(0xFFFFFF);
  RenderTextPicture(img, text, cols, gw, gh, adv, bold, shadow, face, type);
}

namespace {
struct TextPictureRegistrar {
  TextPictureRegistrar() { ImageSettings().render_text = RenderTagTextPicture; }
};
}  // namespace
static const TextPictureRegistrar kTextPictureRegistrar;

//-----------------------------------------------------------------------------
// [SECTION] Text sprites and the font test picture
//-----------------------------------------------------------------------------

void TextSpriteCellSize(const TextSpriteLayout& L, int32_t* w, int32_t* h) {
  int64_t cw = int64_t(std::max(L.columns, 0)) * L.advance_x;
  if (L.glyph_w > L.advance_x) cw += L.glyph_w - L.advance_x;
  int64_t ch = int64_t(std::max(L.rows, 0)) * L.advance_y;
  if (L.glyph_h > L.advance_y) ch += L.glyph_h - L.advance_y;
  if (L.shadow) {
    if (Fonts().shade_on) {
      cw += std::abs(int64_t(Fonts().shade_dx));
      ch += std::abs(int64_t(Fonts().shade_dy));
    } else {
      cw += 1;
    }
  }
  *w = int32_t(std::clamp<int64_t>(cw + 2, 1, kMaxSurfaceSide));
  *h = int32_t(std::clamp<int64_t>(ch + 2, 1, kMaxSurfaceSide));
}

// Lays out a text sprite: new lines at line feeds and backslashes, automatic
// breaks with the kinsoku rule, ruby groups above their base.
static std::vector<Placed> LayOutSprite(std::string_view text, const TextSpriteLayout& L, int32_t ruby_w,
                                        int32_t ruby_h) {
  std::vector<Placed> out;
  const bool v = L.vertical;
  int64_t x = v ? int64_t(std::max(L.columns - 1, 0)) * L.advance_x : 0, y = 0;
  int32_t col = 0;
  auto new_line = [&] {
    col = 0;
    if (v) {
      x -= L.advance_x;
      y = 0;
    } else {
      y += L.advance_y;
      x = 0;
    }
  };
  const int32_t per_line = v ? L.rows : L.columns;
  size_t ruby_base = std::string_view::npos;   // index in out where the base began
  int64_t ruby_x = 0, ruby_y = 0;
  for (size_t i = 0; i < text.size() && text[i];) {
    const uint8_t b = uint8_t(text[i]);
    if (b == '\n' || b == '\\') {
      new_line();
      ++i;
      continue;
    }
    if (b == '(') {
      // Wrap when the base would pass the last column.
      const size_t slash = text.find('/', i), close = text.find(')', i);
      if (slash != std::string_view::npos && close != std::string_view::npos && slash < close) {
        const int32_t base = int32_t((slash - i - 1) / 2), ruby = int32_t((close - slash - 1) / 2);
        if (col > 0 && (col + base > per_line || int64_t(ruby) * ruby_w > int64_t(per_line - col) * L.advance_x))
          new_line();
      }
      ruby_base = out.size();
      ruby_x = x;
      ruby_y = y;
      ++i;
      continue;
    }
    if (b == '/' && ruby_base != std::string_view::npos) {
      const size_t close = text.find(')', i);
      const std::string_view ruby = text.substr(i + 1, close == std::string_view::npos ? 0 : close - i - 1);
      const int64_t span = v ? y - ruby_y : x - ruby_x;
      const int64_t n = std::max<int64_t>(1, int64_t(ruby.size()) / 2);
      const int64_t g = std::max<int64_t>(span / n, v ? ruby_h : ruby_w);
      for (size_t k = 0; k + 1 < ruby.size(); k += 2) {
        const int64_t rx = v ? ruby_x + L.glyph_w : ruby_x + int64_t(k / 2) * g;
        const int64_t ry = v ? ruby_y + int64_t(k / 2) * g : ruby_y - ruby_h;
        if (ry > INT32_MIN / 2 && rx > INT32_MIN / 2 && rx < INT32_MAX / 2 && ry < INT32_MAX / 2)
          out.push_back({int32_t(rx), int32_t(ry), uint8_t(ruby[k]), uint8_t(ruby[k + 1]), true});
      }
      ruby_base = std::string_view::npos;
      i = close == std::string_view::npos ? text.size() : close + 1;
      continue;
    }
    if (b == ')') {
      ++i;
      continue;
    }
    uint8_t lead = b, trail = ' ';
    size_t used = 1;
    if (b >= 0x81) {
      if (i + 1 >= text.size() || text[i + 1] == 0) break;   // a lead byte before the end
      trail = uint8_t(text[i + 1]);
      used = 2;
    }
    if (per_line > 0 && col >= per_line) new_line();
    if (x > INT32_MIN / 2 && x < INT32_MAX / 2 && y < INT32_MAX / 2)
      out.push_back({int32_t(x), int32_t(y), lead, trail});
    i += used;
    ++col;
    if (v) y += L.advance_y;
    else x += L.advance_x;
    // Keep-together with the next characters, as in the text window.
    const int32_t n = KeepTogetherCount(text.substr(i));
    if (per_line > 0 && col + n >= per_line && col < per_line && n > 0) new_line();
  }
  return out;
}

static void SpriteStyles(const TextSpriteLayout& L, GlyphStyle* st, GlyphStyle* rs) {
  st->face = L.face;
  st->w = std::clamp(L.glyph_w, 0, 1024);
  st->h = std::clamp(L.glyph_h, 0, 1024);
  st->bold = L.bold;
  st->vertical = L.vertical;
  *rs = *st;
  rs->w = std::max(1, L.glyph_w / 2);
  rs->h = std::max(1, L.glyph_h / 2);
  rs->bold = true;
}

void RenderTextSpriteCell(std::string_view text, const TextSpriteLayout& L, uint32_t colour, ImageObject* pic,
                          int32_t colour_left, int32_t mask_left) {
  if (!pic || !pic->has_surface) return;
  int32_t cw = 0, ch = 0;
  TextSpriteCellSize(L, &cw, &ch);
  GlyphStyle st, rs;
  SpriteStyles(L, &st, &rs);
  const std::vector<Placed> chars = LayOutSprite(text, L, rs.w, rs.h);
  RenderOneCell(pic, chars, st, rs, cw, colour, colour_left, mask_left, L.shadow, 0);
}

void RenderTextSprite(ImageObject* img, std::string_view text, const TextSpriteLayout& L,
                      const std::vector<uint32_t>& colours) {
  int32_t cw = 0, ch = 0;
  TextSpriteCellSize(L, &cw, &ch);
  std::vector<uint32_t> cols = colours.empty() ? std::vector<uint32_t>{0xFFFFFF} : colours;
  if (int64_t(cw) * 2 * int64_t(cols.size()) > kMaxSurfaceSide) cols.resize(size_t(std::max(1, kMaxSurfaceSide / (2 * cw))));
  GlyphStyle st, rs;
  SpriteStyles(L, &st, &rs);
  const std::vector<Placed> chars = LayOutSprite(text, L, rs.w, rs.h);
  CreateBlankImage(img, cw * 2 * int32_t(cols.size()), ch);
  RenderCells(img, chars, st, rs, cw, cols, L.shadow, 0);
  img->mode = TransMode::alpha;
  img->premultiplied = 1;
  img->alpha = 255;
  img->cells = int32_t(cols.size());
  img->cell = 0;
  img->delay = 16777215;
  img->animation_mode = 3;
  img->step_time = NowMs();
}

void RenderFontTestPicture(ImageObject* img, const std::string& face, int32_t w, int32_t h) {
  static const char kChars[] = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ'.?!+-=*/<>[]^\\%&$\":";
  constexpr int32_t kCount = sizeof(kChars) - 1;   // 55
  w = std::clamp(w, 1, kMaxSurfaceSide / kCount);
  h = std::clamp(h, 1, kMaxSurfaceSide);
  CreateBlankImage(img, w * kCount, h);
  GlyphStyle st;
  st.face = face;
  // A font of width w draws a one-byte character about w wide: the
  // full-width advance is twice that.
  st.w = std::min(2 * w, 1024);
  st.h = std::min(h, 1024);
  st.direct = true;
  st.thin = true;
  for (int32_t k = 0; k < kCount; ++k) {
    GlyphTarget t;
    t.picture = &img->surface;
    t.clip = {k * w, 0, k * w + w - 1, h - 1};
    BlendCoverage(t, GlyphCoverage(st, uint8_t(kChars[k]), 0), st.w, st.h, k * w, 0, 0xFFFFFF, ShadowMode::None);
  }
  img->tag.clear();
}
