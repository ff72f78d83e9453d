// The wait loop: input flags and play modes, PumpMessage with the 30 ms tick,
// the idle of a wait round, CtrlHeld and KeyDown, the animation tick with its
// job table, TimedWait, ClickWait with the animated cursor over its saved
// background, the right-click and backlog interfaces, the sprite animation
// wait, the game-reset share and the dump section "input".
//
// Index
//   [SECTION] State
//   [SECTION] Message pump and 30 ms tick
//   [SECTION] Idle of a round
//   [SECTION] Keys
//   [SECTION] Animation tick
//   [SECTION] Timed wait
//   [SECTION] Click-wait cursor
//   [SECTION] Click wait
//   [SECTION] Right click and backlog
//   [SECTION] Sprite animation wait
//   [SECTION] Reset and dump
#include "interaction/wait_loop.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/compositor.h"
#include "graphics/draw_image.h"
#include "graphics/image_loader.h"
#include "interaction/window_proc.h"
#include "platform/automation.h"
#include "platform/dump.h"
#include "script/flow.h"
#include "script/interpreter.h"

// Written by the kept-files module (global variables, read marks, settings,
// logs); weakly bound, so the waits work before that module exists.
void SaveKeptFiles() __attribute__((weak));

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

static constexpr uint32_t kTimerIntervalMs = 30;   // the window timer
static constexpr uint32_t kKeptFilesAfterMs = 1000;
static constexpr int32_t  kVoicePollMs = 30;       // auto mode while a voice plays

static InputFlags g_flags;
static PlayModes g_modes;
static ClickCursor g_cursors[2];
static ClickWaitRequest g_request;
static WaitHooks g_hooks;
static SpwaitSpriteAccess g_sprite_access;

InputFlags& Flags() { return g_flags; }
PlayModes& Modes() { return g_modes; }
static ClickCursorSource g_cursor_source = nullptr;
ClickCursorSource SetClickCursorSource(ClickCursorSource fn) {
  ClickCursorSource before = g_cursor_source;
  g_cursor_source = fn;
  return before;
}
ClickCursorRef WaitCursor(int32_t n) {
  n = std::clamp(n, 0, 1);
  if (g_cursor_source) return g_cursor_source(n);
  ClickCursor& c = g_cursors[n];
  return {&c.image, &c.text_relative, &c.x, &c.y};
}
ClickWaitRequest& ClickWaitInput() { return g_request; }
WaitHooks& WaitHooksTable() { return g_hooks; }
SpwaitSpriteAccess& SpwaitSprites() { return g_sprite_access; }

void NoteDisplayedText(int32_t bytes) { g_modes.last_text_bytes = std::max(bytes, 0); }

void SkipAndAutoOff() {
  Interp().skip_mode = false;
  g_modes.auto_mode = false;
}

bool LastMessageWasRelease(MouseButton b) {
  return g_flags.last == LastMessageKind::Event && g_flags.last_event.kind == EventKind::ButtonUp &&
         g_flags.last_event.button == b;
}

// Milliseconds from `start` to now on the wrapping clock.
static uint32_t Since(uint32_t start) { return NowMs() - start; }

static int64_t Earlier(int64_t bound, int64_t other) {
  if (other < 0) return bound;
  return bound < 0 ? other : std::min(bound, other);
}

//-----------------------------------------------------------------------------
// [SECTION] Message pump and 30 ms tick
//-----------------------------------------------------------------------------

namespace {
struct TimerState {
  bool                     running = true;
  bool                     anchored = false;   // last_ms is valid
  uint32_t                 last_ms = 0;
  std::vector<TimerTickFn> jobs;
};
}  // namespace
static TimerState g_timer;

void RegisterTimerTick(TimerTickFn fn) {
  if (std::find(g_timer.jobs.begin(), g_timer.jobs.end(), fn) == g_timer.jobs.end()) g_timer.jobs.push_back(fn);
}

void SetTimerTickRunning(bool running) {
  if (running && !g_timer.running) {
    g_timer.last_ms = NowMs();
    g_timer.anchored = true;
  }
  g_timer.running = running;
}

// True (and the tick's time taken) when the timer message is due.
static bool TakeTimerTick() {
  if (!g_timer.running) return false;
  uint32_t now = NowMs();
  if (!g_timer.anchored) {
    g_timer.anchored = true;
    g_timer.last_ms = now;
    return false;
  }
  if (now - g_timer.last_ms < kTimerIntervalMs) return false;
  g_timer.last_ms = now;
  return true;
}

