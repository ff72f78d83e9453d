// The text window: the TextWindow record with its start-up and reset values,
// the text layer and the page log, DisplayText with every inline byte, the
// waits at "@" and the backslash, kinsoku and the click-string rule, ruby and
// text buttons, the window layer of the compositor, showing and erasing the
// window, the display hook of the text lines and the dump section.
//
// Index
//   [SECTION] State
//   [SECTION] Start-up and reset
//   [SECTION] Text layer, page log, page buttons
//   [SECTION] Presenting and refreshing
//   [SECTION] Page and window operations
//   [SECTION] Plain waits (until the event loop installs its own)
//   [SECTION] Kinsoku
//   [SECTION] DisplayText
//   [SECTION] Window layer
//   [SECTION] Display hook, texec and the dump
#include "text/text_window.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/compositor.h"
#include "graphics/image_loader.h"
#include "interaction/wait_loop.h"
#include "platform/dump.h"
#include "platform/encoding.h"
#include "platform/platform.h"
#include "lifecycle/engine.h"
#include "script/commands.h"
#include "script/flow.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/textline.h"
#include "script/variables.h"
#include "text/glyph.h"

// The sprite table: text sprites, the window picture for sprite commands,
// and the window chips.
#include "graphics/sprite.h"

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

static TextLayerBuffers g_layer;
// Holds the GBK bytes of the page on display. LogPageBytes appends to it up to its limit, and
// StoreTextPage empties it once the hook has had its turn. ClearTextPage leaves it alone, so
// clearing the window does not lose the log.
static std::string      g_page_text;
// The text buttons of the current page with their number counter. A counter of -2000 means that no
// button on this page has been numbered yet, so ButtonStart then begins from the start field.
static PageButtons      g_buttons;
static TextWindowHooks  g_hooks;
// While this is false LogPageBytes drops what it is given. Drawing goes on as usual, so text can
// be shown without entering the page log.
bool PageLoggingOn = true;
// What the last wait left for texec: 0 none, 1 click wait, 2 page wait.
static int32_t g_pending_end = 0;
// The text path's line being displayed: literal flags and resume offsets
// (null for a plain string).
static const AssembledLine* g_line = nullptr;

TextWindowHooks& TextHooks() { return g_hooks; }
PageButtons& PageTextButtons() { return g_buttons; }
std::string& CurrentPageText() { return g_page_text; }

//-----------------------------------------------------------------------------
// [SECTION] Start-up and reset
//-----------------------------------------------------------------------------

static TextWindow MakeInitialWindow() {
  TextWindow w;
  // The line-break sets are flat strings of two-byte characters without separators. PairInSet
  // reads them in steps of two, so a single one-byte character in a set would shift all the pairs
  // after it.
  w.no_start = Utf8ToGbk("、。，；·？！“゜丷丼乀乁乆”）］｝」』");
  w.no_end = Utf8ToGbk("（［｛「『");
  w.hyphen = ".,!?\"'<>(){}/: ";
  // The rectangle's right and bottom edges count as part of the window elsewhere in this file,
  // where a width is right - left + 1. Code that turns the rectangle into pixels therefore clamps
  // it to width - 1 and height - 1.
  w.rect_right = Screen().width;
  w.rect_bottom = Screen().height;
  return w;
}

// The record is built at the first call, so its rectangle takes the screen size of that moment.
// InitTextWindow and GameTextWindow read the size again later.
TextWindow& Window() {
  static TextWindow w = MakeInitialWindow();
  return w;
}

void InitTextWindow() {
  // Replacing the whole record returns also the mode flags, such as english, linepage and pagetag,
  // to their initial values. The hooks in g_hooks are kept, because they belong to the linked
  // modules and not to a game.
  Window() = MakeInitialWindow();
  ResetFontSettings();
  g_page_text.clear();
  g_buttons = PageButtons();
  g_pending_end = 0;
}

static void LoadWaitCursor(ImageObject* img, const char* tag) {
  ImageLoadSettings& s = ImageSettings();
  // The flag is shared by all image loading, so its earlier value is put back afterwards instead
  // of a plain false. Otherwise a missing ordinary picture would later be treated like a missing
  // cursor.
  const bool saved = s.cursor_loading;
  s.cursor_loading = true;   // a game without the cursor files gets a blank one
  LoadImageRetry(img, tag);
  s.cursor_loading = saved;
}

// The steps of the life cycle that belong to the text window.

// A pass of the reset loop: the line-break sets.
static void PassTextRules() {
  // A fresh record serves as the single source of the defaults, so the sets are not spelt out
  // twice. This undoes what setkinsoku and addkinsoku changed; the hyphen set is not touched.
  const TextWindow initial = MakeInitialWindow();
  Window().no_start = initial.no_start;
  Window().no_end = initial.no_end;
}

// A pass: window chips, link colours, the default-speed table and its index.
static void PassInitialSettings() {
  TextWindow& w = Window();
  w.chips.clear();
  w.link_colour = 0xFFFF00;
  w.link_highlight = 0x88FFFF;
  // The speeds come from a fresh record, while the two link colours above are written out here. A
  // changed default speed in the record therefore takes effect here by itself.
  const TextWindow initial = MakeInitialWindow();
  std::copy(std::begin(initial.default_speed), std::end(initial.default_speed), std::begin(w.default_speed));
  w.speed_index = initial.speed_index;
}

// Game start: the layout, colours and flags of the reset column.
static void GameTextWindow() {
  // Fields that are not named here keep their values, among them vertical, ruby_mode, click_string
  // and the line-break sets. A new field that must start afresh with a game has to be added to
  // this list or to another step.
  TextWindow& w = Window();
  w.text_left = 21;
  w.text_top = 16;
  w.columns = 23;
  w.rows = 16;
  w.glyph_w = w.glyph_h = 26;
  w.advance_x = 26;
  w.advance_y = 28;
  w.speed = 20;
  w.bold = w.shadow = true;
  // The tint multiplies the scene by 0x99 / 255 per channel. A channel of 200 becomes 200 x 153 /
  // 255 = 120, so the scene stays visible but darker behind the text.
  w.window_colour = 0x999999;
  w.window_picture_name.clear();
  ResetImage(&w.window_picture);
  w.rect_left = w.rect_top = 0;
  w.rect_right = Screen().width;
  w.rect_bottom = Screen().height;
  w.colour_r = w.colour_g = w.colour_b = 255;
  w.textmode = 1;
  w.erase_mode = 1;
  w.shown = w.on_screen = false;
  w.column = w.line = w.last_column = w.last_line = 0;
  for (int k = 0; k < 2; ++k) {
    w.cursor_x[k] = w.cursor_y[k] = 0;
    // With this flag set, cursor_x and cursor_y are offsets from the next text cell. When it is
    // cleared they are screen positions; ClickWaitAt and PageWaitAt make the choice.
    w.cursor_relative[k] = true;
  }
  w.skip_to_page_end = false;
  g_buttons.list.clear();
  g_buttons.counter = -2000;
  g_pending_end = 0;
}

static void GameClearStates() {
  Window().indent = 0;
  Window().text_hidden = false;
}

static void GameKinsokuSwitch() { Window().kinsoku_off = false; }

static void GameBacklog() {
  // The stored pages belong to the hook's owner and the unfinished page to this file, so both have
  // to be emptied. The hook may be unset.
  if (g_hooks.clear_backlog) g_hooks.clear_backlog();
  g_page_text.clear();
}

static void GamePageFace() { Window().page_face = Fonts().next_page_face; }

static void GameClickCursors() {
  TextWindow& w = Window();
  LoadWaitCursor(&w.cursor_image[0], ":l/3,160,2;cursor0.bmp");
  LoadWaitCursor(&w.cursor_image[1], ":l/3,160,2;cursor1.bmp");
}

// game: the default face becomes the next-page face and the page face.
static void DefineEndDefaultFace() {
  Fonts().next_page_face = Fonts().default_face;
  Window().page_face = Fonts().default_face;
}

// Called for its side effect: TextLayer compares the layer with the screen size and builds it anew
// when they differ.
static void ScreenLayer() { TextLayer(); }

// Runs the game-start steps in one go, without the life cycle. The registrar at the end of the
// file hangs the same functions on separate life-cycle steps, so a step added in one place is
// needed in the other as well.
void ResetTextWindowForGame() {
  GameKinsokuSwitch();
  GameClearStates();
  GameTextWindow();
  GameBacklog();
  GamePageFace();
  GameClickCursors();
  ClearTextLayer();
}

//-----------------------------------------------------------------------------
// [SECTION] Text layer, page log, page buttons
//-----------------------------------------------------------------------------

TextLayerBuffers& TextLayer() {
  DisplayBuffer();   // the screen size follows the front buffer
  const int32_t W = Screen().width, H = Screen().height;
  // A change of size throws the drawn text away, since the image and the coverage are both made
  // blank. The returned reference stays good because g_layer is static, but row pointers taken
  // earlier do not survive a rebuild.
  if (g_layer.width != W || g_layer.height != H || !g_layer.colour.has_surface) {
    CreateBlankImage(&g_layer.colour, W, H);
    g_layer.coverage.assign(size_t(W) * size_t(H), 0);
    g_layer.width = W;
    g_layer.height = H;
    // The ink rectangle includes its edges, so right < left means empty. Code that writes coverage
    // has to widen it too: pixels outside it are neither drawn by DrawTextWindowLayer nor wiped by
    // ClearTextLayer.
    g_layer.ink = {0, 0, -1, -1};
  }
  return g_layer;
}

