// The sprite commands: loading, clearing, showing and moving sprites and
// sprite2 records, their queries, sprite-control strings, text sprites, the
// key-colour gradient, the hiding switches and the standing-picture order.
//
// Index
//   [SECTION] Sprites
//   [SECTION] Queries
//   [SECTION] Text sprites, control strings, gradient
//   [SECTION] Sprite2 records
//   [SECTION] Hiding and standing pictures
//   [SECTION] Table
#include <algorithm>
#include <vector>

#include "graphics/compositor.h"
#include "graphics/sprite.h"
#include "graphics/transition.h"
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"

static int32_t ReadSpriteNumber() { return CheckSpriteNumber(ReadNumber()); }
static int32_t ReadSprite2Number() { return CheckSprite2Number(ReadNumber()); }

// ", value" when a comma follows.
static bool ReadOptional(int32_t* v) {
  if (!NextIsComma()) return false;
  ExpectComma();
  *v = ReadNumber();
  return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Sprites
//-----------------------------------------------------------------------------

// lsp n, tag, x, y [, alpha]  and  lsph (not shown)
// Loads sprite n. A plugin sprite's tag ("*N") needs no position; one given
// is read and not stored.
static void LoadCommand(bool visible) {
  EraseTextWindowForSprites();
  const int32_t n = ReadSpriteNumber();
  ExpectComma();
  const std::string tag = ReadString();
  int32_t x = 0, y = 0;
  if (!tag.empty() && tag[0] == '*') {
    if (ReadOptional(&x)) {
      ExpectComma();
      y = ReadNumber();
    }
  } else {
    ExpectComma();
    x = ReadNumber();
    ExpectComma();
    y = ReadNumber();
  }
  int32_t alpha = 0;
  const bool has_alpha = ReadOptional(&alpha);
  LoadSprite(n, tag, x, y, visible, has_alpha, alpha);
}

static void CmdLsp(int32_t) { LoadCommand(true); }
static void CmdLsph(int32_t) { LoadCommand(false); }

// csp n
// Clears sprite n (its position and visible flag stay); -1 clears every
// sprite and moves all to (-1000, -1000).
static void CmdCsp(int32_t) {
  EraseTextWindowForSprites();
  const int32_t n = ReadNumber();
  if (n == -1) ClearAllSprites();
  else ClearSprite(CheckSpriteNumber(n));
}

// vsp n, v
// Shows (v != 0) or hides a loaded sprite.
static void CmdVsp(int32_t) {
  EraseTextWindowForSprites();
  const int32_t n = ReadSpriteNumber();
  ExpectComma();
  SetSpriteVisible(n, ReadNumber());
}

// msp n, dx, dy [, dalpha]
// Moves a loaded sprite by (dx, dy); dalpha changes its alpha (clamped).
static void CmdMsp(int32_t) {
  EraseTextWindowForSprites();
  const int32_t n = ReadSpriteNumber();
  ExpectComma();
  const int32_t dx = ReadNumber();
  ExpectComma();
  const int32_t dy = ReadNumber();
  int32_t da = 0;
  const bool has_alpha = ReadOptional(&da);
  MoveSprite(n, dx, dy, has_alpha, da, true);
}

// amsp n, x, y [, alpha]
// Places a loaded sprite at (x, y), optionally with a new alpha (clamped).
static void CmdAmsp(int32_t) {
  EraseTextWindowForSprites();
  const int32_t n = ReadSpriteNumber();
  ExpectComma();
  const int32_t x = ReadNumber();
  ExpectComma();
  const int32_t y = ReadNumber();
  int32_t a = 0;
  const bool has_alpha = ReadOptional(&a);
  if (!SpriteLoaded(n)) ReportScriptError("错误", "未定义的函数" + std::to_string(n) + "被调用。");
  MoveSprite(n, x, y, has_alpha, a, false);
}

// cell n, c
// Shows cell c of sprite n; its animation counts from now.
static void CmdCell(int32_t) {
  const int32_t n = ReadSpriteNumber();
  ExpectComma();
  SetSpriteCell(n, ReadNumber());
}

// nmsp dst, src
// Moves the sprite in slot src (picture, animation, position, visibility)
// into slot dst; src keeps only its tag.
static void CmdNmsp(int32_t) {
  const int32_t dst = ReadSpriteNumber();
  ExpectComma();
  MoveSpriteSlot(dst, ReadSpriteNumber());
}

// spreload n
// Reloads sprite n's picture from its tag, without invalidating; -1 reloads
// the text-window picture.
static void CmdSpreload(int32_t) {
  const int32_t n = ReadNumber();
  if (n == -1) {
    if (SpriteOutside().reload_text_window_picture) SpriteOutside().reload_text_window_picture();
    return;
  }
  ReloadSprite(CheckSpriteNumber(n));
}

//-----------------------------------------------------------------------------
// [SECTION] Queries
//-----------------------------------------------------------------------------

// A numeric-variable parameter: kind and range errors with the given texts.
static Target ReadNumberTarget(const char* kind_caption, const char* kind_message, const char* range_message) {
  const Target t = ReadTarget("错误", range_message);
  if (t.kind != TargetKind::Number) ReportScriptError(kind_caption, kind_message);
  return t;
}

// getspmode %v, n
// %v = the visible flag of sprite n.
static void CmdGetspmode(int32_t) {
  const Target v = ReadNumberTarget("语法错误", "getspmode的参数一是数字变量。", "变数编号超出范围。");
  ExpectComma();
  StoreNumber(v, SpriteAt(ReadSpriteNumber()).visible);
}

// getsppos n, %x, %y
// The position of sprite n.
static void CmdGetsppos(int32_t) {
  const int32_t n = ReadSpriteNumber();
  ExpectComma();
  const Target tx = ReadNumberTarget("语法错误", "getsppos的第二个参数是数字变量。", "变量编号超出范围。");
  ExpectComma();
  const Target ty = ReadNumberTarget("语法错误", "getsppos的第三个参数是数字变量。", "变数号码超出范围。");
  StoreNumber(tx, SpriteAt(n).x);
  StoreNumber(ty, SpriteAt(n).y);
}

// getspsize n, %w, %h [, %cells]
// The shown width of one cell, the height and the number of cells.
static void CmdGetspsize(int32_t) {
  const int32_t n = ReadSpriteNumber();
  ExpectComma();
  const Target tw = ReadNumberTarget("文本错误", "getspsize的第二个参数必须是数字。", "变量编号超出范围。");
  ExpectComma();
  const Target th = ReadNumberTarget("语法错误", "getspsize的第三个参数是数字变量。", "变量编号超出范围。");
  const ImageObject& pic = SpriteAt(n).picture;
  StoreNumber(tw, CellWidth(pic));
  StoreNumber(th, pic.surface.height);
  if (NextIsComma()) {
    ExpectComma();
    const Target tc = ReadNumberTarget("格式错误", "getspsize的第四个参数是数字变量。", "变量号超出范围。");
    StoreNumber(tc, pic.cells);
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Text sprites, control strings, gradient
//-----------------------------------------------------------------------------

// strsp n, text, x, y, columns, lines, glyph w, glyph h, pitch x, pitch y,
//       bold, shadow [, #rrggbb …]   and  strsph (not shown)
// Renders the text into sprite n, one cell per colour (white when none).
static void TextSpriteCommand(bool visible) {
  EraseTextWindowForSprites();
  const int32_t n = ReadSpriteNumber();
  ExpectComma();
  TextSpriteRequest r;
  r.text = ReadString();
  int32_t v[10];
  for (int32_t& value : v) {
    ExpectComma();
    value = ReadNumber();
  }
  r.columns = v[2];
  r.lines = v[3];
  r.glyph_w = v[4];
  r.glyph_h = v[5];
  r.advance_x = int32_t(std::clamp<int64_t>(int64_t(v[4]) + v[6], INT32_MIN, INT32_MAX));
  r.advance_y = int32_t(std::clamp<int64_t>(int64_t(v[5]) + v[7], INT32_MIN, INT32_MAX));
  r.bold = v[8] != 0;
  r.shadow = v[9] != 0;
  std::vector<uint32_t> colours;
  while (NextIsComma()) {
    ExpectComma();
    colours.push_back(ReadColour());
  }
  TextSpriteCellSize(&r);
  MakeTextSprite(n, r, colours.data(), int32_t(colours.size()), v[0], v[1], visible);
}

static void CmdStrsp(int32_t) { TextSpriteCommand(true); }
static void CmdStrsph(int32_t) { TextSpriteCommand(false); }

// spstr string
// Runs a sprite-control string: C n, C a-b, M n,x,y, P n[,c], S n,(file).
static void CmdSpstr(int32_t) { RunSpriteControlString(ReadString()); }

// sp_rgb_gradation n, r1, g1, b1, r2, g2, b2, kr, kg, kb, m
// Paints the key-coloured pixels of sprite n (-1: the text-window picture)
// with a vertical gradient from colour 1 to colour 2; masks get m.
static void CmdSpRgbGradation(int32_t) {
  const int32_t n = ReadNumber();
  if (n != -1) CheckSpriteNumber(n);
  uint32_t colour[3] = {};
  for (uint32_t& c : colour)
    for (int k = 0; k < 3; ++k) {
      ExpectComma();
      c = (c << 8) | uint32_t(std::clamp(ReadNumber(), 0, 255));
    }
  ExpectComma();
  const int32_t m = ReadNumber();
  SpriteGradient(n, colour[0], colour[1], colour[2], m);
}

//-----------------------------------------------------------------------------
// [SECTION] Sprite2 records
//-----------------------------------------------------------------------------

// lsp2 n, tag, x, y, x scale, y scale, angle [, alpha]  and  lsph2, lsp2add,
// lsph2add, lsp2sub, lsph2sub
// Loads sprite2 n with normal, additive or subtractive blending.
static void LoadSprite2Command(int32_t blend, bool visible) {
  EraseTextWindowForSprites();
  const int32_t n = ReadSprite2Number();
  ExpectComma();
  const std::string tag = ReadString();
  int32_t v[5];
  for (int32_t& value : v) {
    ExpectComma();
    value = ReadNumber();
  }
  int32_t alpha = 255;
  const bool has_alpha = ReadOptional(&alpha);
  LoadSprite2(n, tag, v[0], v[1], v[2], v[3], v[4], blend, visible, has_alpha, alpha);
}

static void CmdLsp2(int32_t) { LoadSprite2Command(BLEND_NORMAL, true); }
static void CmdLsph2(int32_t) { LoadSprite2Command(BLEND_NORMAL, false); }
static void CmdLsp2add(int32_t) { LoadSprite2Command(BLEND_ADD, true); }
static void CmdLsph2add(int32_t) { LoadSprite2Command(BLEND_ADD, false); }
static void CmdLsp2sub(int32_t) { LoadSprite2Command(BLEND_SUB, true); }
static void CmdLsph2sub(int32_t) { LoadSprite2Command(BLEND_SUB, false); }

// csp2 n
// Clears sprite2 n; -1 clears all and moves them to (-1000, -1000).
static void CmdCsp2(int32_t) {
  EraseTextWindowForSprites();
  const int32_t n = ReadNumber();
  if (n == -1) ClearAllSprite2();
  else ClearSprite2(CheckSprite2Number(n));
}

// vsp2 n, v
// Shows or hides a loaded sprite2 record.
static void CmdVsp2(int32_t) {
  EraseTextWindowForSprites();
  const int32_t n = ReadSprite2Number();
  ExpectComma();
  SetSprite2Visible(n, ReadNumber());
}

// msp2 n, dx, dy, dsx, dsy, dangle [, dalpha]  and  amsp2 n, x, y, sx, sy,
// angle [, alpha]
// Changes position, scales, angle (one correction into 0…359) and alpha.
static void MoveSprite2Command(bool relative) {
  EraseTextWindowForSprites();
  const int32_t n = ReadSprite2Number();
  int32_t v[5];
  for (int32_t& value : v) {
    ExpectComma();
    value = ReadNumber();
  }
  int32_t alpha = 0;
  const bool has_alpha = ReadOptional(&alpha);
  if (!Sprite2Loaded(n)) ReportScriptError("错误", "未定义的指令2" + std::to_string(n) + "。");
  MoveSprite2(n, v[0], v[1], v[2], v[3], v[4], has_alpha, alpha, relative);
}

static void CmdMsp2(int32_t) { MoveSprite2Command(true); }
static void CmdAmsp2(int32_t) { MoveSprite2Command(false); }

//-----------------------------------------------------------------------------
// [SECTION] Hiding and standing pictures
//-----------------------------------------------------------------------------

// allsphide / allspresume
// Hides or shows every sprite (and the standing pictures unless
// noteraseman was given).
static void CmdAllsphide(int32_t) {
  Composition().all_sprites_hidden = true;
  InvalidateScreen();
}
static void CmdAllspresume(int32_t) {
  Composition().all_sprites_hidden = false;
  InvalidateScreen();
}

// allsp2hide / allsp2resume
// Hides or shows the whole sprite2 layer.
static void CmdAllsp2hide(int32_t) {
  Composition().all_sprite2_hidden = true;
  InvalidateScreen();
}
static void CmdAllsp2resume(int32_t) {
  Composition().all_sprite2_hidden = false;
  InvalidateScreen();
}

// sphide a, b
// Sprites a … b are not drawn.
static void CmdSphide(int32_t) {
  CompositionSettings& c = Composition();
  c.hide_low = ReadNumber();
  ExpectComma();
  c.hide_high = ReadNumber();
  InvalidateScreen();
}

// spresume
// No sprite range is hidden any more. The whole screen is recomposed at the
// next print, so that the sprites come back everywhere.
static void CmdSpresume(int32_t) {
  Composition().hide_low = 9999;
  Composition().hide_high = -9999;
  InvalidateScreen();
}

// humanz z
// Sprites above z lie behind the standing pictures. The value is stored
// before the range is checked.
static void CmdHumanz(int32_t) {
  const int32_t z = ReadNumber();
  Composition().humanz = z;
  if (z < 0 || z > 999) ReportScriptError("错误", "humanz指定超出范围。");
}

// humanpos xl, xc, xr
// The centre positions of the standing pictures L, C and R.
static void CmdHumanpos(int32_t) {
  HumanPlacement& p = HumanPositions();
  p.left = ReadNumber();
  ExpectComma();
  p.centre = ReadNumber();
  ExpectComma();
  p.right = ReadNumber();
  p.set = true;
}

// humanorder order, effect [, duration [, image]]
// The front-to-back order of the standing pictures (up to 9 letters of L, C,
// R), shown at once as print shows a change.
static void CmdHumanorder(int32_t) {
  std::string order = ReadString();
  if (order.size() > 9) order.resize(9);
  Composition().human_order = order;
  InvalidateScreen();
  ExpectComma();
  ReadAndPrint();
}

//-----------------------------------------------------------------------------
// [SECTION] Table
//-----------------------------------------------------------------------------

static const CommandDef kSpriteCommands[] = {
    {"lsp", CmdLsp, "lsp n, tag, x, y [, alpha]", 0, "sprite"},
    {"lsph", CmdLsph, "lsph n, tag, x, y [, alpha]", 0, "sprite"},
    {"csp", CmdCsp, "csp n", 0, "sprite"},
    {"vsp", CmdVsp, "vsp n, v", 0, "sprite"},
    {"msp", CmdMsp, "msp n, dx, dy [, dalpha]", 0, "sprite"},
    {"amsp", CmdAmsp, "amsp n, x, y [, alpha]", 0, "sprite"},
    {"cell", CmdCell, "cell n, c", 0, "sprite"},
    {"nmsp", CmdNmsp, "nmsp dst, src", 0, "sprite"},
    {"spstr", CmdSpstr, "spstr string", 0, "sprite"},
    {"strsp", CmdStrsp, "strsp n, text, x, y, columns, lines, w, h, px, py, bold, shadow [, #rrggbb …]", 0, "sprite"},
    {"strsph", CmdStrsph, "strsph n, text, x, y, columns, lines, w, h, px, py, bold, shadow [, #rrggbb …]", 0,
     "sprite"},
    {"getspmode", CmdGetspmode, "getspmode %v, n", 0, "sprite"},
    {"getsppos", CmdGetsppos, "getsppos n, %x, %y", 0, "sprite"},
    {"getspsize", CmdGetspsize, "getspsize n, %w, %h [, %cells]", 0, "sprite"},
    {"spreload", CmdSpreload, "spreload n", 0, "sprite"},
    {"sp_rgb_gradation", CmdSpRgbGradation, "sp_rgb_gradation n, r1, g1, b1, r2, g2, b2, kr, kg, kb, m", 0, "sprite"},
    {"lsp2", CmdLsp2, "lsp2 n, tag, x, y, sx, sy, angle [, alpha]", 0, "sprite"},
    {"lsph2", CmdLsph2, "lsph2 n, tag, x, y, sx, sy, angle [, alpha]", 0, "sprite"},
    {"lsp2add", CmdLsp2add, "lsp2add n, tag, x, y, sx, sy, angle [, alpha]", 0, "sprite"},
    {"lsph2add", CmdLsph2add, "lsph2add n, tag, x, y, sx, sy, angle [, alpha]", 0, "sprite"},
    {"lsp2sub", CmdLsp2sub, "lsp2sub n, tag, x, y, sx, sy, angle [, alpha]", 0, "sprite"},
    {"lsph2sub", CmdLsph2sub, "lsph2sub n, tag, x, y, sx, sy, angle [, alpha]", 0, "sprite"},
    {"csp2", CmdCsp2, "csp2 n", 0, "sprite"},
    {"vsp2", CmdVsp2, "vsp2 n, v", 0, "sprite"},
    {"msp2", CmdMsp2, "msp2 n, dx, dy, dsx, dsy, dangle [, dalpha]", 0, "sprite"},
    {"amsp2", CmdAmsp2, "amsp2 n, x, y, sx, sy, angle [, alpha]", 0, "sprite"},
    {"allsphide", CmdAllsphide, "allsphide", 0, "sprite"},
    {"allspresume", CmdAllspresume, "allspresume", 0, "sprite"},
    {"allsp2hide", CmdAllsp2hide, "allsp2hide", 0, "sprite"},
    {"allsp2resume", CmdAllsp2resume, "allsp2resume", 0, "sprite"},
    {"sphide", CmdSphide, "sphide a, b", 0, "sprite"},
    {"spresume", CmdSpresume, "spresume", 0, "sprite"},
    {"humanz", CmdHumanz, "humanz z", CMD_DEFINE_ONLY, "sprite"},
    {"humanpos", CmdHumanpos, "humanpos xl, xc, xr", 0, "sprite"},
    {"humanorder", CmdHumanorder, "humanorder order, effect [, duration [, image]]", 0, "sprite"},
};
KELV_COMMANDS(kSpriteCommands);
