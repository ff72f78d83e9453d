// The text window commands: the window's place, grid and background, showing,
// hiding and clearing it, the cursor, speeds, colours, line-breaking rules and
// page modes, ruby, and the queries of the window's state.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Window and layout
//   [SECTION] Speed and colours
//   [SECTION] Line breaking, page modes, ruby
//   [SECTION] Queries
//   [SECTION] Command table
#include <algorithm>

#include "graphics/compositor.h"
#include "graphics/image_loader.h"
#include "lifecycle/engine.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/outside_text.h"
#include "script/textline.h"
#include "script/variables.h"
#include "text/glyph.h"
#include "text/text_window.h"

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

static void SetTextColour(uint32_t c) {
  TextWindow& w = Window();
  w.colour_r = uint8_t(c >> 16);
  w.colour_g = uint8_t(c >> 8);
  w.colour_b = uint8_t(c);
}

// Takes the window down whatever the erase mode says.
static void ForceEraseTextWindow() {
  TextWindow& w = Window();
  const int32_t saved = w.erase_mode;
  w.erase_mode = 1;
  EraseTextWindow();
  w.erase_mode = saved;
}

static void SetChipsVisible(bool visible) {
  if (!TextHooks().set_sprite_visible) return;
  for (int32_t n : Window().chips) TextHooks().set_sprite_visible(n, visible);
}

// Six hex digits after a "#" in a string, with the colour reader's error.
static uint32_t ColourFromString(const std::string& s) {
  uint32_t c = 0;
  for (size_t k = 1; k <= 6; ++k) {
    const uint8_t h = k < s.size() ? uint8_t(s[k]) : 0;
    const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
    if (v < 0) ReportScriptError("文本错误", "颜色指定有误。请以HTML相同格式（例如：#75fe1b）进行指定。");
    c = c * 16 + uint32_t(v);
  }
  return c;
}

// The window background of setwindow / setwindow2: "#" read directly, else a
// string that is a colour when it starts with "#", else a picture name.
struct Background {
  bool        picture = false;
  uint32_t    colour = 0;
  std::string name;
};
static Background ReadBackground() {
  Background bg;
  if (SkipBlanks() == '#') {
    bg.colour = ReadColour();
    return bg;
  }
  const std::string s = ReadString();
  if (!s.empty() && s[0] == '#') {
    bg.colour = ColourFromString(s);
    return bg;
  }
  bg.picture = true;
  bg.name = s;
  return bg;
}

static void ApplyBackgroundPicture(const std::string& name) {
  TextWindow& w = Window();
  w.window_colour = -1;
  w.window_picture_name = name.substr(0, 255);
  ResetImage(&w.window_picture);
  LoadImageRetry(&w.window_picture, w.window_picture_name);
}

static void ApplyBackgroundColour(uint32_t c) {
  TextWindow& w = Window();
  w.window_colour = c;
  w.window_picture_name.clear();
  ResetImage(&w.window_picture);
}