void ClearTextLayer() {
  TextLayerBuffers& l = TextLayer();
  // Everything outside the ink rectangle is already 0.
  if (l.ink.right >= l.ink.left) {
    // This is a reference to the layer's own rectangle, not a copy, so the reset to empty has to
    // wait until both fills are done.
    const ClipRect& r = l.ink;
    // The fill takes right and bottom edges that lie outside the area, whereas ink includes them,
    // hence the + 1. The coverage below is cleared over the same pixels: ink from 10 to 19 clears
    // 10 bytes in each row.
    FillSurfaceRect(&l.colour.surface, 0x000000, r.left, r.top, r.right + 1, r.bottom + 1);
    for (int32_t y = std::max(r.top, 0); y <= r.bottom && y < l.height; ++y)
      std::fill_n(l.coverage.begin() + std::ptrdiff_t(size_t(y) * size_t(l.width) + size_t(std::max(r.left, 0))),
                  std::max(0, std::min(r.right, l.width - 1) - std::max(r.left, 0) + 1), uint8_t(0));
  }
  l.ink = {0, 0, -1, -1};
}

void LogPageBytes(std::string_view bytes) {
  if (!PageLoggingOn) return;
  // The page buffer holds 2048 bytes with its end mark; the rest is dropped.
  const size_t room = size_t(kPageLogBytes - 1) - std::min(g_page_text.size(), size_t(kPageLogBytes - 1));
  // With 2040 bytes stored and a limit of 2048, room is 2047 - 2040 = 7, so a longer piece loses
  // its tail. At the limit room is 0 and nothing is appended.
  g_page_text.append(bytes.substr(0, std::min(room, bytes.size())));
}

void StoreTextPage() {
  // The hook has to run before the clear, because afterwards CurrentPageText is empty. The picture
  // of the text is untouched; callers that end the page follow this with ClearTextPage.
  if (g_hooks.store_page) g_hooks.store_page();
  g_page_text.clear();
}

//-----------------------------------------------------------------------------
// [SECTION] Presenting and refreshing
//-----------------------------------------------------------------------------

void PresentDisplayRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  FrontBuffer& f = Front();
  const DibSurface& d = DisplayBuffer().surface;
  // The sums are made in 64 bits so that a large width cannot wrap round. The area is cut to the
  // front buffer and to the display image, whose sizes need not agree.
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>({int64_t(x) + w, f.width, d.width});
  const int64_t y1 = std::min<int64_t>({int64_t(y) + h, f.height, d.height});
  // While a video plays in the window nothing is copied or presented, so text does not overwrite
  // its frames. An area with nothing left after clipping ends here too.
  if (x1 <= x0 || y1 <= y0 || Composition().video_in_window) return;
  for (int64_t r = y0; r < y1; ++r)
    std::memcpy(f.Row(int32_t(r)) + x0 * 3, RowPointer(d, int32_t(r)) + x0 * 3, size_t(x1 - x0) * 3);
  PresentRect(int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0));
}

static void PresentWindowRect() {
  const TextWindow& w = Window();
  // The + 1 turns the inclusive edges into a width: 0 to 639 gives 640. A rectangle whose right
  // edge lies left of its left edge gives 0 or less, is clamped to 0 and then draws nothing.
  PresentDisplayRect(w.rect_left, w.rect_top, int32_t(std::clamp<int64_t>(int64_t(w.rect_right) - w.rect_left + 1, 0, INT32_MAX)),
                     int32_t(std::clamp<int64_t>(int64_t(w.rect_bottom) - w.rect_top + 1, 0, INT32_MAX)));
}

// Shows a composed area of the scene: the window effect, or at once.
static void ShowArea(const ScreenArea& a, bool effect) {
  // A linked window effect takes over the presenting completely, so nothing is copied here in that
  // case. Without one, a request for an effect falls through to the instant path.
  if (effect && g_hooks.window_effect) {
    g_hooks.window_effect(a.left, a.top, a.right, a.bottom);
    return;
  }
  const int32_t w = a.right - a.left + 1, h = a.bottom - a.top + 1;
  if (w <= 0 || h <= 0) return;
  // The scene goes to the display image first and from there to the front buffer. Skipping the
  // first copy would present the old picture.
  CopyImageRect(&DisplayBuffer(), a.left, a.top, w, h, SceneBuffer(), a.left, a.top);
  PresentDisplayRect(a.left, a.top, w, h);
}

static ScreenArea WindowArea(int32_t grow) {
  const TextWindow& w = Window();
  // The area grows to the right and below, but not to the left or top, and is then cut to the
  // screen. On a screen 640 wide, a right edge of 639 stays 639 for every grow of 0 or more.
  ScreenArea a{std::max(w.rect_left, 0), int32_t(std::min<int64_t>(int64_t(w.rect_right) + grow, Screen().width - 1)),
               std::max(w.rect_top, 0), int32_t(std::min<int64_t>(int64_t(w.rect_bottom) + grow, Screen().height - 1))};
  return a;
}

void RefreshWindowArea(int32_t grow, bool effect) {
  const ScreenArea a = WindowArea(grow);
  if (a.right < a.left || a.bottom < a.top) return;
  // Composing has to come before showing, since ShowArea takes its pixels from the scene. The
  // window's own part in composing is DrawTextWindowHook, which is also where on_screen gets set.
  ComposeScene(&a);
  ShowArea(a, effect);
}

