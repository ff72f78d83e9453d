// The font commands: the default, next-page and sprite faces, the text type,
// the external font library and the font test picture.
#include <algorithm>

#include "extension/plugin_loader.h"
#include "graphics/surface.h"
#include "platform/files.h"
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/variables.h"
#include "text/glyph.h"
#include "text/text_window.h"

// defaultfont face
// The face every game starts its pages with.
static void CmdDefaultfont(int32_t) { Fonts().default_face = ReadString(); }

// font face · setfont face
// The face of the next page (the current page keeps its face).
static void CmdFont(int32_t) { Fonts().next_page_face = ReadString(); }

static bool IsWordStart(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// spfont face [, w, h, pitch x, pitch y, bold, shadow] · spfont clear
// The font of string pictures and text sprites; with the face alone the
// text window's sizes at this moment are taken. clear unsets it.
static void CmdSpfont(int32_t) {
  SpriteFont& f = Fonts().sprite;
  std::string face;
  if (IsWordStart(SkipBlanks())) {
    // A bare word: "clear", or a string alias.
    const std::string word = ReadCommandWord();
    if (word == "clear") {
      f = SpriteFont();
      return;
    }
    if (!FindStrAlias(word, &face)) ReportScriptError("错误", "spfont的参数是字符串或clear。");
  } else {
    face = ReadString();
  }
  const TextWindow& w = Window();
  f.face = face;
  if (!NextIsComma()) {
    f.glyph_w = w.glyph_w;
    f.glyph_h = w.glyph_h;
    f.advance_x = w.advance_x;
    f.advance_y = w.advance_y;
    f.bold = w.bold;
    f.shadow = w.shadow;
    return;
  }
  int32_t v[6];
  for (int k = 0; k < 6; ++k) {
    ExpectComma();
    v[k] = ReadNumber();
  }
  // -1 marks an unset font: a given width is at least 0.
  f.glyph_w = std::max(v[0], 0);
  f.glyph_h = v[1];
  f.advance_x = int32_t(std::clamp<int64_t>(int64_t(v[0]) + v[2], INT32_MIN, INT32_MAX));
  f.advance_y = int32_t(std::clamp<int64_t>(int64_t(v[1]) + v[3], INT32_MIN, INT32_MAX));
  f.bold = v[4] != 0;
  f.shadow = v[5] != 0;
}

// mojitype n
// 0 oversampled glyphs, 1 direct, 2 direct with an outline.
static void CmdMojitype(int32_t) { Fonts().text_type = ReadNumber(); }

// dllfont file
// The "Font" function of a native library inside the game draws string
// pictures of type 3; an empty name drops it.
static void CmdDllfont(int32_t) {
  const std::string name = ReadString();
  Fonts().library = nullptr;
  Fonts().library_name = name;
  if (name.empty()) return;
  Fonts().library = reinterpret_cast<FontLibraryFn>(GetLibraryFunction(name, "Font"));
}

// font2bmp face, w, h
// Writes "testfont.bmp": the 55 test characters, one per w-wide cell.
static void CmdFont2bmp(int32_t) {
  const std::string face = ReadString();
  ExpectComma();
  const int32_t w = ReadNumber();
  ExpectComma();
  const int32_t h = ReadNumber();
  ImageObject img;
  RenderFontTestPicture(&img, face, w, h);
  if (auto path = GamePathForWrite("testfont.bmp", true)) {
    AtomicWriteFile(*path, EncodeBmp(img.surface));
    InvalidateDirCache();
  }
}

static const CommandDef kFontCommands[] = {
    {"defaultfont", CmdDefaultfont, "defaultfont face", CMD_DEFINE_ONLY, "text"},
    {"font", CmdFont, "font face", 0, "text"},
    {"setfont", CmdFont, "setfont face", 0, "text"},
    {"spfont", CmdSpfont, "spfont face [, w, h, px, py, bold, shadow] | clear", 0, "text"},
    {"mojitype", CmdMojitype, "mojitype n", 0, "text"},
    {"dllfont", CmdDllfont, "dllfont file", CMD_DEFINE_ONLY, "text"},
    {"font2bmp", CmdFont2bmp, "font2bmp face, w, h", 0, "text"},
};
KELV_COMMANDS(kFontCommands);