// Milliseconds until the next timer message; -1 while it is stopped.
static int64_t TimerDueIn() {
  if (!g_timer.running) return -1;
  if (!g_timer.anchored) return kTimerIntervalMs;
  uint32_t since = Since(g_timer.last_ms);
  return since >= kTimerIntervalMs ? 0 : int64_t(kTimerIntervalMs - since);
}

bool PumpMessage(bool sleep, IdleKind kind, int32_t max_sleep_ms) {
  if (TakeTimerTick()) {
    g_flags.last = LastMessageKind::Timer;
    g_flags.last_param = 0;
    for (size_t i = 0; i < g_timer.jobs.size(); i++) g_timer.jobs[i]();
    return true;
  }
  Event e;
  if (TakeEvent(&e)) {
    WindowProc(e);
    return true;
  }
  if (sleep) IdleRound(kind, max_sleep_ms);
  return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Idle of a round
//-----------------------------------------------------------------------------

// When the next animation step is due (set by AnimationTick).
static bool g_wake_valid = false;
static uint32_t g_wake_at = 0;

static int64_t AnimationWakeIn() {
  if (!g_wake_valid) return -1;
  int32_t left = int32_t(g_wake_at - NowMs());
  return left > 0 ? left : -1;   // a step that is past is the tick's to take, not a reason to spin
}

// One idle: deadline ends the wait (the platform knows the wait may end);
// wake only brings the next round forward (animations, cursor steps).
static void IdleFor(IdleKind kind, int64_t deadline, int64_t wake) {
  if (PendingEventCount() > 0) return;   // something to read: no sleep
  int64_t bound = deadline;
  // Headless, an input wait that only input can end must reach the platform
  // without a bound, so that a run whose input is used up ends.
  bool only_input_ends = kind == IdleKind::InputWait && deadline < 0 && IsHeadless() && ScriptedInputDueIn() < 0;
  if (!only_input_ends) {
    bound = Earlier(bound, wake);
    bound = Earlier(bound, AnimationWakeIn());
    bound = Earlier(bound, TimerDueIn());
  }
  PlatformIdle(kind, int32_t(std::min<int64_t>(bound, INT32_MAX)));
}

void IdleRound(IdleKind kind, int32_t max_ms) { IdleFor(kind, max_ms < 0 ? -1 : max_ms, -1); }

//-----------------------------------------------------------------------------
// [SECTION] Keys
//-----------------------------------------------------------------------------

bool CtrlHeld() {
  const InputState& in = Input();
  bool need_alt = g_modes.ctrl_alt || (g_hooks.ctrl_needs_alt && g_hooks.ctrl_needs_alt());
  return in.focused && in.key_down[KEY_CTRL] && (!need_alt || in.key_down[KEY_ALT]);
}

bool KeyDown(std::string_view name) {
  Key k = KeyFromName(name);
  return k != KEY_NONE && Input().focused && Input().key_down[k];
}

static bool KeyHeld(Key k) { return Input().focused && Input().key_down[k]; }

//-----------------------------------------------------------------------------
// [SECTION] Animation tick
//-----------------------------------------------------------------------------

static std::vector<AnimationTicker>& Tickers() {
  static std::vector<AnimationTicker> tickers;
  return tickers;
}

void RegisterAnimationTicker(AnimationTicker fn) {
  auto& t = Tickers();
  if (fn && std::find(t.begin(), t.end(), fn) == t.end()) t.push_back(fn);
}

void UnregisterAnimationTicker(AnimationTicker fn) { std::erase(Tickers(), fn); }

// Copies an area of the display buffer to the window.
static void PaintArea(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (Composition().video_in_window) return;
  FrontBuffer& f = Front();
  const DibSurface& d = DisplayBuffer().surface;
  int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  int32_t x1 = int32_t(std::min<int64_t>(int64_t(x) + w, std::min(f.width, d.width)));
  int32_t y1 = int32_t(std::min<int64_t>(int64_t(y) + h, std::min(f.height, d.height)));
  if (x1 <= x0 || y1 <= y0) return;
  for (int32_t r = y0; r < y1; r++)
    std::memcpy(f.Row(r) + size_t(x0) * 3, RowPointer(d, r) + size_t(x0) * 3, size_t(x1 - x0) * 3);
  PresentRect(x0, y0, x1 - x0, y1 - y0);
}

// The area of the screen picture the last AnimationTick redrew (w = 0: none);
// the click wait puts its cursor back over it.
namespace {
struct RedrawnArea {
  int32_t x = 0, y = 0, w = 0, h = 0;
};
}  // namespace
static RedrawnArea g_redrawn;

// The redraw an animation step asks for: the dirty area recomposed and shown
// at once, as a transition of type 1 over that area would.
static void ShowDirtyArea() {
  ScreenArea a = DirtyRect();
  if (a.Empty()) return;
  ComposeScene(&a);
  // ComposeScene covers one pixel beyond the inclusive right and bottom.
  int32_t w = a.right - a.left + 2, h = a.bottom - a.top + 2;
  g_redrawn = {a.left, a.top, w, h};
  if (Layers().transition) {
    Layers().transition(1, &a);
    return;
  }
  EmptyDirtyRect();
  CopyImageRect(&DisplayBuffer(), a.left, a.top, w, h, SceneBuffer(), a.left, a.top);
  PaintArea(a.left, a.top, w, h);
}

// Milliseconds until a picture's next cell step (the step comes once more
// than its delay has passed); -1 when it does not step.
static int64_t PictureStepIn(const ImageObject& img, uint32_t now) {
  if (!img.has_surface || img.cells <= 1 || img.animation_mode == 3) return -1;
  if (img.animation_mode == 1 && img.cell + img.step >= img.cells) return -1;   // stopped on its last cell
  int64_t d = img.delay;
  if (d == -1) d = img.cell >= 0 && size_t(img.cell) < img.delay_list.size() ? img.delay_list[size_t(img.cell)] : 0;
  if (d < 0 || d >= kNoAnimationDelay) return -1;
  int64_t left = int64_t(img.step_time) + d + 1 - int64_t(now);
  if (now < img.step_time) left = 0;
  return std::max<int64_t>(left, 1);
}

// When the cell animation of the shown sprites and standing pictures steps
// next, so that waits wake for it (whoever steps them).
static int64_t PictureAnimationWakeIn(uint32_t now) {
  int64_t wake = -1;
  if (CompositorLayers& layers = Layers(); layers.sprite) {
    for (int32_t n = 0; n < 1000; n++) {
      LayerPicture p;
      if (!layers.sprite(n, &p) || !p.visible || !p.image || p.tag.empty() || p.tag[0] == '*') continue;
      wake = Earlier(wake, PictureStepIn(*p.image, now));
    }
  }
  for (int32_t slot = STANDING_L; slot <= STANDING_R; slot++) {
    const StandingPicture& p = Standing(slot);
    if (!p.tag.empty() && p.tag[0] != '*') wake = Earlier(wake, PictureStepIn(p.image, now));
  }
  return wake;
}

bool AnimationTick() {
  g_redrawn = RedrawnArea();
  uint32_t now = NowMs();
  bool redraw = false;
  auto& t = Tickers();
  int32_t wake = -1;
  for (size_t i = 0; i < t.size(); i++) {   // a job may register another
    int32_t w = -1;
    if (t[i](now, &w)) redraw = true;
    if (w >= 0 && (wake < 0 || w < wake)) wake = w;
  }
  if (!t.empty()) wake = int32_t(std::min<int64_t>(Earlier(wake, PictureAnimationWakeIn(now)), INT32_MAX));
  g_wake_valid = wake >= 0;
  g_wake_at = now + uint32_t(std::max(wake, 1));
  if (redraw) ShowDirtyArea();
  return redraw;
}

//-----------------------------------------------------------------------------
// [SECTION] Timed wait
//-----------------------------------------------------------------------------

// Pending left releases and characters belong to whatever came before a wait.
static void DropPendingClicksAndCharacters() {
  RemovePendingEvents(EventKind::ButtonUp, MouseButton::Left);
  RemovePendingEventsAnyButton(EventKind::Char);
}

void TimedWait(int32_t ms, bool interruptible) {
  DropPendingClicksAndCharacters();
  const uint32_t start = NowMs();
  // Enter ends the wait only as a press and release seen from a moment it was up.
  int32_t enter = 0;
  InterpreterState& s = Interp();
  while (!s.closing) {
    if (PumpMessage(false)) {
      if (LastMessageWasRelease(MouseButton::Left)) {
        // The click flag stays set: a click trap armed before the wait still
        // fires on it between commands.
        if (interruptible) return;
      } else if (interruptible) {
        if (CtrlHeld()) return;
        bool held = KeyHeld(KEY_RETURN);
        if (enter == 0 && !held) enter = 1;
        else if (enter == 1 && held) enter = 2;
        else if (enter == 2 && !held) return;
      }
    }
    if (s.closing || (s.skip_mode && interruptible)) return;
    AnimationTick();
    uint32_t elapsed = Since(start);
    if (ms <= 0 || elapsed >= uint32_t(ms)) return;
    IdleFor(IdleKind::Other, int64_t(uint32_t(ms) - elapsed), -1);
  }
}

bool CharacterDelayRound(int32_t max_sleep_ms) {
  if (PumpMessage(true, IdleKind::Other, std::max(max_sleep_ms, 0))) {
    bool enter = g_flags.last == LastMessageKind::Event && g_flags.last_event.kind == EventKind::Char &&
                 g_flags.last_event.code == 13;
    if (Interp().left_click || CtrlHeld() || enter) return true;
  }
  AnimationTick();
  return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Click-wait cursor
//-----------------------------------------------------------------------------

namespace {
struct CursorOnScreen {
  ImageObject* image = nullptr;   // the cursor of this wait (nullptr: none)
  int32_t      x = 0, y = 0;
  int32_t      w = 0, h = 0;      // the saved area: cell width + 1, height + 1
  ImageObject  backing;           // the screen picture under the area
  bool         drawn = false;     // the cursor is on the screen picture now
};
}  // namespace
static CursorOnScreen g_cursor;

static void SaveBacking() {
  CreateBlankImage(&g_cursor.backing, g_cursor.w, g_cursor.h);
  CopyImageRect(&g_cursor.backing, 0, 0, g_cursor.w, g_cursor.h, DisplayBuffer(), g_cursor.x, g_cursor.y);
}

static void RestoreBacking() {
  CopyImageRect(&DisplayBuffer(), g_cursor.x, g_cursor.y, g_cursor.w, g_cursor.h, g_cursor.backing, 0, 0);
}

// The cursor's area of the screen picture as it is now (to see whether a
// step changed anything).
static void TakeCursorArea(ImageObject* out) {
  CreateBlankImage(out, g_cursor.w, g_cursor.h);
  CopyImageRect(out, 0, 0, g_cursor.w, g_cursor.h, DisplayBuffer(), g_cursor.x, g_cursor.y);
}

static void DrawCursorCell() {
  static ImageObject before, after;
  TakeCursorArea(&before);
  RestoreBacking();
  DrawImage(nullptr, g_cursor.x, g_cursor.y, g_cursor.image, &DisplayBuffer());
  TakeCursorArea(&after);
  // A step that looks the same (a blank stand-in picture) costs no present.
  if (!g_cursor.drawn || before.surface.bits != after.surface.bits)
    PaintArea(g_cursor.x, g_cursor.y, g_cursor.w, g_cursor.h);
  g_cursor.drawn = true;
}

// After an animation redraw: where it covered the cursor's area, the new
// picture is what lies under the cursor; elsewhere the cursor is still on the
// screen picture over the old one. Then the cursor goes on top again.
static void CursorAfterRedraw() {
  int32_t x0 = std::max(g_redrawn.x, g_cursor.x), y0 = std::max(g_redrawn.y, g_cursor.y);
  int32_t x1 = int32_t(std::min(int64_t(g_redrawn.x) + g_redrawn.w, int64_t(g_cursor.x) + g_cursor.w));
  int32_t y1 = int32_t(std::min(int64_t(g_redrawn.y) + g_redrawn.h, int64_t(g_cursor.y) + g_cursor.h));
  if (x1 <= x0 || y1 <= y0) return;
  CopyImageRect(&g_cursor.backing, x0 - g_cursor.x, y0 - g_cursor.y, x1 - x0, y1 - y0, DisplayBuffer(), x0, y0);
  DrawCursorCell();
}

// Takes the cursor of the wait kind and saves the screen under its place.
static void BeginCursor(int32_t kind) {
  g_cursor = CursorOnScreen();
  ImageObject& img = *WaitCursor(kind == WAIT_PAGE ? 1 : 0).image;
  if (!img.has_surface) return;
  g_cursor.image = &img;
  g_cursor.x = g_request.cursor_x;
  g_cursor.y = g_request.cursor_y;
  g_cursor.w = CellWidth(img) + 1;
  g_cursor.h = img.surface.height + 1;
  SaveBacking();
}

// Puts the screen back under the cursor and shows it.
static void EndCursor() {
  if (g_cursor.image) {
    RestoreBacking();
    PaintArea(g_cursor.x, g_cursor.y, g_cursor.w, g_cursor.h);
  }
  g_cursor = CursorOnScreen();
}

static int32_t CursorDelay(const ImageObject& img) {
  if (img.delay == -1) {
    if (img.cell >= 0 && size_t(img.cell) < img.delay_list.size()) return img.delay_list[size_t(img.cell)];
    return 0;
  }
  return img.delay;
}

// Milliseconds until the cursor's next step; -1 when it does not step.
static int64_t CursorWakeIn() {
  if (!g_cursor.image || g_cursor.image->cells <= 1) return -1;
  const ImageObject& img = *g_cursor.image;
  if (img.animation_mode == 1 && img.cell + img.step >= img.cells) return -1;   // stopped on its last cell
  int64_t d = CursorDelay(img);
  if (d >= kNoAnimationDelay || d < 0) return -1;
  uint32_t since = Since(img.step_time);
  return since > uint32_t(d) ? 0 : int64_t(d - since + 1);
}

// One step of the cursor's cell animation (a cursor of one cell is never drawn).
static void StepCursor() {
  if (!g_cursor.image || g_cursor.image->cells <= 1) return;
  ImageObject& img = *g_cursor.image;
  uint32_t now = NowMs();
  int64_t d = CursorDelay(img);
  if (!(now < img.step_time || int64_t(now - img.step_time) > d)) return;
  img.cell += img.step;
  bool stopped = false;
  if (img.cell < 0 || img.cell >= img.cells) {
    switch (img.animation_mode) {
      case 0: img.cell = 0; break;
      case 1: img.cell = img.cells - 1; stopped = true; break;
      case 2: img.cell -= 2 * img.step; img.step = -img.step; break;
      default: break;
    }
    img.cell = std::clamp(img.cell, 0, img.cells - 1);
  }
  if (!stopped) DrawCursorCell();
  img.step_time = now;
}

//-----------------------------------------------------------------------------
// [SECTION] Click wait
//-----------------------------------------------------------------------------

static bool VoiceFinished() { return !(g_hooks.voice_playing && g_hooks.voice_playing()); }

// Milliseconds the auto mode waits after the wait began.
static int64_t AutoDelay() {
  int64_t t = g_modes.auto_time;
  if (t >= 0) return t;
  return int64_t(g_modes.last_text_bytes / 2) * -t;
}

// Milliseconds until auto mode or automatic click ends the wait (the auto
// mode polls a voice that still plays); -1 when only input can end it. Taken
// after the round's message, which may have switched auto mode on.
static int64_t ClickWaitDeadline(uint32_t start, bool autoclick) {
  uint32_t elapsed = Since(start);
  int64_t deadline = -1;
  if (g_modes.auto_mode)
    deadline = VoiceFinished() ? std::max<int64_t>(AutoDelay() - int64_t(elapsed), 0) : kVoicePollMs;
  if (autoclick)
    deadline = Earlier(deadline, std::max<int64_t>(int64_t(g_modes.auto_click_ms) - int64_t(elapsed), 0));
  return deadline;
}

// Until Esc is up again, so that the key does not also reach what the right
// click opens. Not an input wait: input meant for what follows (a click for
// the wait shown again after a routine) is not handed out here.
static void WaitForEscRelease() {
  while (KeyHeld(KEY_ESC) && !Interp().closing) PumpMessage(true, IdleKind::Other, -1);
}

void DoClickWait(int32_t kind, int32_t cursor_x, int32_t cursor_y) {
  g_request = {kind, cursor_x, cursor_y};
  ClickWait();
}

void ClickWait() {
  InterpreterState& s = Interp();
  Hooks().in_rgosub_routine = false;
  PumpMessage(false);
  DropPendingClicksAndCharacters();
  s.left_click = s.right_click = false;
  const bool autoclick = g_modes.auto_click_ms != 0;
  if (!autoclick && (CtrlHeld() || s.skip_mode)) return;

  if (g_request.kind == WAIT_CLICK || g_request.kind == WAIT_PAGE) BeginCursor(g_request.kind);
  else g_cursor = CursorOnScreen();
  const uint32_t start = NowMs();
  bool kept_files_saved = false;
  while (!s.closing) {
    uint32_t elapsed = Since(start);
    if (!kept_files_saved && elapsed > kKeptFilesAfterMs) {
      kept_files_saved = true;
      if (SaveKeptFiles) SaveKeptFiles();
    }
    if (g_modes.auto_mode && VoiceFinished() && int64_t(elapsed) >= AutoDelay()) break;
    if (autoclick && int64_t(elapsed) >= int64_t(g_modes.auto_click_ms)) break;
    bool handled = PumpMessage(false);
    if (s.closing) break;
    if (!autoclick) {
      if (s.left_click) {
        s.left_click = false;
        break;
      }
      if (CtrlHeld() || s.skip_mode) break;
    }
    if (g_request.kind != WAIT_NONE) {
      if (!autoclick && (s.right_click || KeyHeld(KEY_ESC))) {
        WaitForEscRelease();
        s.right_click = false;
        bool routine = RightClickIsRoutine();
        if (routine) {
          EndCursor();
          g_request.kind = WAIT_NONE;
        }
        RunRightClickAction();
        if (routine || s.sysmenu_restart || g_modes.game_loaded) {
          // The screen now belongs to what the action did: the cursor's old
          // background is not put back over it.
          g_cursor = CursorOnScreen();
          g_request.kind = WAIT_NONE;
          return;
        }
      }
      if (handled && g_flags.last == LastMessageKind::Event && g_flags.last_event.kind == EventKind::Wheel &&
          g_flags.last_event.delta > 0) {
        OpenBacklogViewer();
      }
    }
    if (AnimationTick() && g_cursor.drawn) CursorAfterRedraw();
    int64_t wake = g_request.kind != WAIT_NONE ? CursorWakeIn() : -1;
    IdleFor(IdleKind::InputWait, ClickWaitDeadline(start, autoclick), wake);
    if (g_request.kind != WAIT_NONE) StepCursor();
  }
  if (g_hooks.play_click_sound && !s.skip_mode) g_hooks.play_click_sound(g_request.kind == WAIT_PAGE ? 2 : 1);
  if (g_request.kind != WAIT_NONE) {
    EndCursor();
    g_request.kind = WAIT_NONE;
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Right click and backlog
//-----------------------------------------------------------------------------

// click turns the right-click switch off while it waits.
static bool g_right_click_suppressed = false;

static bool RightClickSwitchOn() {
  if (g_right_click_suppressed) return false;
  return g_hooks.get_right_click_switch ? g_hooks.get_right_click_switch() : true;
}

bool RightClickIsRoutine() {
  if (!RightClickSwitchOn()) return false;
  if (g_hooks.right_click_is_routine) return g_hooks.right_click_is_routine();
  return Hooks().right_click_gosub && !Hooks().rgosub.empty();
}

void RunRightClickAction() {
  if (!RightClickSwitchOn()) return;
  if (g_hooks.right_click_action) {
    g_hooks.right_click_action();
    return;
  }
  // Without the system menu the only right-click behaviour is the routine.
  if (!RightClickIsRoutine()) return;
  if (CallStackDepth() >= kCallStackLimit) ReportScriptError("栈错误", "rgosub处理的栈已溢出。");
  CallStackPush(ScriptPosition);
  Hooks().in_rgosub_routine = true;
  JumpToLabel(Hooks().rgosub);
}

void OpenBacklogViewer() {
  if (g_hooks.open_backlog) g_hooks.open_backlog();
}

// Used by click: the switch off for the duration, then as it was.
struct RightClickSwitchOff {
  bool before_suppressed = g_right_click_suppressed;
  bool had_hook = g_hooks.get_right_click_switch && g_hooks.set_right_click_switch;
  bool before_switch = had_hook ? g_hooks.get_right_click_switch() : true;
  RightClickSwitchOff() {
    g_right_click_suppressed = true;
    if (had_hook) g_hooks.set_right_click_switch(false);
  }
  ~RightClickSwitchOff() {
    g_right_click_suppressed = before_suppressed;
    if (had_hook) g_hooks.set_right_click_switch(before_switch);
  }
};

void ClickWaitWithoutRightClick() {
  RightClickSwitchOff off;
  ClickWait();
}

//-----------------------------------------------------------------------------
// [SECTION] Sprite animation wait
//-----------------------------------------------------------------------------

// The state of sprite n while it can still animate; false once it cannot
// (gone, hidden, one cell, no timed steps), which ends the wait.
static bool AnimatingSprite(int32_t n, SpwaitSpriteState* st) {
  if (!g_sprite_access.get || !g_sprite_access.get(n, st)) return false;
  if (!st->animating || st->cells <= 1 || st->mode < 0 || st->mode > 2) return false;
  return st->cell_delay >= 0 && st->cell_delay < kNoAnimationDelay;
}

// The wait of spwait. It ends on everything that stops the animation, and on
// the close, where the engine would wait for ever.
void WaitForSpriteAnimation(int32_t n) {
  SpwaitSpriteState st;
  if (!AnimatingSprite(n, &st)) return;
  const int32_t mode = st.mode;
  InterpreterState& s = Interp();
  if (mode != 1) {
    while (!s.closing && AnimatingSprite(n, &st) && st.cell == 0) TimedWait(1, false);
  }
  for (;;) {
    if (s.closing || !AnimatingSprite(n, &st)) return;
    if (mode == 1 && st.cell == st.cells - 1) {
      TimedWait(st.cell_delay, false);
      return;
    }
    if ((mode == 0 && st.cell == st.cells - 1) || (mode == 2 && st.cell == 0)) break;
    TimedWait(1, false);
  }
  // The last cell stays for one delay: the animation stands still meanwhile,
  // and afterwards steps at once.
  const int32_t delay = st.delay, shown = st.cell_delay;
  if (g_sprite_access.set_delay) g_sprite_access.set_delay(n, 99999);
  TimedWait(shown, false);
  if (g_sprite_access.set_delay) g_sprite_access.set_delay(n, delay);
  if (g_sprite_access.set_step_time) g_sprite_access.set_step_time(n, 0);
}

//-----------------------------------------------------------------------------
// [SECTION] Reset and dump
//-----------------------------------------------------------------------------

void LoadDefaultWaitCursors() {
  ImageLoadSettings& settings = ImageSettings();
  bool before = settings.cursor_loading;
  settings.cursor_loading = true;
  LoadImageRetry(WaitCursor(0).image, ":l/3,160,2;cursor0.bmp");
  LoadImageRetry(WaitCursor(1).image, ":l/3,160,2;cursor1.bmp");
  settings.cursor_loading = before;
}

void ResetWaitLoopForGame() {
  SkipAndAutoOff();
  g_modes.auto_click_ms = 0;
  g_modes.game_loaded = false;
  g_flags.click_value_var = -1;
  for (int32_t n = 0; n < 2; n++) {
    ClickCursorRef c = WaitCursor(n);
    *c.text_relative = true;
    *c.x = *c.y = 0;
  }
  LoadDefaultWaitCursors();
  g_request.kind = WAIT_NONE;
}

void ResetWaitLoopState() {
  g_flags = InputFlags();
  g_modes = PlayModes();
  for (ClickCursor& c : g_cursors) c = ClickCursor();
  g_request = ClickWaitRequest();
  g_cursor = CursorOnScreen();
  g_timer.running = true;
  g_timer.anchored = false;
  g_wake_valid = false;
  g_right_click_suppressed = false;
}

static void DumpInput(JsonWriter& w) {
  const InterpreterState& s = Interp();
  w.BeginObject();
  w.Key("skip");
  w.Bool(s.skip_mode);
  w.Key("auto");
  w.Bool(g_modes.auto_mode);
  w.Key("autoclick_ms");
  w.Int(g_modes.auto_click_ms);
  w.Key("no_wait");
  w.Bool(g_modes.no_wait);
  w.Key("kidoku_mode");
  w.Bool(s.kidoku_mode);
  w.Key("left_click");
  w.Bool(s.left_click);
  w.Key("right_click");
  w.Bool(s.right_click);
  w.Key("click_pos");
  w.BeginArray();
  w.Int(g_flags.click_x);
  w.Int(g_flags.click_y);
  w.EndArray();
  w.Key("wait_kind");
  w.Int(g_request.kind);
  w.EndObject();
}

static const struct InputDumpRegistrar {
  InputDumpRegistrar() { RegisterDumpSection("input", DumpInput); }
} kInputDump;