void CellPosition(int32_t column, int32_t line, int32_t* x, int32_t* y) {
  const TextWindow& w = Window();
  if (!w.vertical) {
    *x = int32_t(int64_t(w.text_left) + int64_t(column) * w.advance_x);
    *y = int32_t(int64_t(w.text_top) + int64_t(line) * w.advance_y);
  } else {
    *x = int32_t(int64_t(w.text_left) + (int64_t(w.columns) - line - 1) * w.advance_x);
    *y = int32_t(int64_t(w.text_top) + int64_t(column) * w.advance_y);
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Page and window operations
//-----------------------------------------------------------------------------

void ClearTextPage() {
  TextWindow& w = Window();
  // The cursor and the buttons go together with the picture, because the buttons hold pixel
  // positions of text that is about to vanish. Page logging is separate: callers who want the page
  // kept call StoreTextPage first.
  w.column = w.line = 0;
  g_buttons.list.clear();
  g_buttons.counter = -2000;
  // A click that skips ahead lasts to the end of its page, so it must not carry over to the next
  // one.
  w.skip_to_page_end = false;
  ClearTextLayer();
  // A changed font face takes effect at a page start, so one page does not mix faces. The new face
  // is not in use until PrepareFont is called again.
  w.page_face = Fonts().next_page_face;
  if (w.on_screen) {
    RefreshWindowArea(2, false);
    w.shown = w.on_screen = true;
  }
}

void NewLine(bool log) {
  TextWindow& w = Window();
  w.line += 1;
  w.column = 0;
  if (log) LogPageBytes("\n");
  if (w.line >= (w.vertical ? w.columns : w.rows)) ReportScriptError("错误", "字符可能被输出了。");
}

void ApplyIndent() {
  TextWindow& w = Window();
  // Without an indent nothing is logged, so an automatic break leaves no trace in the page log.
  // With an indent of 2 the log gets a line feed and two full-width spaces. Drawing positions do
  // not follow from this, so BreakLine calls PlaceCursor afterwards.
  if (w.indent <= 0) return;
  LogPageBytes("\n");
  for (int32_t k = 0; k < w.indent && k < kPageLogBytes; ++k) LogPageBytes("\xA1\xA1");
  w.column += w.indent;
}

void EraseTextWindow() {
  TextWindow& w = Window();
  if (!w.on_screen || w.erase_mode == 0) return;
  // The flags have to fall before composing, because TextWindowShownHook answers from shown. With
  // the old value the window would be drawn into the new scene again.
  w.shown = w.on_screen = false;
  InvalidateArea(w.rect_left, w.rect_right, w.rect_top, w.rect_bottom);
  // A copy of the whole dirty area, which may hold more than the window: changes that were already
  // waiting are composed and shown in the same effect. That is why the dirty area can be emptied
  // at the end.
  const ScreenArea a = DirtyRect();
  if (a.Empty()) return;
  ComposeScene(&a);
  ShowArea(a, true);
  EmptyDirtyRect();
}

//-----------------------------------------------------------------------------
// [SECTION] Plain waits (when no event loop is linked: unit tests)
//-----------------------------------------------------------------------------

static bool CtrlHeldNow() { return Input().key_down[KEY_CTRL] && Input().focused; }

static bool SkipModeNow() {
  // A linked hook decides alone. The script's skip mode and the Ctrl key are asked here just when
  // there is none.
  if (g_hooks.skip_mode) return g_hooks.skip_mode();
  return Interp().skip_mode || CtrlHeldNow();
}

// The close button and the menu's exit item end the run from any wait.
static void HandleCloseEvent(const Event& e) {
  if (e.kind == EventKind::Close || (e.kind == EventKind::Command && e.code == 40001))
    EngineExit(0, ExitReason::Close);
}

static bool IsClick(const Event& e) {
  return (e.kind == EventKind::ButtonUp && e.button == MouseButton::Left) ||
         (e.kind == EventKind::Char && (e.code == 13 || e.code == ' '));
}

static void PlainClickWait(int32_t kind, int32_t x, int32_t y) {
  // Clicks and characters queued before the wait are thrown away, so a click made while the text
  // was still appearing does not end it. Close events stay in the queue and are handled in the
  // loop.
  RemovePendingEvents(EventKind::ButtonUp, MouseButton::Left);
  RemovePendingEvents(EventKind::Char);
  if (SkipModeNow()) return;
  for (;;) {
    Event e;
    // The queue is emptied before idling, so an event that has already arrived is answered at
    // once. Skip mode is asked again in each round because it can begin during the wait.
    while (TakeEvent(&e)) {
      HandleCloseEvent(e);
      if (IsClick(e)) return;
    }
    if (SkipModeNow()) return;
    PlatformIdle(IdleKind::InputWait, -1);
  }
}

static void PlainTimedWait(int32_t ms, bool interruptible) {
  RemovePendingEvents(EventKind::ButtonUp, MouseButton::Left);
  RemovePendingEvents(EventKind::Char);
  const uint32_t start = NowMs();
  for (;;) {
    Event e;
    while (TakeEvent(&e)) {
      HandleCloseEvent(e);
      if (interruptible && IsClick(e)) return;
    }
    if (interruptible && SkipModeNow()) return;
    const uint32_t now = NowMs();
    // A clock that reads less than the start ends the wait. Otherwise the idle time below is what
    // remains: of 500 ms with 180 gone, at most 320.
    if (now < start || int64_t(now - start) >= ms) return;
    PlatformIdle(IdleKind::Other, int32_t(std::min<int64_t>(int64_t(ms) - (now - start), INT32_MAX)));
  }
}

static void RunClickWait(int32_t kind, int32_t x, int32_t y) {
  if (g_hooks.click_wait) g_hooks.click_wait(kind, x, y);
  else PlainClickWait(kind, x, y);
}

static void RunTimedWait(int32_t ms, bool interruptible) {
  if (g_hooks.timed_wait) g_hooks.timed_wait(ms, interruptible);
  else PlainTimedWait(ms, interruptible);
}

// The per-character delay: d ms on the clock, cut short by a click, Ctrl or
// Enter. True when it was cut short.
static bool CharacterDelay(int32_t d) {
  // Nothing is removed from the queue here, in contrast to the waits above: a click that came in
  // during the drawing still cuts the delay short. A delay of 0 or less returns before looking at
  // events.
  const uint32_t start = NowMs();
  for (;;) {
    const uint32_t now = NowMs();
    if (now < start || int64_t(now - start) >= d) return false;
    if (g_hooks.char_delay_round) {
      // The hook gets the milliseconds left and handles events in its own way; true means the
      // delay was cut short. The code below it is the version without an event loop.
      if (g_hooks.char_delay_round(int32_t(std::min<int64_t>(int64_t(d) - (now - start), INT32_MAX)))) return true;
      continue;
    }
    PlatformIdle(IdleKind::Other, int32_t(std::min<int64_t>(int64_t(d) - (now - start), INT32_MAX)));
    Event e;
    while (TakeEvent(&e)) {
      HandleCloseEvent(e);
      if (IsClick(e)) return true;
    }
    if (CtrlHeldNow()) return true;
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Kinsoku
//-----------------------------------------------------------------------------

static bool PairInSet(std::string_view set, uint8_t a, uint8_t b) {
  // Stepping by two compares whole characters. Stepping by one could match the second byte of one
  // character with the first byte of the next. An empty set matches nothing.
  for (size_t k = 0; k + 1 < set.size(); k += 2)
    if (uint8_t(set[k]) == a && uint8_t(set[k + 1]) == b) return true;
  return false;
}

int32_t KeepTogetherCount(std::string_view L) {
  // L begins with the character that comes next, and the result is how many more after it have to
  // share its line. An opening bracket pulls in its follower, and a character that may not start a
  // line is pulled in by the one before. For "（字。" the count goes to 1 for the bracket and to 2
  // for the full stop.
  const TextWindow& w = Window();
  if (w.kinsoku_off) return 0;
  int32_t n = 0;
  auto pair = [&](int32_t k, uint8_t* a, uint8_t* b) {
    const size_t i = size_t(k) * 2;
    if (i + 1 >= L.size()) return false;
    *a = uint8_t(L[i]);
    *b = uint8_t(L[i + 1]);
    return true;
  };
  // Continuing needs character n and at least the one after it, which is 2 x n + 4 bytes. A single
  // two-byte character therefore gives 0, whatever set it is in.
  while (L.size() > size_t(3 + 2 * n)) {
    uint8_t a, b;
    if (!w.no_end.empty() && pair(n, &a, &b) && PairInSet(w.no_end, a, b)) {
      ++n;
      continue;
    }
    if (w.no_start.empty()) break;
    if (pair(n + 1, &a, &b) && PairInSet(w.no_start, a, b)) {
      ++n;
      continue;
    }
    break;
  }
  return n;
}

//-----------------------------------------------------------------------------
// [SECTION] DisplayText
//-----------------------------------------------------------------------------

namespace {
// The state of one DisplayText call.
struct Display {
  // The 0 bytes appended at the end let loops stop on a 0 byte, and At returns 0 beyond them as
  // well, so lookahead needs no separate length check.
  std::string buf;              // the text, bounded, with 0 bytes after it
  size_t   i = 0;
  // These run alongside the window's column and line and have to be moved with them. After a
  // change of column or line that is not a plain step, PlaceCursor computes them afresh.
  int64_t  x = 0, y = 0;        // drawing position of the next cell
  bool     ruby_on = false;
  int32_t  ruby_w = 0, ruby_h = 0;
  // Instant text is not presented character by character. The window is presented at the waits and
  // at the end of the call instead.
  bool     instant = false;
  // After interrupted is set, characters appear without delay until the next wait. underscore
  // holds back the automatic click-string wait, page_cleared the line break at the end of the
  // text, and drew tells whether there is something to present.
  bool     interrupted = false, underscore = false, page_cleared = false, drew = false;
  int32_t  ruby_state = 0;      // 0 none, 1 base, 2 ruby text, 3 ended
  size_t   base_start = 0, ruby_start = 0;
  // The anchor is where the group's base text would start without centring, extra is how much
  // longer the ruby is than its base, and span is the length handed to DrawRuby. They live from
  // RubyStart to RubyEnd.
  int64_t  anchor_x = 0, anchor_y = 0, extra = 0, span = 0;
  bool     in_button = false;
  bool     button_kept = false;  // the current button was registered (the page holds 100)
  int32_t  start_position = 0;  // ScriptPosition when the call began
};
}  // namespace

static uint8_t At(const Display& d, size_t k) { return k < d.buf.size() ? uint8_t(d.buf[k]) : 0; }
// Outside text: drawn as characters, never run as markup.
static bool Literal(size_t k) { return g_line && k < g_line->literal.size() && g_line->literal[k] != 0; }

static int32_t CharDelayMs() {
  const TextWindow& w = Window();
  // The clamp keeps the index within the table's three entries, whatever the menu or a saved value
  // has put into speed_index. IsInstant uses the same rule, so the two agree on the speed in
  // force.
  return w.speed == -1 ? w.default_speed[std::clamp(w.speed_index, 0, 2)] : w.speed;
}

static bool IsInstant() {
  const TextWindow& w = Window();
  return w.speed == 0 || (w.speed == -1 && w.default_speed[std::clamp(w.speed_index, 0, 2)] == 0);
}

static uint32_t TextColour() {
  const TextWindow& w = Window();
  return uint32_t(w.colour_r) << 16 | uint32_t(w.colour_g) << 8 | w.colour_b;
}

// On Windows a face name with a leading "@" selects the variant whose characters are turned for
// vertical writing.
static std::string DisplayFace() {
  const TextWindow& w = Window();
  return w.vertical ? "@" + w.page_face : w.page_face;
}

static void PrepareFont() {
  const TextWindow& w = Window();
  PrepareGlyphFont(DisplayFace(), w.glyph_w, w.glyph_h, w.bold, w.shadow, w.vertical);
}

// The drawing position of the cursor cell. Lines of ruby mode 2 are spaced
// by the ruby height as well, the same at a page start and after a break.
static void PlaceCursor(Display& d) {
  const TextWindow& w = Window();
  if (!w.vertical) {
    d.x = int64_t(w.text_left) + int64_t(w.advance_x) * w.column;
    if (d.ruby_on && w.ruby_mode == 2)
      d.y = int64_t(w.text_top) + (int64_t(w.advance_y) + d.ruby_h) * w.line + d.ruby_h;
    else
      d.y = int64_t(w.text_top) + int64_t(w.advance_y) * w.line;
    if (d.ruby_on) d.y += int64_t(w.advance_y) - w.glyph_h;
  } else {
    d.x = int64_t(w.text_left) + int64_t(w.advance_x) * (int64_t(w.columns) - w.line - 1);
    // Ruby stands at the right of a vertical line, so the characters move left by the gap between
    // lines. A glyph 26 wide with an advance of 30 moves 4 pixels.
    if (d.ruby_on) d.x += int64_t(w.glyph_w) - w.advance_x;
    d.y = int64_t(w.text_top) + int64_t(w.advance_y) * w.column;
  }
}

static void BreakLine(Display& d) {
  TextWindow& w = Window();
  w.line += 1;
  w.column = 0;
  if (w.line >= (w.vertical ? w.columns : w.rows)) ReportScriptError("错误", "字符可能被输出了。");
  // The indent moves the column, so the cursor can be placed just after it. In contrast to
  // NewLine, no line feed is logged here unless ApplyIndent does so, because the break is not part
  // of the text.
  ApplyIndent();
  PlaceCursor(d);
}

static int32_t DecimalAt(Display& d) {
  int64_t v = 0;
  while (At(d, d.i) >= '0' && At(d, d.i) <= '9') {
    // The value stops at INT32_MAX instead of overflowing, while the remaining digits are still
    // consumed. With no digit at all the result is 0 and the position does not move.
    v = std::min<int64_t>(v * 10 + (At(d, d.i) - '0'), INT32_MAX);
    ++d.i;
  }
  return int32_t(v);
}

// The waits. Each returns false when the display must end now (a text
// routine was entered, or the script position moved during the wait).
static bool TextGosubWait(Display& d, bool page) {
  Hooks().last_wait_was_page = page;
  Window().last_wait_page = page;
  if (CallStackDepth() >= kCallStackLimit)
    ReportScriptError(page ? "スタックエラー" : "栈错误", "textgosub处理的标签中栈已溢出。");
  // The routine returns to this position, so DrawCharacter corrects ScriptPosition before it asks
  // for an automatic wait.
  CallStackPush(ScriptPosition);
  // texec finishes the line (or page) only when the wait ended the line.
  const bool line_ended = ScriptBuffer && ScriptPosition >= 0 && ScriptPosition < ScriptLength &&
                          ScriptBuffer[ScriptPosition] == '\n';
  // Leaves TextExec its work: 2 stores and clears the page, 1 ends the line. A click wait in the
  // middle of a script line leaves 0, since the text after it continues on the same line.
  g_pending_end = page ? 2 : line_ended ? 1 : 0;
  Interp().saveon = false;
  // The depth is taken after the push, so it includes the frame of the routine itself.
  TextGosubDepth = CallStackDepth();
  InTextGosubRoutine = true;
  JumpToLabel(Hooks().textgosub);
  return false;
}

static bool ClickWaitAt(Display& d) {
  TextWindow& w = Window();
  // While skipping to the page's end, click waits are passed over without a stop. Page waits do
  // stop, and PageWaitAt ends the skipping.
  if (w.skip_to_page_end) return true;
  // Instant characters were drawn but not yet presented, so the player has to be shown them before
  // the wait begins.
  if (d.instant) PresentWindowRect();
  const bool no_wait = g_hooks.no_wait_mode && g_hooks.no_wait_mode();
  if (no_wait || w.textmode == 0) return true;
  d.interrupted = false;
  if (Hooks().textgosub_mode) return TextGosubWait(d, false);
  w.last_wait_page = false;
  Hooks().last_wait_was_page = false;
  const int64_t cx = w.cursor_x[0] + (w.cursor_relative[0] ? d.x : 0);
  const int64_t cy = w.cursor_y[0] + (w.cursor_relative[0] ? d.y : 0);
  // A wait can run other script. If the position has moved by the time it returns, the rest of
  // this text no longer belongs there, so the caller gives up the display.
  const int32_t before = ScriptPosition;
  RunClickWait(1, int32_t(std::clamp<int64_t>(cx, INT32_MIN, INT32_MAX)), int32_t(std::clamp<int64_t>(cy, INT32_MIN, INT32_MAX)));
  if (ScriptPosition != before) return false;
  PrepareFont();   // again after each wait
  return true;
}

static bool PageWaitAt(Display& d) {
  TextWindow& w = Window();
  w.skip_to_page_end = false;
  // A pending change of writing direction is taken over at the page's end, before the textmode
  // test, so it also happens while text is switched off.
  w.vertical = w.vertical_pending;
  if (w.textmode == 0) return true;
  if (d.instant) PresentWindowRect();
  d.interrupted = false;
  // In this mode the page is not cleared here. g_pending_end is set to 2 and TextExec stores and
  // clears the page later.
  if (Hooks().textgosub_mode) return TextGosubWait(d, true);
  w.last_wait_page = true;
  Hooks().last_wait_was_page = true;
  const int64_t cx = w.cursor_x[1] + (w.cursor_relative[1] ? d.x : 0);
  const int64_t cy = w.cursor_y[1] + (w.cursor_relative[1] ? d.y : 0);
  const int32_t before = ScriptPosition;
  RunClickWait(2, int32_t(std::clamp<int64_t>(cx, INT32_MIN, INT32_MAX)), int32_t(std::clamp<int64_t>(cy, INT32_MIN, INT32_MAX)));
  if (ScriptPosition != before) return false;
  // The order matters. The log is stored, then the page cleared, which sets the cursor to 0 and
  // may change the face. The drawing position and the font depend on both and so are renewed last.
  StoreTextPage();
  ClearTextPage();
  PlaceCursor(d);
  PrepareFont();
  d.page_cleared = true;
  return true;
}

// "{" assignments "}": string and numeric variables; nothing is drawn.
static void RunAssignments(Display& d) {
  // Accepts, for example, "{%5,-12,$3,abc}", which sets number 5 to -12 and string 3 to abc. The
  // end of the text closes the list even without a "}", and other characters where a variable
  // should start report an error.
  ++d.i;   // "{"
  for (;;) {
    uint8_t b = At(d, d.i);
    while (b == '\t' || b == '\n' || b == ' ' || b == ',') b = At(d, ++d.i);
    if (b == '}') {
      ++d.i;
      return;
    }
    if (b == 0) return;
    if (b != '$' && b != '%') ReportScriptError("错误", "显示文字中的{}指定有误。");
    ++d.i;
    const int64_t n = DecimalAt(d);
    if (n >= VariableCount()) ReportScriptError("错误", b == '$' ? "字符串变数编号超出范围。" : "变数编号超出范围。");
    if (At(d, d.i) == ',') ++d.i;
    if (b == '$') {
      std::string value;
      for (uint8_t c = At(d, d.i); c && c != ',' && c != '}'; c = At(d, d.i)) {
        // Two-byte characters are copied whole, because their second byte can be 0x7D, the code of
        // "}", and would otherwise end the value too early.
        if (c >= 0x81 && At(d, d.i + 1)) {
          value += char(c);
          value += char(At(d, d.i + 1));
          d.i += 2;
        } else {
          value += char(c);
          d.i += 1;
        }
      }
      SetStr(int32_t(n), value);
    } else {
      bool neg = false;
      if (At(d, d.i) == '-') {
        neg = true;
        ++d.i;
      }
      const int32_t v = DecimalAt(d);
      SetNum(int32_t(n), neg ? -v : v);
      while (At(d, d.i) && At(d, d.i) != ',' && At(d, d.i) != '}') ++d.i;
    }
  }
}

// The lookahead after a character: its bytes for the kinsoku count, and
// whether a wait follows at once.
static std::string Lookahead(const Display& d, size_t from, bool* wait_follows) {
  const bool english = Window().english;
  const std::string& no_end = Window().no_end;
  std::string L;
  int32_t chars = 0, mode = 0;   // 1 after "(", 2 after "/"
  for (size_t k = from; At(d, k) && chars < 128;) {
    const uint8_t b = At(d, k);
    // The ruby marks count for the line break in their own way: ruby text after "/" is left out,
    // as it takes no cell, and the marks themselves add nothing.
    if (!english && (b == '(' || b == '/' || b == ')') && !Literal(k)) {
      mode = b == '(' ? 1 : b == '/' ? 2 : 0;
      ++k;
      continue;
    }
    if (b >= 0x81 && At(d, k + 1)) {
      // Each base character is replaced by the first character of the no-end set, so that
      // KeepTogetherCount holds the whole group together. "(漢字/かんじ)。" becomes two opening brackets
      // and a full stop and counts 2. With an empty set the base adds nothing.
      if (mode == 1 && no_end.size() >= 2) L.append(no_end.substr(0, 2));
      else if (mode == 0) L.append(d.buf, k, 2);
      k += 2;
    } else {
      if (b >= 0x81) break;   // a lead byte before the end
      L += char(b);
      k += 1;
    }
    ++chars;
  }
  *wait_follows = !L.empty() && (L[0] == '@' || L[0] == '\\') && !Literal(from);
  return L;
}

// Draws the character at d.i with its delay, advance, line break and
// automatic click-string wait. False when the display ends.
static bool DrawCharacter(Display& d) {
  TextWindow& w = Window();
  const bool english = w.english;
  const uint8_t b0 = At(d, d.i);
  // Ruby text takes no cell of its own. Its bytes are logged and passed over, and RubyEnd draws
  // them all in one call from the buffer.
  if (d.ruby_state == 2) {
    const bool two = b0 >= 0x81 && At(d, d.i + 1);
    LogPageBytes(std::string_view(d.buf).substr(d.i, two ? 2 : 1));
    d.i += two ? 2 : 1;
    return true;
  }
  if (w.textmode == 0) ReportScriptError("错误！", "如果textmode未设置为非显示模式，则无法写入字符。");
  const int32_t W = Screen().width, H = Screen().height;
  // The cell has to lie inside the screen and the window rectangle, with its far edge strictly
  // below the limit. A glyph 26 wide on a screen 640 wide can start at 613 at most. The positions
  // are 64-bit, so the sums do not wrap.
  if (!(d.x >= 0 && d.y >= 0 && d.x + w.glyph_w < W && d.y + w.glyph_h < H && d.x >= w.rect_left &&
        d.y >= w.rect_top && d.x + w.glyph_w < w.rect_right && d.y + w.glyph_h < w.rect_bottom))
    ReportScriptError("错误！", "字符无法从输入中读取。");
  uint8_t p0 = b0, p1 = At(d, d.i + 1);
  bool one_byte = false, half = false, converted = false;
  if (english) {
    // A byte directly before the end or a wait mark is treated as a character of one byte. Pairing
    // it up would swallow the mark and lose the wait.
    if (p1 == 0 || p1 == '@' || p1 == '\\') {
      p1 = ' ';
      one_byte = true;
    } else if (Lifecycle().heart_mode && p1 == 0x94) {
      p1 = ' ';
      one_byte = true;
      half = true;
    }
  }
  // Printable ASCII is drawn as its full-width form in GBK: "A", 0x41, becomes 0xA3 0xC1, and a
  // space becomes 0xA1 0xA1. One byte of the text is consumed but a whole cell is filled.
  if (b0 >= 0x20 && b0 <= 0x7E) {
    if (b0 == ' ') {
      p0 = 0xA1;
      p1 = 0xA1;
    } else {
      p0 = 0xA3;
      p1 = uint8_t(b0 + 0x80);
    }
    one_byte = true;
    converted = true;
  } else if (b0 >= 0x81 && At(d, d.i + 1) == 0 && !one_byte) {
    // A lead byte before the end of the text: the text ends there. English
    // mode has already made it a one-byte character with a space.
    d.i += 1;
    return true;
  } else if (b0 < 0x81) {
    // Control bytes, 0x7F and 0x80 start no character: skipped.
    d.i += 1;
    return true;
  }
  const char pair[2] = {char(p0), char(p1)};
  // Converted characters enter the log in their full-width form, two bytes long. A one-byte
  // character that was not converted logs just its own byte, not the space added for drawing.
  LogPageBytes(std::string_view(pair, (one_byte && !converted) ? 1 : 2));
  const bool timed = !d.instant && !SkipModeNow();
  PrepareFont();
  DrawGlyph(p0, p1, int32_t(d.x), int32_t(d.y), d.in_button ? w.link_colour : TextColour());
  d.drew = true;
  if (!d.instant) {
    // The cell, with the shadow's offset or its column right of the cell.
    const bool offset = w.shadow && Fonts().shade_on;
    // The presented area has to cover the shadow as well. An offset of -3 starts 3 pixels further
    // left and adds 3 to the width; a plain shadow adds one column at the right.
    const int32_t dx = offset ? Fonts().shade_dx : (w.shadow ? 1 : 0), dy = offset ? Fonts().shade_dy : 0;
    PresentDisplayRect(int32_t(d.x) + std::min(dx, 0), int32_t(d.y) + std::min(dy, 0), w.glyph_w + std::abs(dx),
                       w.glyph_h + std::abs(dy));
  }
  // Once one delay has been cut short, the following characters get none, so a single click
  // completes the text up to the next wait.
  if (timed && !w.skip_to_page_end && !d.interrupted) {
    if (CharacterDelay(CharDelayMs())) {
      if (w.click_skips_page) w.skip_to_page_end = true;
      d.interrupted = true;
    }
  }
  // Recorded before the advance, because column and line may already point to the next line after
  // a break.
  w.last_column = w.column;
  w.last_line = w.line;
  // Advance and line break.
  const size_t next = d.i + (one_byte ? 1 : 2);
  bool wait_follows = false;
  const std::string L = Lookahead(d, next, &wait_follows);
  if (!w.vertical) d.x += half ? w.advance_x / 2 : w.advance_x;
  else d.y += w.advance_y;
  w.column += 1;
  const int32_t n = KeepTogetherCount(L);
  if (!w.vertical) {
    // The next character and the n that must stay with it have to fit. With left 21, 23 columns
    // and an advance of 26 the limit is 593: a next position of 593 stays on the line when n is 0,
    // but with n = 1 it is 619 and the line breaks first.
    if (d.x + int64_t(n) * w.advance_x > int64_t(w.text_left) + int64_t(w.columns - 1) * w.advance_x) BreakLine(d);
  } else {
    if (d.y + int64_t(n) * w.advance_y > int64_t(w.text_top) + int64_t(w.rows - 1) * w.advance_y) BreakLine(d);
  }
  d.i = next;
  // Automatic click-string wait after the character.
  const bool first_in_set = L.size() >= 2 && PairInSet(w.click_string, uint8_t(L[0]), uint8_t(L[1]));
  // In a run of click-string characters just the last one waits, and a mark written in the text
  // replaces the automatic wait. Without this test the player would have to click twice at the
  // same place.
  if (first_in_set || wait_follows) return true;
  if (PairInSet(w.click_string, p0, p1) && !d.underscore) {
    d.underscore = false;
    if (Hooks().textgosub_mode) {
      // The routine returns right after the character: at the script byte
      // the assembly took it from when that is known, else counted back from
      // the end of the line.
      if (g_line && d.i >= 1 && d.i - 1 < g_line->resume.size()) {
        ScriptPosition = g_line->resume[d.i - 1];
      } else {
        const size_t rest = std::strlen(d.buf.c_str() + d.i);
        ScriptPosition = std::max(0, ScriptPosition - int32_t(rest));
      }
    }
    // The inserted wait consumes no byte of the text.
    return w.line < w.rows - w.click_margin ? ClickWaitAt(d) : PageWaitAt(d);
  }
  d.underscore = false;
  d.page_cleared = false;
  return true;
}

// The next byte c at or after from that is markup (not outside text).
static size_t FindMarkup(const Display& d, char c, size_t from) {
  // Markup inside outside text is passed over. The result is npos when no real mark is left.
  size_t k = d.buf.find(c, from);
  while (k != std::string::npos && Literal(k)) k = d.buf.find(c, k + 1);
  return k;
}

static bool RubyStart(Display& d) {
  TextWindow& w = Window();
  // A "/" or ")" of outside text closes no group.
  const size_t slash = FindMarkup(d, '/', d.i + 1);
  const size_t close = slash == std::string::npos ? std::string::npos : FindMarkup(d, ')', slash + 1);
  const size_t end = std::strlen(d.buf.c_str());
  // Nothing has been changed up to here, so false lets DisplayText draw the "(" as an ordinary
  // character.
  if (slash == std::string::npos || close == std::string::npos || close >= end) return false;
  LogPageBytes("(");
  d.base_start = d.i;
  d.anchor_x = d.x;
  d.anchor_y = d.y;
  d.ruby_state = 1;
  // Characters are counted as two bytes each. In a group with two base and three ruby characters
  // the distances are 4 and 6 bytes and give 2 and 3.
  const int64_t base_count = int64_t(slash - d.i - 1) / 2, ruby_count = int64_t(close - slash - 1) / 2;
  d.extra = 0;
  if (!w.vertical) {
    const int64_t ruby_width = ruby_count * d.ruby_w, base_width = base_count * w.advance_x;
    const int64_t limit = int64_t(w.text_left) + int64_t(w.columns) * w.advance_x;
    if (ruby_width <= base_width) {
      // A group must not be split between lines, so a line without room for it is ended before its
      // first character. The anchor has to be taken again, because BreakLine moves the drawing
      // position.
      if (d.x + (base_count + 1) * w.advance_x >= limit) {
        BreakLine(d);
        d.anchor_x = d.x;
        d.anchor_y = d.y;
      }
    } else {
      if (d.x + ruby_width + w.advance_x >= limit) {
        BreakLine(d);
        d.anchor_x = d.x;
        d.anchor_y = d.y;
      }
      // When the ruby is longer than its base, the base is centred under it. Five ruby characters
      // of 13 over two glyphs of 26 give 65 - 52 = 13 extra pixels: 6 are added here and 6 in
      // RubyEnd.
      d.extra = ruby_width - base_count * w.glyph_w;
      d.x += d.extra / 2;
    }
  } else {
    const int64_t ruby_len = ruby_count * d.ruby_h;
    if (ruby_len > base_count * w.glyph_h) {
      d.extra = ruby_len - base_count * w.glyph_h;
      d.y += d.extra / 2;
    }
  }
  d.i += 1;
  return true;
}

static void RubyText(Display& d) {
  LogPageBytes("/");
  d.span = int64_t(d.i - d.base_start) * Window().advance_x / 2 + d.extra;
  // From now on DrawCharacter logs the bytes without drawing them, until RubyEnd takes over at the
  // ")".
  d.ruby_state = 2;
  d.i += 1;
  d.ruby_start = d.i;
}

static void RubyEnd(Display& d) {
  TextWindow& w = Window();
  LogPageBytes(")");
  const std::string ruby = d.buf.substr(d.ruby_start, std::min<size_t>(d.i - d.ruby_start, 99));
  d.i += 1;
  // State 3 lets a new "(" open the next group, whereas states 1 and 2 make it an ordinary
  // character.
  d.ruby_state = 3;
  // A zero advance moves no column.
  if (w.advance_x != 0) w.column += int32_t(d.extra / w.advance_x);
  if (!w.vertical) d.x += d.extra / 2;
  else d.y += d.extra / 2;
  RubyLayout L;
  L.face = w.ruby_face;
  L.page_face = w.page_face;
  L.ruby_w = d.ruby_w;
  L.ruby_h = d.ruby_h;
  L.glyph_w = w.glyph_w;
  L.vertical = w.vertical;
  L.shadow = w.shadow;
  // The ruby is drawn from the anchor, which was taken before the base was centred, and with the
  // plain text colour even inside a button. The clamps bring the 64-bit positions back into the
  // range the call takes.
  DrawRuby(ruby, int32_t(std::clamp<int64_t>(d.anchor_x, INT32_MIN, INT32_MAX)),
           int32_t(std::clamp<int64_t>(d.anchor_y, INT32_MIN, INT32_MAX)),
           int32_t(std::clamp<int64_t>(d.span, INT32_MIN, INT32_MAX)), TextColour(), L);
  d.extra = 0;
}

static void ButtonStart(Display& d) {
  d.i += 1;
  int32_t number;
  if (At(d, d.i) >= '0' && At(d, d.i) <= '9') {
    number = DecimalAt(d);
    g_buttons.counter = number;
  } else {
    // The first button without a number takes the start value, and later ones count up from there:
    // a start of 0 gives 0, 1, 2.
    if (g_buttons.counter == -2000) g_buttons.counter = g_buttons.start;
    number = g_buttons.counter;
    g_buttons.counter = number + 1;
  }
  d.in_button = true;
  d.button_kept = int32_t(g_buttons.list.size()) < kMaxPageButtons;
  if (!d.button_kept) return;   // the page holds 100: the text is drawn, not registered
  PageTextButton btn;
  btn.number = number;
  btn.x0 = int32_t(d.x);
  btn.y0 = int32_t(d.y);
  // This copies the caption without moving the position, so the main loop still draws the same
  // text, in the link colour. The copy stops at ">" or at 255 bytes and steps by whole characters.
  for (size_t k = d.i; At(d, k) && At(d, k) != '>' && btn.text.size() < 255; k += 2) {
    btn.text += char(At(d, k));
    if (!At(d, k + 1) || btn.text.size() >= 255) break;
    btn.text += char(At(d, k + 1));
  }
  g_buttons.list.push_back(btn);
}

static void ButtonEnd(Display& d) {
  const TextWindow& w = Window();
  if (d.in_button && d.button_kept) {
    PageTextButton& btn = g_buttons.list.back();
    int64_t x1 = d.x - 1;
    // A line break after the last character has put the next cell back at the line's start, so d.x
    // - 1 lies left of the text. The button then reaches to the end of its line: with left 21, 23
    // columns and an advance of 26, to 618.
    if (x1 < w.text_left) x1 = int64_t(w.text_left) + int64_t(w.columns) * w.advance_x - 1;
    btn.x1 = int32_t(std::clamp<int64_t>(x1, INT32_MIN, INT32_MAX));
    btn.str.clear();
  }
  d.in_button = d.button_kept = false;
  d.i += 1;
}

void DisplayText(std::string_view text) {
  TextWindow& w = Window();
  Display d;
  // The assembled line is at most 507 bytes; zeros after it keep every
  // lookahead inside the buffer.
  d.buf.assign(text.substr(0, std::min<size_t>(text.size(), 507)));
  // Text after a 0 byte is cut off before the length is counted, so the character count given to
  // auto mode matches what can be shown.
  const size_t nul = d.buf.find('\0');
  if (nul != std::string::npos) d.buf.resize(nul);
  w.last_line_chars = int32_t(d.buf.size() / 2);
  NoteDisplayedText(int32_t(d.buf.size()));   // auto mode counts the line's characters
  d.buf.append(4, '\0');
  d.start_position = ScriptPosition;
  g_pending_end = 0;   // the next text goes on from where the last one stopped
  const bool english = w.english;
  // Ruby mode 2 makes room for ruby on lines with a ruby group; a "(" of
  // outside text starts none.
  bool has_group = false;
  for (size_t k = d.buf.find('('); k != std::string::npos && !has_group; k = d.buf.find('(', k + 1))
    has_group = !Literal(k);
  d.ruby_on = !english && (w.ruby_mode == 1 || (w.ruby_mode == 2 && has_group));
  if (d.ruby_on) {
    d.ruby_w = w.ruby_w == -1 ? w.glyph_w / 2 : w.ruby_w;
    d.ruby_h = w.ruby_h == -1 ? w.glyph_h / 2 : w.ruby_h;
  }
  // The direction may change on an empty page alone, since the cells already drawn would not fit
  // the other layout. PageWaitAt does the same at a page's end.
  if (w.column == 0 && w.line == 0) w.vertical = w.vertical_pending;
  if (w.page_face.empty()) w.page_face = Fonts().next_page_face;
  PlaceCursor(d);
  const int32_t cl = std::max(w.rect_left, 0), ct = std::max(w.rect_top, 0);
  const int32_t cr = std::min(w.rect_right, Screen().width - 1), cb = std::min(w.rect_bottom, Screen().height - 1);
  // When no part of the window lies on the screen, the call ends before the window is opened, and
  // the text is neither drawn nor logged.
  if (int64_t(cr) - cl + 1 < 1 || int64_t(cb) - ct + 1 < 1) return;
  // The window opens with its effect before the first character, even for a text that holds
  // nothing but marks. shown has to be set first, as composing asks for it.
  if (!w.on_screen) {
    w.shown = true;
    RefreshWindowArea(2, true);
    w.on_screen = true;
  }
  PrepareFont();
  d.instant = IsInstant();
  for (;;) {
    const uint8_t b = At(d, d.i);
    if (b == 0) {
      // The line is ended unless a page wait has just cleared the page or the cursor already
      // stands at a line start. Otherwise an empty line would appear at the top of the new page.
      if (!d.page_cleared && w.column != 0) NewLine(true);
      break;
    }
    // Blanks are no markup: outside text skips them like any other text.
    if (b == '\t' || (b == ' ' && !english)) {
      d.i += 1;
      continue;
    }
    // This test has to come before all the marks below, so that "@", "\\" or "{" coming from
    // outside text appear as characters and start nothing.
    if (Literal(d.i)) {
      if (!DrawCharacter(d)) return;
      continue;
    }
    if (b == '@') {
      if (!ClickWaitAt(d)) return;
      d.i += 1;
      continue;
    }
    if (b == '\\') {
      if (!PageWaitAt(d)) return;
      d.i += 1;
      continue;
    }
    if (b == '_') {
      d.underscore = true;
      d.i += 1;
      // A wait mark right after "_" is removed: "_@" does not wait. On its own, "_" holds back the
      // automatic wait of the next click-string character.
      if (At(d, d.i) == '@' || At(d, d.i) == '\\') d.i += 1;
      if (english) {
        // The "_" itself, or the wait mark it deleted, is drawn, and the
        // flag still holds for the next character.
        d.i -= 1;
        if (!DrawCharacter(d)) return;
        d.underscore = true;
      }
      continue;
    }
    if (!english) {
      bool handled = true;
      switch (b) {
        case '!': {
          d.i += 1;
          const uint8_t c = At(d, d.i);
          if (c == 'd' || c == 'w') {
            d.i += 1;
            // "!d500" waits half a second and can be cut short by a click or skip mode, while
            // "!w500" runs its full time.
            RunTimedWait(DecimalAt(d), c == 'd');
            PrepareFont();
          } else if (c == 's' && At(d, d.i + 1) == 'd') {
            w.speed = w.speed_dialog ? w.default_speed[0] : -1;
            d.i += 2;
            // The speed decides whether characters are presented one by one, so instant has to
            // follow each change of it within the text.
            d.instant = IsInstant();
          } else if (c == 's') {
            d.i += 1;
            w.speed = DecimalAt(d);
            d.instant = IsInstant();
          }
          break;
        }
        case '#': {
          // Six hex digits, with the error of the colour parameter reader.
          uint32_t c = 0;
          for (size_t k = 1; k <= 6; ++k) {
            const uint8_t h = At(d, d.i + k);
            const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (v < 0) ReportScriptError("文本错误", "颜色指定有误。请以HTML相同格式（例如：#75fe1b）进行指定。");
            c = c * 16 + uint32_t(v);
          }
          w.colour_r = uint8_t(c >> 16);
          w.colour_g = uint8_t(c >> 8);
          w.colour_b = uint8_t(c);
          d.i += 7;
          break;
        }
        case '&': {
          d.i += 1;
          const int32_t n = DecimalAt(d);
          // The table has 256 entries; a larger number takes none.
          if (n < kColourTableSize) {
            const uint32_t c = w.colour_table[n];
            w.colour_r = uint8_t(c >> 16);
            w.colour_g = uint8_t(c >> 8);
            w.colour_b = uint8_t(c);
          }
          break;
        }
        case '(':
          handled = d.ruby_state != 1 && d.ruby_state != 2 && RubyStart(d);
          break;
        case '/':
          if (d.ruby_state == 1) {
            RubyText(d);
          } else if (At(d, d.i + 1) == 0) {
            // A "/" as the last byte suppresses the line break, so the next text continues on this
            // line. The jump still passes the final presenting of instant text.
            goto done_no_break;   // no line break at the end of this text
          } else {
            ReportScriptError("错误", "显示文字中的 / 的次数不能超过换行文字。");
          }
          break;
        case ')':
          if (d.ruby_state == 2) RubyEnd(d);
          else handled = false;
          break;
        case '<': ButtonStart(d); break;
        case '>':
          if (d.in_button) ButtonEnd(d);
          else handled = false;
          break;
        case '{': RunAssignments(d); break;
        default: handled = false; break;
      }
      if (handled) continue;
    }
    if (!DrawCharacter(d)) return;
  }
done_no_break:
  if (d.instant && d.drew) PresentWindowRect();
}

void DisplayAssembledText(const AssembledLine& line) {
  // Literal and the resume lookup in DrawCharacter read the line through this pointer, which is
  // valid just for the duration of the call.
  g_line = &line;
  struct Reset {
    ~Reset() { g_line = nullptr; }
  } reset;   // also when a fatal error unwinds
  DisplayText(line.text);
}

void DisplayStringParameter(const std::string& s, bool outside) {
  AssembledLine line;
  line.text = s.substr(0, std::min(s.size(), s.find('\0')));
  line.literal.assign(line.text.size(), outside ? '\1' : '\0');
  // The parameter was read from the script before the display began, so each byte resumes at the
  // same place, the current position.
  line.resume.assign(line.text.size(), ScriptPosition);
  DisplayAssembledLine(line);
}

//-----------------------------------------------------------------------------
// [SECTION] Window layer
//-----------------------------------------------------------------------------

#if defined(__SSE2__)
// Sixteen bytes of a row: p := p x k / 255 truncated.
KELV_PLAIN_PIXEL_LOOP static inline void TintSixteen(uint8_t* p, const uint16_t* k) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Both factors are at most 255, so a product is at most 65025 and fits 16 unsigned bits. The sum
  // of the next step, 65025 + 254 + 1 = 65280, does not wrap either, so the lanes need no
  // widening.
  __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), _mm_loadu_si128(reinterpret_cast<const __m128i*>(k)));
  __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 8)));
  lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), one), 8);
  hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), one), 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
}
#endif