static bool AtLineEnd() {
  const uint8_t c = SkipBlanks();
  return c == '\n' || c == '\r' || c == ':' || c == ';' || c == 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Window and layout
//-----------------------------------------------------------------------------

static void SetWindowCommon(bool clear_backlog) {
  int32_t v[11];
  for (int k = 0; k < 11; ++k) {
    if (k) ExpectComma();
    v[k] = ReadNumber();
  }
  ExpectComma();
  const Background bg = ReadBackground();
  int32_t r[4] = {0, 0, 0, 0};
  for (int k = 0; k < (bg.picture ? 2 : 4); ++k) {
    ExpectComma();
    r[k] = ReadNumber();
  }
  if (v[2] < 0 || v[3] < 0) ReportScriptError("错误", "setwindow的横向文字数指定有误。");
  ForceEraseTextWindow();
  ClearTextPage();
  if (clear_backlog) {
    // The whole backlog: the stored pages and the current page's text.
    if (TextHooks().clear_backlog) TextHooks().clear_backlog();
    CurrentPageText().clear();
  }
  TextWindow& w = Window();
  w.text_left = v[0];
  w.text_top = v[1];
  w.columns = v[2];
  w.rows = v[3];
  w.glyph_w = v[4];
  w.glyph_h = v[5];
  w.advance_x = int32_t(std::clamp<int64_t>(int64_t(v[4]) + v[6], INT32_MIN, INT32_MAX));
  w.advance_y = int32_t(std::clamp<int64_t>(int64_t(v[5]) + v[7], INT32_MIN, INT32_MAX));
  w.speed = v[8];
  w.bold = v[9] != 0;
  w.shadow = v[10] != 0;
  if (bg.picture) {
    ApplyBackgroundPicture(bg.name);
    const int64_t pw = w.window_picture.has_surface ? CellWidth(w.window_picture) : 0;
    const int64_t ph = w.window_picture.has_surface ? w.window_picture.surface.height : 0;
    w.rect_left = r[0];
    w.rect_top = r[1];
    w.rect_right = int32_t(std::clamp<int64_t>(r[0] + pw - 1, INT32_MIN, INT32_MAX));
    w.rect_bottom = int32_t(std::clamp<int64_t>(r[1] + ph - 1, INT32_MIN, INT32_MAX));
  } else {
    ApplyBackgroundColour(bg.colour);
    w.rect_left = r[0];
    w.rect_top = r[1];
    w.rect_right = r[2];
    w.rect_bottom = r[3];
  }
  PaintWindow();
}

// setwindow left, top, columns, rows, w, h, sx, sy, speed, bold, shadow, (#c, l, t, r, b | file, l, t)
// Places the text window and its grid, clears the page and the whole backlog;
// the background is a colour tint over a rectangle or a picture.
static void CmdSetwindow(int32_t) { SetWindowCommon(true); }

// setwindow3 … as setwindow
// The same, but the backlog stays.
static void CmdSetwindow3(int32_t) { SetWindowCommon(false); }

// setwindow2 #c | file
// Changes only the background; the rectangle stays and the window is shown
// again at once.
static void CmdSetwindow2(int32_t) {
  const Background bg = ReadBackground();
  TextWindow& w = Window();
  w.shown = w.on_screen = false;
  InvalidateArea(w.rect_left, w.rect_right, w.rect_top, w.rect_bottom);
  if (bg.picture) ApplyBackgroundPicture(bg.name);
  else ApplyBackgroundColour(bg.colour);
  w.shown = true;
  InvalidateArea(w.rect_left, w.rect_right, w.rect_top, w.rect_bottom);
  ComposeScene(&DirtyRect());
  ShowSceneInstant();
  w.on_screen = true;
}

// windowchip n
// Sprite n is shown and hidden with the window (at most 1000 chips; more are
// ignored).
static void CmdWindowchip(int32_t) {
  const int32_t n = ReadNumber();
  if (int32_t(Window().chips.size()) < kMaxWindowChips) Window().chips.push_back(n);
}

// texton
// Shows the window with its chips and the window effect.
static void CmdTexton(int32_t) {
  SetChipsVisible(true);
  Window().shown = true;
  RefreshWindowArea(1, true);
}

// textoff
// Hides the chips and takes the window down whatever the erase mode.
static void CmdTextoff(int32_t) {
  SetChipsVisible(false);
  ForceEraseTextWindow();
}

// texthide / textshow
// The window background stays; the text is hidden / shown again.
static void CmdTexthide(int32_t) {
  Window().text_hidden = true;
  RefreshWindowArea(1, true);
}
static void CmdTextshow(int32_t) {
  Window().text_hidden = false;
  RefreshWindowArea(1, true);
}

// erasetextwindow n
// 0: picture changes leave the window up; 1: they take it down; 2: as 1, but
// the standing-picture commands leave it up.
static void CmdErasetextwindow(int32_t) {
  const int32_t n = ReadNumber();
  Window().erase_mode = n == 2 ? 1 : n;
  Window().keep_for_standing = n == 2;
}

// textmode n
// 0 forbids drawing characters; the window is taken down first.
static void CmdTextmode(int32_t) {
  const int32_t n = ReadNumber();
  if (Window().on_screen) EraseTextWindow();
  Window().textmode = n;
}

// textclear
// Ends the page without a wait: stored in the backlog, the window cleared.
static void CmdTextclear(int32_t) {
  StoreTextPage();
  ClearTextPage();
}

// textcommit
// Stores the current page in the backlog; the window keeps its text.
static void CmdTextcommit(int32_t) { StoreTextPage(); }

// locate column, line
// Moves the text cursor (not checked: the next character checks its cell).
static void CmdLocate(int32_t) {
  const int32_t c = ReadNumber();
  ExpectComma();
  const int32_t l = ReadNumber();
  Window().column = c;
  Window().line = l;
}

// indent n
// Cells skipped at the start of every automatically started line.
static void CmdIndent(int32_t) { Window().indent = ReadNumber(); }

// br
// A new line, logged.
static void CmdBr(int32_t) { NewLine(true); }

// puttext s
// Displays s as a text line; a reset asked for during its waits runs after it.
static void CmdPuttext(int32_t) {
  std::string s;
  bool outside = false;
  {
    OutsideReadScope scope;
    s = ReadString();
    outside = scope.Any();
  }
  DisplayStringParameter(s, outside);
  const bool reset = TextHooks().reset_requested ? TextHooks().reset_requested()
                                                 : (Interp().sysmenu_restart || Interp().menu_restart);
  if (reset) StartGame();
}

// tateyoko n
// Vertical writing from the next page (at once on an empty page).
static void CmdTateyoko(int32_t) {
  TextWindow& w = Window();
  w.vertical_pending = ReadNumber() != 0;
  if (w.column == 0 && w.line == 0) w.vertical = w.vertical_pending;
}

// noteraseman
// Standing pictures stay when all sprites are hidden.
static void CmdNoteraseman(int32_t) {
  Window().keep_standing_when_hidden = true;
  Composition().keep_standing = true;
}

// underline n
// The baseline of the standing pictures.
static void CmdUnderline(int32_t) { Window().underline = ReadNumber(); }

// layermessage n, s
// Hands s to the message function of layer plugin n with the two return
// registers; a non-zero answer marks the whole screen dirty.
static void CmdLayermessage(int32_t) {
  const int32_t n = ReadNumber();
  ExpectComma();
  const std::string s = ReadString();
  bool found = false;
  int32_t result = 0;
  if (n >= 0 && n < 32 && TextHooks().layer_message) result = TextHooks().layer_message(n, s, &found);
  if (!found) ReportScriptError("错误", "该文件中包含有函数定义。");
  if (result != 0) InvalidateScreen();
}

//-----------------------------------------------------------------------------
// [SECTION] Speed and colours
//-----------------------------------------------------------------------------

// textspeed n
// Milliseconds per character; -1 takes the default-speed table.
static void CmdTextspeed(int32_t) { Window().speed = ReadNumber(); }

// defaultspeed slow, normal, fast
// The three entries of the default-speed table.
static void CmdDefaultspeed(int32_t) {
  TextWindow& w = Window();
  for (int k = 0; k < 3; ++k) {
    if (k) ExpectComma();
    w.default_speed[k] = ReadNumber();
  }
}

// textspeeddefault
// Back to the default speed (the dialog's value in speed-dialog mode).
static void CmdTextspeeddefault(int32_t) {
  TextWindow& w = Window();
  w.speed = w.speed_dialog ? w.default_speed[0] : -1;
}

// settextspeed min, max
// The range of the text-speed dialog's slider.
static void CmdSettextspeed(int32_t) {
  Window().speed_dialog_min = ReadNumber();
  ExpectComma();
  Window().speed_dialog_max = ReadNumber();
}

// textcolor #c
// The colour of new characters.
static void CmdTextcolor(int32_t) { SetTextColour(ReadColour()); }

// setcolor n, #c
// Entry n of the colour table that "&n" in text selects.
static void CmdSetcolor(int32_t) {
  const int32_t n = ReadNumber();
  ExpectComma();
  const uint32_t c = ReadColour();
  if (n < 0 || n > 255) ReportScriptError("错误", "setcolor编号须在0-255");
  Window().colour_table[n] = c;
}

// linkcolor #c1, #c2
// Colours of text-button text and of its highlight.
static void CmdLinkcolor(int32_t) {
  Window().link_colour = ReadColour();
  ExpectComma();
  Window().link_highlight = ReadColour();
}

// shadedistance dx, dy
// Shadows are drawn offset by (dx, dy) instead of at the right of strokes.
static void CmdShadedistance(int32_t) {
  const int32_t dx = ReadNumber();
  ExpectComma();
  const int32_t dy = ReadNumber();
  Fonts().shade_on = true;
  // Offsets beyond a cell's size draw nothing more; bounded so sizes never overflow.
  Fonts().shade_dx = std::clamp(dx, -1024, 1024);
  Fonts().shade_dy = std::clamp(dy, -1024, 1024);
}

//-----------------------------------------------------------------------------
// [SECTION] Line breaking, page modes, ruby
//-----------------------------------------------------------------------------

// clickstr s, margin
// A wait follows every character of s; a page wait in the last margin rows.
static void CmdClickstr(int32_t) {
  Window().click_string = ReadString();
  ExpectComma();
  Window().click_margin = ReadNumber();
  SetLineMargin(Window().click_margin);
}

// linepage
// Every text line ends with a page wait.
static void CmdLinepage(int32_t) {
  Window().linepage = true;
  SetLinepageMode(true);
}

// linepage2 margin
// Every text line ends with a click wait, or a page wait in the last rows.
static void CmdLinepage2(int32_t) {
  Window().linepage2 = true;
  Window().click_margin = ReadNumber();
  SetLinepage2Mode(true);
  SetLineMargin(Window().click_margin);
}

// pagetag
// Text lines are joined into pages; "@" and the backslash end the text.
static void CmdPagetag(int32_t) {
  Window().pagetag = true;
  SetPagetagMode(true);
}

// kinsoku on | off
// Switches the line-break rules.
static void CmdKinsoku(int32_t) {
  const std::string word = ReadCommandWord();
  if (word == "on") Window().kinsoku_off = false;
  else if (word == "off") Window().kinsoku_off = true;
  else ReportScriptError("错误", "kinsoku命令中请指定on或off。");
}

// setkinsoku no-start, no-end
// Replaces both sets of the line-break rules.
static void CmdSetkinsoku(int32_t) {
  Window().no_start = ReadString();
  ExpectComma();
  Window().no_end = ReadString();
}

// addkinsoku no-start, no-end
// Adds to both sets.
static void CmdAddkinsoku(int32_t) {
  Window().no_start += ReadString();
  ExpectComma();
  Window().no_end += ReadString();
}

// english
// English mode: spaces are characters, inline commands are text.
static void CmdEnglish(int32_t) {
  Window().english = true;
  Interp().english_mode = true;
}

// hyphen s
// The hyphen set of english mode.
static void CmdHyphen(int32_t) { Window().hyphen = ReadString(); }

// zenkakko
// Tags may be written between full-width brackets.
static void CmdZenkakko(int32_t) {
  Window().zenkakko = true;
  Interp().zenkakko_mode = true;
}

static void RubyOn(int32_t mode, const char* long_face) {
  TextWindow& w = Window();
  w.ruby_mode = mode;
  if (AtLineEnd()) {
    w.ruby_w = w.ruby_h = -1;
    w.ruby_face.clear();
    return;
  }
  w.ruby_w = ReadNumber();
  ExpectComma();
  w.ruby_h = ReadNumber();
  w.ruby_face.clear();
  if (NextIsComma()) {
    ExpectComma();
    std::string face = ReadString();
    if (face.size() >= 256) ReportScriptError("错误", long_face);
    w.ruby_face = face;
  }
}

// rubyon [w, h [, face]]
// Ruby over every line; the size defaults to half the glyph.
static void CmdRubyon(int32_t) { RubyOn(1, "文件名太长。"); }

// rubyon2 [w, h [, face]]
// Ruby on lines that hold a ruby group, with room made between lines.
static void CmdRubyon2(int32_t) { RubyOn(2, "模块名太长了。"); }

// rubyoff
static void CmdRubyoff(int32_t) { Window().ruby_mode = 0; }

//-----------------------------------------------------------------------------
// [SECTION] Queries
//-----------------------------------------------------------------------------

static Target NumberTarget(const char* syntax_caption, const char* syntax_message, const char* range_message) {
  const Target t = ReadTarget("错误", range_message);
  if (t.kind != TargetKind::Number) ReportScriptError(syntax_caption, syntax_message);
  return t;
}

// ispage %v
// 1 when the last text wait was a page wait.
static void CmdIspage(int32_t) {
  const Target t = NumberTarget("语法错误", "ispage的参数是数字变量。", "变量编号超出范围。");
  StoreNumber(t, Window().last_wait_page ? 1 : 0);
}

// isfull %v
// 1 in full-screen mode.
static void CmdIsfull(int32_t) {
  const Target t = NumberTarget("语法错误", "isfull的参数是数字变量。", "変数番号が範囲外です。");
  StoreNumber(t, IsFullScreen() ? 1 : 0);
}

static void StorePair(const Target& a, const Target& b, int32_t x, int32_t y) {
  StoreNumber(a, x);
  StoreNumber(b, y);
}

// getcursorpos %x, %y
// The pixel position of the cursor cell.
static void CmdGetcursorpos(int32_t) {
  const Target a = NumberTarget("格式错误", "getcurpos的第１、2参数应为数字变量。", "变量编号超出范围。");
  ExpectComma();
  const Target b = NumberTarget("格式错误", "getcurpos的第１、2参数应为数字变量。", "变量编号超出范围。");
  int32_t x, y;
  CellPosition(Window().column, Window().line, &x, &y);
  StorePair(a, b, x, y);
}

// getcursorpos2 %x, %y
// The pixel position of the last drawn cell.
static void CmdGetcursorpos2(int32_t) {
  const Target a = NumberTarget("数组错误", "getcurpos2的第1、2参数是数字变量。", "变量编号超出范围。");
  ExpectComma();
  const Target b = NumberTarget("数组错误", "getcurpos2的第1、2参数是数字变量。", "变量号超出范围。");
  int32_t x, y;
  CellPosition(Window().last_column, Window().last_line, &x, &y);
  StorePair(a, b, x, y);
}

// getnextline %x, %y
// The start of the next line.
static void CmdGetnextline(int32_t) {
  const Target a = NumberTarget("语法错误", "getnextline的第1、2参数是数字变量。", "变量编号超出范围。");
  ExpectComma();
  const Target b = NumberTarget("语法错误", "getnextline的第1、2参数是数字变量。", "变量编号超出范围。");
  const TextWindow& w = Window();
  StorePair(a, b, w.text_left, int32_t(int64_t(w.text_top) + (int64_t(w.line) + 1) * w.advance_y));
}

// gettext $v
// The current page's text without line feeds and backslashes.
static void CmdGettext(int32_t) {
  const Target t = ReadTarget("错误", "字符串变量编号超出范围。", "字符串变量编号超出范围。");
  if (t.kind != TargetKind::String) ReportScriptError("二进制错误", "gettext的参数是字符串参数。");
  const std::string& page = CurrentPageText();
  std::string out;
  for (size_t i = 0; i < page.size();) {
    const uint8_t b = uint8_t(page[i]);
    if (b >= 0x81 && i + 1 < page.size()) {
      out.append(page, i, 2);   // a trail byte may be 0x5C: kept
      i += 2;
      continue;
    }
    if (b != '\n' && b != '\\') out += char(b);
    ++i;
  }
  StoreString(t, out);
}

//-----------------------------------------------------------------------------
// [SECTION] Command table
//-----------------------------------------------------------------------------

static const CommandDef kTextCommands[] = {
    {"setwindow", CmdSetwindow, "setwindow l, t, cols, rows, w, h, sx, sy, speed, bold, shadow, #c|file, …", 0, "text"},
    {"setwindow3", CmdSetwindow3, "setwindow3 (as setwindow)", 0, "text"},
    {"setwindow2", CmdSetwindow2, "setwindow2 #c | file", 0, "text"},
    {"windowchip", CmdWindowchip, "windowchip n", CMD_DEFINE_ONLY, "text"},
    {"texton", CmdTexton, "texton", 0, "text"},
    {"textoff", CmdTextoff, "textoff", 0, "text"},
    {"texthide", CmdTexthide, "texthide", 0, "text"},
    {"textshow", CmdTextshow, "textshow", 0, "text"},
    {"erasetextwindow", CmdErasetextwindow, "erasetextwindow n", 0, "text"},
    {"textmode", CmdTextmode, "textmode n", 0, "text"},
    {"textclear", CmdTextclear, "textclear", 0, "text"},
    {"textcommit", CmdTextcommit, "textcommit", 0, "text"},
    {"locate", CmdLocate, "locate column, line", 0, "text"},
    {"indent", CmdIndent, "indent n", 0, "text"},
    {"br", CmdBr, "br", 0, "text"},
    {"puttext", CmdPuttext, "puttext s", 0, "text"},
    {"tateyoko", CmdTateyoko, "tateyoko n", 0, "text"},
    {"noteraseman", CmdNoteraseman, "noteraseman", CMD_DEFINE_ONLY, "text"},
    {"underline", CmdUnderline, "underline n", 0, "text"},
    {"layermessage", CmdLayermessage, "layermessage n, s", 0, "text"},
    {"textspeed", CmdTextspeed, "textspeed n", 0, "text"},
    {"defaultspeed", CmdDefaultspeed, "defaultspeed slow, normal, fast", CMD_DEFINE_ONLY, "text"},
    {"textspeeddefault", CmdTextspeeddefault, "textspeeddefault", 0, "text"},
    {"settextspeed", CmdSettextspeed, "settextspeed min, max", CMD_DEFINE_ONLY, "text"},
    {"textcolor", CmdTextcolor, "textcolor #c", 0, "text"},
    {"setcolor", CmdSetcolor, "setcolor n, #c", 0, "text"},
    {"linkcolor", CmdLinkcolor, "linkcolor #c1, #c2", 0, "text"},
    {"shadedistance", CmdShadedistance, "shadedistance dx, dy", 0, "text"},
    {"clickstr", CmdClickstr, "clickstr s, margin", CMD_DEFINE_ONLY, "text"},
    {"linepage", CmdLinepage, "linepage", CMD_DEFINE_ONLY, "text"},
    {"linepage2", CmdLinepage2, "linepage2 margin", CMD_DEFINE_ONLY, "text"},
    {"pagetag", CmdPagetag, "pagetag", CMD_DEFINE_ONLY, "text"},
    {"kinsoku", CmdKinsoku, "kinsoku on|off", 0, "text"},
    {"setkinsoku", CmdSetkinsoku, "setkinsoku no-start, no-end", CMD_DEFINE_ONLY, "text"},
    {"addkinsoku", CmdAddkinsoku, "addkinsoku no-start, no-end", CMD_DEFINE_ONLY, "text"},
    {"english", CmdEnglish, "english", CMD_DEFINE_ONLY, "text"},
    {"hyphen", CmdHyphen, "hyphen s", CMD_DEFINE_ONLY, "text"},
    {"zenkakko", CmdZenkakko, "zenkakko", CMD_DEFINE_ONLY, "text"},
    {"rubyon", CmdRubyon, "rubyon [w, h [, face]]", 0, "text"},
    {"rubyon2", CmdRubyon2, "rubyon2 [w, h [, face]]", 0, "text"},
    {"rubyoff", CmdRubyoff, "rubyoff", 0, "text"},
    {"ispage", CmdIspage, "ispage %v", 0, "text"},
    {"isfull", CmdIsfull, "isfull %v", 0, "text"},
    {"getcursorpos", CmdGetcursorpos, "getcursorpos %x, %y", 0, "text"},
    {"getcursorpos2", CmdGetcursorpos2, "getcursorpos2 %x, %y", 0, "text"},
    {"getnextline", CmdGetnextline, "getnextline %x, %y", 0, "text"},
    {"gettext", CmdGettext, "gettext $v", 0, "text"},
};
KELV_COMMANDS(kTextCommands);
