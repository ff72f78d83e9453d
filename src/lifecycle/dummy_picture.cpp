// The placeholder picture of createdummy, drawn with FreeType straight into a
// 24-bit surface as the Windows engine's font of height 100 and width 50 drew
// it: the face from the font alias table, scaled so that its cell is 100
// pixels high and its average character 50 pixels wide, each character
// advancing by its own width, glyphs rendered without smoothing, bold
// emboldened when the face has no bold form.
#include "lifecycle/dummy_picture.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <map>
#include <string>

#include "lifecycle/font_menu.h"
#include "platform/encoding.h"
#include "text/font_match.h"

namespace {
struct SizedFace {
  FT_Face face = nullptr;
  bool    embolden = false;
  int32_t ascent = 0;    // pixels from the cell top to the baseline
};
struct FontSet {
  FT_Library lib = nullptr;
  std::map<std::pair<std::string, int32_t>, SizedFace> faces;   // (file, index)
  ~FontSet() {
    for (auto& [key, f] : faces)
      if (f.face) FT_Done_Face(f.face);
    if (lib) FT_Done_FreeType(lib);
  }
};
}  // namespace

// Sizes a face as a font of cell height kDummyCellHeight and average width
// kDummyHalfWidth: the cell is the face's ascent and descent (the OS/2 window
// metrics where there are some); without an average width in the face, a
// full-width glyph gets two half widths.
static SizedFace OpenSized(FontSet& fs, const std::string& path, int32_t index, bool embolden) {
  auto key = std::make_pair(path, index);
  auto it = fs.faces.find(key);
  if (it != fs.faces.end()) return it->second;
  SizedFace sf;
  FT_Face face = nullptr;
  if (!path.empty() && FT_New_Face(fs.lib, path.c_str(), index, &face) == 0) {
    double asc = face->ascender, desc = -double(face->descender), avg = 0;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
      if (os2->usWinAscent) {
        asc = os2->usWinAscent;
        desc = os2->usWinDescent;
      }
      avg = os2->xAvgCharWidth;
    }
    double upem = face->units_per_EM ? face->units_per_EM : 1000;
    double cell = asc + desc > 0 ? asc + desc : upem;
    double y_ppem = kDummyCellHeight * upem / cell;
    double x_ppem = avg > 0 ? kDummyHalfWidth * upem / avg : 2.0 * kDummyHalfWidth;
    if (FT_Set_Char_Size(face, FT_F26Dot6(std::lround(x_ppem * 64)), FT_F26Dot6(std::lround(y_ppem * 64)), 72, 72) == 0) {
      sf.face = face;
      sf.embolden = embolden;
      sf.ascent = int32_t(std::lround(asc * y_ppem / upem));
    } else {
      FT_Done_Face(face);
    }
  }
  fs.faces.emplace(key, sf);
  return sf;
}

// Sets the glyph's pixels black in the surface, its origin at (pen_x,
// baseline); returns its advance in 1/64 pixels.
static int64_t DrawGlyph(DibSurface* s, const SizedFace& f, uint32_t glyph, int32_t pen_x, int32_t baseline) {
  if (FT_Load_Glyph(f.face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return 0;
  FT_GlyphSlot slot = f.face->glyph;
  int64_t advance = slot->advance.x;
  // FreeType's own synthetic bold: a 24th of the em, the advance that much wider.
  if (f.embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Pos strength = FT_MulFix(f.face->units_per_EM, f.face->size->metrics.y_scale) / 24;
    FT_Outline_Embolden(&slot->outline, strength);
    advance += strength;
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return advance;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_MONO) return advance;
  for (uint32_t r = 0; r < bm.rows; r++) {
    int32_t y = baseline - slot->bitmap_top + int32_t(r);
    if (y < 0 || y >= s->height) continue;
    const uint8_t* src = bm.buffer + int64_t(r) * bm.pitch;
    uint8_t* row = RowPointer(*s, y);
    for (uint32_t c = 0; c < bm.width; c++) {
      int32_t x = pen_x + slot->bitmap_left + int32_t(c);
      if (x < 0 || x >= s->width || !(src[c >> 3] & (0x80 >> (c & 7)))) continue;
      row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 0;
    }
  }
  return advance;
}

void DrawDummyPicture(std::string_view name, DibSurface* out) {
  CreateDibSurface(out, kDummyWidth, kDummyHeight);
  FillSurfaceRect(out, 0xFFFFFF, 0, 0, kDummyWidth, kDummyHeight);
  FontSet fs;
  if (FT_Init_FreeType(&fs.lib) != 0) return;
  int32_t index = 0;
  bool embolden = false;
  std::string path = MatchFontFile(DefaultFaceName(), true, &index, &embolden);
  SizedFace main = OpenSized(fs, path, index, embolden);
  int64_t pen = 0;   // 1/64 pixels
  for (size_t i = 0; i < name.size() && pen < int64_t(kDummyWidth) * 64;) {
    uint8_t lead = uint8_t(name[i]);
    bool pair = IsLeadByte(lead) && i + 1 < name.size();
    uint32_t cp = pair ? GbkCharToUnicode(lead, uint8_t(name[i + 1])) : GbkCharToUnicode(lead, 0);
    i += pair ? 2 : 1;
    SizedFace f = main;
    uint32_t glyph = f.face ? FT_Get_Char_Index(f.face, cp) : 0;
    if (glyph == 0 && cp != ' ') {
      // A character the face lacks comes from a CJK face that has it.
      std::string fb = MatchFallbackFontFile(cp, true, &index, &embolden);
      SizedFace g = OpenSized(fs, fb, index, embolden);
      if (g.face) {
        f = g;
        glyph = FT_Get_Char_Index(g.face, cp);
      }
    }
    if (f.face) pen += DrawGlyph(out, f, glyph, int32_t((pen + 32) >> 6), kDummyTextTop + f.ascent);
  }
}