// p[i] := p[i] x k[i] / 255 truncated: the blend table's value, computed as
// (v + (v >> 8) + 1) >> 8, which is exact for every pair of 8-bit values, 16
// bytes at a time where the processor has SSE2.
KELV_PLAIN_PIXEL_LOOP static void TintRow(uint8_t* p, size_t n, const uint16_t* k) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) TintSixteen(p + i, k + i);
#endif
  // Handles the last bytes, fewer than 16 of them, or the whole row without SSE2. The formula is
  // the same, so the result does not depend on the processor.
  for (; i < n; ++i) {
    const uint32_t v = uint32_t(p[i]) * k[i];
    p[i] = uint8_t((v + (v >> 8) + 1) >> 8);
  }
}

void DrawTextWindowLayer(ImageObject* target, const ClipRect& clip) {
  TextWindow& w = Window();
  // The loops below step three bytes per pixel, so targets of another depth are left untouched.
  if (!target || !target->has_surface || target->surface.bit_count != 24) return;
  DibSurface& s = target->surface;
  const int32_t left = std::max({w.rect_left, clip.left, 0});
  const int32_t top = std::max({w.rect_top, clip.top, 0});
  const int32_t right = std::min({w.rect_right, clip.right, Screen().width - 1, s.width - 1});
  const int32_t bottom = std::min({w.rect_bottom, clip.bottom, Screen().height - 1, s.height - 1});
  // Returns before on_screen is set, so a composed area that misses the window does not count as
  // having drawn it.
  if (right < left || bottom < top) return;
  const ClipRect area{left, top, right, bottom};
  // A colour of -1 means a picture background. White is passed over, because a factor of 255
  // leaves the pixels as they are.
  if (w.window_colour == -1) {
    if (w.window_picture.has_surface) DrawImage(&area, w.rect_left, w.rect_top, &w.window_picture, target);
  } else if (w.window_colour != 0xFFFFFF) {
    // c := c x channel / 255 truncated, one factor per byte of the row.
    const size_t n = size_t(right - left + 1) * 3;
    std::vector<uint16_t> k(n);
    for (size_t i = 0; i < n; i += 3) {
      // Pixels lie in memory as blue, green, red, so the lowest byte of the colour comes first.
      // The factors are the same for all rows and are built once.
      k[i] = uint8_t(w.window_colour);
      k[i + 1] = uint8_t(w.window_colour >> 8);
      k[i + 2] = uint8_t(w.window_colour >> 16);
    }
    for (int32_t y = top; y <= bottom; ++y) TintRow(RowPointer(s, y) + size_t(left) * 3, n, k.data());
  }
  // Set even when the text itself is hidden or the backlog is being viewed: the background alone
  // counts as the window being up.
  w.on_screen = true;
  if (w.text_hidden || (g_hooks.backlog_viewing && g_hooks.backlog_viewing())) return;
  TextLayerBuffers& L = TextLayer();
  if (L.width != s.width || L.height != s.height) return;
  // Only the pixels that can hold text are looked at; the shadows they cast
  // may fall anywhere in the area.
  if (L.ink.right < L.ink.left) return;
  const int32_t ink_left = std::max(left, L.ink.left), ink_right = std::min(right, L.ink.right);
  const int32_t ink_top = std::max(top, L.ink.top), ink_bottom = std::min(bottom, L.ink.bottom);
  if (ink_right < ink_left || ink_bottom < ink_top) return;
  const bool offset = w.shadow && Fonts().shade_on;
  const bool right_shadow = w.shadow && !Fonts().shade_on;
  if (offset) {
    const int32_t dx = Fonts().shade_dx, dy = Fonts().shade_dy;
    // Offset shadows get a pass of their own before the letters. In a single pass the shadow of
    // one letter would darken a neighbour that was already drawn.
    for (int32_t y = ink_top; y <= ink_bottom; ++y)
      for (int32_t x = ink_left; x <= ink_right; ++x) {
        const uint8_t a = L.coverage[size_t(y) * size_t(L.width) + size_t(x)];
        const int64_t px = int64_t(x) + dx, py = int64_t(y) + dy;
        if (!a || px < left || px > right || py < top || py > bottom) continue;
        uint8_t* p = RowPointer(s, int32_t(py)) + size_t(px) * 3;
        for (int k = 0; k < 3; ++k) p[k] = Blend(p[k], 255u - a);
      }
  }
  for (int32_t y = ink_top; y <= ink_bottom; ++y) {
    uint8_t* p = RowPointer(s, y);
    const uint8_t* c = RowPointer(L.colour.surface, y);
    const uint8_t* cov = L.coverage.data() + size_t(y) * size_t(L.width);
    for (int32_t x = ink_left; x <= ink_right; ++x) {
      const uint8_t a = cov[x];
      if (!a) continue;
      uint8_t* q = p + size_t(x) * 3;
      const uint8_t* v = c + size_t(x) * 3;
      // The layer's colour is added without scaling, so it has to be stored already weighted by
      // its coverage. The background keeps the share 255 - a, and the sum is held at 255.
      for (int k = 0; k < 3; ++k) q[k] = uint8_t(std::min(255u, uint32_t(Blend(q[k], 255u - a)) + v[k]));
      // The shadow falls on the next pixel to the right, which the loop has not reached yet. If
      // that pixel holds text, its own letter is blended over the shadow afterwards, so this
      // depends on going from left to right.
      if (right_shadow && x + 1 <= right) {
        uint8_t* n = q + 3;
        for (int k = 0; k < 3; ++k) n[k] = Blend(n[k], 255u - a);
      }
    }
  }
}

static bool TextWindowShownHook() { return Window().shown; }
static void DrawTextWindowHook(const ClipRect& clip) { DrawTextWindowLayer(&SceneBuffer(), clip); }

//-----------------------------------------------------------------------------
// [SECTION] Display hook, texec and the dump
//-----------------------------------------------------------------------------

// A page-change request of texec2 comes due at the next text or tag.
static void NewPageFromTextPath() {
  StoreTextPage();
  ClearTextPage();
}

static void CursorQuery(int32_t* column, int32_t* line) {
  *column = Window().column;
  *line = Window().line;
}
static int32_t ColumnsQuery() { return Window().columns; }
static int32_t RowsQuery() { return Window().rows; }

// texec: what the last text wait left pending is done now.
static void TextExec(bool page_request_only) {
  TextWindow& w = Window();
  const int32_t pending = g_pending_end;
  // Cleared before the work starts, so a second call without a new wait in between does nothing.
  g_pending_end = 0;
  if (pending == 1) {
    if (w.column != 0) NewLine(true);
  } else if (pending == 2) {
    // In this case the page is not ended here. The request comes due at the next text or tag,
    // through NewPageFromTextPath.
    if (page_request_only) {
      RequestPageChange();
      return;
    }
    StoreTextPage();
    ClearTextPage();
    w.column = w.line = 0;
  }
}

// After a right-click routine the wait it interrupted is shown again.
static void RedisplayMark(char mark) {
  const char text[2] = {mark, 0};
  // DisplayText is called directly, without an assembled line, so the mark has no literal flag and
  // runs as a wait.
  DisplayText(std::string_view(text, 1));
}

static std::string ColourText(uint32_t c) {
  static const char kHex[] = "0123456789abcdef";
  std::string s = "#";
  // Takes four bits at a time from the highest: 0xFFFF00 gives "#ffff00". Bits above the lowest 24
  // are ignored.
  for (int k = 20; k >= 0; k -= 4) s += kHex[(c >> k) & 15];
  return s;
}

static void DumpText(JsonWriter& j) {
  const TextWindow& w = Window();
  auto pair = [&](const char* key, int64_t a, int64_t b) {
    j.Key(key);
    j.BeginArray();
    j.Int(a);
    j.Int(b);
    j.EndArray();
  };
  j.BeginObject();
  pair("text_pos", w.text_left, w.text_top);
  pair("grid", w.columns, w.rows);
  pair("glyph", w.glyph_w, w.glyph_h);
  pair("advance", w.advance_x, w.advance_y);
  j.Key("speed");
  j.Int(w.speed);
  j.Key("bold");
  j.Bool(w.bold);
  j.Key("shadow");
  j.Bool(w.shadow);
  j.Key("window_colour");
  // A negative colour stands for a picture background and is written as the number -1, while real
  // colours are written as text.
  if (w.window_colour < 0) j.Int(-1);
  else j.String(ColourText(uint32_t(w.window_colour)));
  j.Key("window_picture");
  j.String(GbkToUtf8(w.window_picture_name));
  j.Key("rect");
  j.BeginArray();
  for (int32_t v : {w.rect_left, w.rect_top, w.rect_right, w.rect_bottom}) j.Int(v);
  j.EndArray();
  j.Key("colour");
  j.String(ColourText(uint32_t(w.colour_r) << 16 | uint32_t(w.colour_g) << 8 | w.colour_b));
  pair("cursor", w.column, w.line);
  pair("last_cell", w.last_column, w.last_line);
  j.Key("shown");
  j.Bool(w.shown);
  j.Key("on_screen");
  j.Bool(w.on_screen);
  j.Key("text_hidden");
  j.Bool(w.text_hidden);
  j.Key("textmode");
  j.Int(w.textmode);
  j.Key("erase_mode");
  j.Int(w.erase_mode);
  j.Key("vertical");
  j.Bool(w.vertical);
  j.Key("vertical_pending");
  j.Bool(w.vertical_pending);
  j.Key("english");
  j.Bool(w.english);
  j.Key("ruby_mode");
  j.Int(w.ruby_mode);
  pair("ruby_size", w.ruby_w, w.ruby_h);
  j.Key("kinsoku");
  j.Bool(!w.kinsoku_off);
  j.Key("click_string");
  j.String(GbkToUtf8(w.click_string));
  j.Key("click_margin");
  j.Int(w.click_margin);
  j.Key("indent");
  j.Int(w.indent);
  j.Key("hyphen");
  j.String(GbkToUtf8(w.hyphen));
  j.Key("underline");
  j.Int(w.underline);
  j.Key("default_speed");
  j.BeginArray();
  for (int32_t v : w.default_speed) j.Int(v);
  j.EndArray();
  j.Key("speed_index");
  j.Int(w.speed_index);
  j.Key("modes");
  j.BeginObject();
  for (auto [k, v] : {std::pair{"linepage", w.linepage}, {"linepage2", w.linepage2}, {"pagetag", w.pagetag},
                      {"zenkakko", w.zenkakko}, {"heart", Lifecycle().heart_mode}, {"click_skips_page", w.click_skips_page}}) {
    j.Key(k);
    j.Bool(v);
  }
  j.EndObject();
  pair("link_colours", w.link_colour, w.link_highlight);
  j.Key("last_wait_page");
  j.Bool(w.last_wait_page);
  j.Key("page_face");
  j.String(GbkToUtf8(w.page_face));
  j.Key("next_page_face");
  j.String(GbkToUtf8(Fonts().next_page_face));
  j.Key("default_face");
  j.String(GbkToUtf8(Fonts().default_face));
  j.Key("text_type");
  j.Int(Fonts().text_type);
  j.Key("shade");
  if (Fonts().shade_on) {
    j.BeginArray();
    j.Int(Fonts().shade_dx);
    j.Int(Fonts().shade_dy);
    j.EndArray();
  } else {
    j.Null();
  }
  j.Key("sprite_font");
  // A glyph width of -1 means that no sprite font has been set. RenderSpriteCell tests the same
  // value before it falls back on the page face.
  if (Fonts().sprite.glyph_w == -1) {
    j.Null();
  } else {
    const SpriteFont& f = Fonts().sprite;
    j.BeginObject();
    j.Key("face");
    j.String(GbkToUtf8(f.face));
    pair("glyph", f.glyph_w, f.glyph_h);
    pair("advance", f.advance_x, f.advance_y);
    j.Key("bold");
    j.Bool(f.bold);
    j.Key("shadow");
    j.Bool(f.shadow);
    j.EndObject();
  }
  j.Key("chips");
  j.BeginArray();
  for (int32_t c : w.chips) j.Int(c);
  j.EndArray();
  j.Key("buttons");
  j.BeginArray();
  for (const PageTextButton& b : g_buttons.list) {
    j.BeginObject();
    j.Key("number");
    j.Int(b.number);
    j.Key("x");
    j.BeginArray();
    j.Int(b.x0);
    j.Int(b.x1);
    j.EndArray();
    j.Key("y");
    j.Int(b.y0);
    j.Key("text");
    j.String(GbkToUtf8(b.text));
    j.EndObject();
  }
  j.EndArray();
  j.Key("page_text");
  j.String(GbkToUtf8(g_page_text));
  j.EndObject();
}

static ImageObject* WindowPictureForSprites() {
  // Callers get null while the background is a colour, and otherwise a pointer to the window's own
  // image, which this file keeps and reloads.
  return Window().window_colour == -1 ? &Window().window_picture : nullptr;
}
static void ReloadWindowPicture() {
  TextWindow& w = Window();
  // With a colour background or no name there is nothing to load, and the present image is left
  // alone.
  if (w.window_colour != -1 || w.window_picture_name.empty()) return;
  ResetImage(&w.window_picture);
  LoadImageRetry(&w.window_picture, w.window_picture_name);
}
static void InvalidateWindowRect() {
  const TextWindow& w = Window();
  InvalidateArea(w.rect_left, w.rect_right, w.rect_top, w.rect_bottom);
}
static bool ShadeDistance(int32_t* dx, int32_t* dy) {
  *dx = Fonts().shade_dx;
  *dy = Fonts().shade_dy;
  // The offsets are filled in either way; the result tells whether they are in use.
  return Fonts().shade_on;
}
// strsp: the request's layout, the spfont face when one was given, else the page face.
static void RenderSpriteCell(const TextSpriteRequest& r, uint32_t colour, ImageObject* pic, int32_t colour_left,
                             int32_t mask_left) {
  TextSpriteLayout L;
  L.columns = r.columns;
  L.rows = r.lines;
  L.glyph_w = r.glyph_w;
  L.glyph_h = r.glyph_h;
  L.advance_x = r.advance_x;
  L.advance_y = r.advance_y;
  L.bold = r.bold;
  L.shadow = r.shadow;
  L.face = Fonts().sprite.glyph_w != -1 ? Fonts().sprite.face : Window().page_face;
  RenderTextSpriteCell(r.text, L, colour, pic, colour_left, mask_left);
}
static void SetChipVisible(int32_t n, bool visible) { SetSpriteVisible(n, visible ? 1 : 0); }

static void LinkSprites() {
  // Gives the sprite code its access to the window and takes SetChipVisible in return. Without
  // that last hook the window chips would not follow the window.
  SpriteHooks& h = SpriteOutside();
  h.erase_text_window = EraseTextWindow;
  h.text_window_picture = WindowPictureForSprites;
  h.reload_text_window_picture = ReloadWindowPicture;
  h.invalidate_text_window = InvalidateWindowRect;
  h.shade_distance = ShadeDistance;
  h.render_text_cell = RenderSpriteCell;
  g_hooks.set_sprite_visible = SetChipVisible;
}

namespace {
struct TextWindowRegistrar {
  TextWindowRegistrar() {
    Layers().text_window_shown = TextWindowShownHook;
    Layers().draw_text_window = DrawTextWindowHook;
    RegisterDumpSection("text", DumpText);
    SetTextDisplayHook(DisplayAssembledText);
    RegisterLifecycleStep(LifecycleStep::PassTextRules, PassTextRules);
    RegisterLifecycleStep(LifecycleStep::PassInitialSettings, PassInitialSettings);
    RegisterLifecycleStep(LifecycleStep::PassScreenPictures, ScreenLayer);
    // The switch for the line-break rules is hung on the music channel step, so the step's name
    // gives no hint of it here. It touches no other field.
    RegisterLifecycleStep(LifecycleStep::GameMusicChannel, GameKinsokuSwitch);
    RegisterLifecycleStep(LifecycleStep::GameClearStates, GameClearStates);
    RegisterLifecycleStep(LifecycleStep::GameTextWindow, GameTextWindow);
    RegisterLifecycleStep(LifecycleStep::GameBacklog, GameBacklog);
    RegisterLifecycleStep(LifecycleStep::GamePageFace, GamePageFace);
    RegisterLifecycleStep(LifecycleStep::GameClickCursors, GameClickCursors);
    RegisterLifecycleStep(LifecycleStep::GameClearLayers, ClearTextLayer);
    RegisterLifecycleStep(LifecycleStep::DefineEndDefaultFace, DefineEndDefaultFace);
    // The index is read at each call, so the menu sees the present value and not the one from
    // start-up.
    MenuSettings().text_speed_index = [] { return Window().speed_index; };
    LinkSprites();
    SetNewPageHook(NewPageFromTextPath);
    TextWindowQueries q;
    q.cursor = CursorQuery;
    q.columns = ColumnsQuery;
    q.rows = RowsQuery;
    SetTextWindowQueries(q);
    TextExecHook = TextExec;
    RedisplayWaitMark = RedisplayMark;
  }
};
}  // namespace
// Constructing this object does all the registering during static initialisation, before main
// starts, so start-up code does not have to call this file.
static const TextWindowRegistrar kTextWindowRegistrar;
