// The wait loop: the input flags that the window procedure sets, the play
// modes that make waits end early (skip, auto, automatic click, no-wait, Ctrl
// skip), the message pump with its 30 ms tick, the timed wait, the click wait
// with its animated cursor, the animation tick and the key queries. Every
// wait of the engine is a small loop built from PumpMessage, AnimationTick
// and IdleRound.
//
// Index
//   [SECTION] Input flags
//   [SECTION] Play modes
//   [SECTION] Message pump, 30 ms tick and the idle of a round
//   [SECTION] Keys
//   [SECTION] Animation tick
//   [SECTION] Timed wait and click wait
//   [SECTION] Hooks into other modules
//   [SECTION] Game reset
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/surface.h"
#include "platform/platform.h"

// The click flags live in the interpreter's state, where the trap checks read
// them: Interp().left_click, Interp().right_click; skip mode is
// Interp().skip_mode and read-mark mode Interp().kidoku_mode.

//-----------------------------------------------------------------------------
// [SECTION] Input flags
//-----------------------------------------------------------------------------

// What the last message handled by PumpMessage was.
enum class LastMessageKind : uint8_t { None, Timer, Event };

struct InputFlags {
  bool      middle_click = false;       // set by a middle release; button waits clear it
  int32_t   click_x = -1, click_y = -1; // last button-down or left release; -1, -1 after clickclear
  int32_t   wheel_delta = 0;            // signed steps of the last wheel message
  LastMessageKind last = LastMessageKind::None;
  Event     last_event{EventKind::MouseMove};  // valid when last == Event
  int32_t   last_param = 0;             // character code, wheel delta, command number …
  int32_t   click_value_var = -1;       // lr_trap_value: numeric variable armed; -1 = off
};
InputFlags& Flags();

// The last message was a release of this button.
bool LastMessageWasRelease(MouseButton b);

//-----------------------------------------------------------------------------
// [SECTION] Play modes
//-----------------------------------------------------------------------------

struct PlayModes {
  bool    auto_mode = false;          // click waits end by themselves (auto time below)
  int32_t auto_click_ms = 0;          // automatic click interval; 0 = off, < 0 = at once
  bool    no_wait = false;            // "@" waits are ignored (the CLICKPAGE menu item)
  bool    click_skips_page = false;   // clickskippage
  bool    automode_menu = false;      // automode / mode_ext: the auto-mode item is offered
  int32_t auto_time = 1000;           // ms; < 0: per character of the last text line
  int32_t auto_time_min = 0, auto_time_max = 10000;  // slider range of the auto-speed dialog
  bool    ctrl_alt = false;           // ctrlalt: Ctrl skip needs Ctrl and Alt
  bool    use_esc_spc = false;        // useescspc: Space is no click
  bool    get_enter = false;          // getenter: Enter is no click
  bool    text_field_active = false;  // a text-input field has the keyboard
  bool    game_loaded = false;        // a saved game was loaded (set by the load, cleared by click)
  int32_t last_text_bytes = 0;        // bytes of the last line handed to the text display
};
PlayModes& Modes();

// The text display tells the auto-mode rule how long its last line was.
void NoteDisplayedText(int32_t bytes);
// Skip mode and auto mode off (skipoff, the close sequence, a cancelling release).
void SkipAndAutoOff();

//-----------------------------------------------------------------------------
// [SECTION] Message pump, 30 ms tick and the idle of a round
//-----------------------------------------------------------------------------

// Takes one message if there is one — the 30 ms timer when it is due, else the
// oldest event, which the window procedure handles — and returns true. With
// `sleep` and nothing to take it idles one round (kind, at most max_sleep_ms)
// and returns false.
bool PumpMessage(bool sleep, IdleKind kind = IdleKind::Other, int32_t max_sleep_ms = 5);

// The idle of one wait round: nothing when events wait in the queue; else the
// platform idle (input moves into the queue), bounded by max_ms (-1: none),
// the next 30 ms tick and the next animation step. Headless, an input wait
// without deadline and without timed input left lets the platform end a run
// whose input is used up.
void IdleRound(IdleKind kind, int32_t max_ms);

// Jobs of the 30 ms window timer (sound fades, music and movie polling).
using TimerTickFn = void (*)();
void RegisterTimerTick(TimerTickFn fn);
// Stops and restarts the timer (message boxes, the close confirmation).
void SetTimerTickRunning(bool running);

//-----------------------------------------------------------------------------
// [SECTION] Keys
//-----------------------------------------------------------------------------

// Ctrl (with ctrlalt: Ctrl and Alt) is down and the game window is in front.
bool CtrlHeld();
// A key of the key table ("a", "F5", "space" …) is down and the game window is
// in front; unknown names are never down.
bool KeyDown(std::string_view name);

//-----------------------------------------------------------------------------
// [SECTION] Animation tick
//-----------------------------------------------------------------------------

// One animation job (cell animation of sprites and standing pictures, plugin
// sprite timers, the Lua animation hook). It runs once per wait round with the
// clock reading; it returns true when it invalidated something that must be
// redrawn. When it has timed work it lowers *wake_in_ms (starting at -1 =
// none) to the milliseconds until its next step, so the round wakes for it.
using AnimationTicker = bool (*)(uint32_t now, int32_t* wake_in_ms);
// Adds a job; the same function twice is kept once.
void RegisterAnimationTicker(AnimationTicker fn);
void UnregisterAnimationTicker(AnimationTicker fn);

// Runs every job; when one asked for a redraw, the dirty area is recomposed
// and shown at once. Returns true when it redrew.
bool AnimationTick();

//-----------------------------------------------------------------------------
// [SECTION] Timed wait and click wait
//-----------------------------------------------------------------------------

// wait, delay, "!w"/"!d" in text, spwait. Interruptible: a left release, Ctrl,
// an Enter press and release, or skip mode end it early.
void TimedWait(int32_t ms, bool interruptible);

// One round of the text's per-character delay: pumps one message (idling up
// to max_sleep_ms when there is none) and runs the animation tick. True when
// the delay is cut short: a left click, Ctrl held, or an Enter character.
bool CharacterDelayRound(int32_t max_sleep_ms = 5);

enum ClickWaitKind : int32_t { WAIT_NONE = 0, WAIT_CLICK = 1, WAIT_PAGE = 2 };

// The click-wait cursors: 0 for click waits, 1 for page waits.
struct ClickCursor {
  ImageObject image;
  bool        text_relative = true;   // the offset counts from the text position
  int32_t     x = 0, y = 0;           // offset
};
// Where a cursor is kept. By default here; a module that keeps them with its
// own state (the text window, whose page state is saved) points the wait
// loop at its fields, so that there is one copy.
struct ClickCursorRef {
  ImageObject* image;
  bool*        text_relative;
  int32_t*     x;
  int32_t*     y;
};
using ClickCursorSource = ClickCursorRef (*)(int32_t n);
// nullptr: back to the own copy. Returns the source set before.
ClickCursorSource SetClickCursorSource(ClickCursorSource fn);
ClickCursorRef WaitCursor(int32_t n);   // n is 0 or 1 (clamped)

// The inputs of ClickWait, set by the caller: the kind (0 none: no cursor, no
// right clicks; 1 click; 2 page) and where the cursor goes (screen pixels).
struct ClickWaitRequest {
  int32_t kind = WAIT_NONE;
  int32_t cursor_x = 0, cursor_y = 0;
};
ClickWaitRequest& ClickWaitInput();

// The wait at "@" and "\" and of click. Ends at a left click, Ctrl, skip mode,
// automatic click, the auto-mode rule or the close; right click, Esc and the
// wheel run their actions. The kind is 0 afterwards (except on an early
// return through Ctrl or skip mode, which leaves it).
void ClickWait();
// Sets the request and runs ClickWait.
void DoClickWait(int32_t kind, int32_t cursor_x, int32_t cursor_y);
// ClickWait with the right-click switch off for its duration (click, lrclick).
void ClickWaitWithoutRightClick();

//-----------------------------------------------------------------------------
// [SECTION] Hooks into other modules
//-----------------------------------------------------------------------------

// What the waits use of modules built elsewhere. An empty entry means the
// feature is absent, and the wait behaves as the engine does without it.
struct WaitHooks {
  // The voice channel or a streamed voice still plays (auto mode waits for it).
  bool (*voice_playing)() = nullptr;
  // The click sound of a wait kind (1 click, 2 page) when one is set; not
  // called in skip mode.
  void (*play_click_sound)(int32_t kind) = nullptr;
  // The right-click action of the system menu (menu, backlog, routine).
  void (*right_click_action)() = nullptr;
  // Whether a right click starts a script routine (then the wait is left at once).
  bool (*right_click_is_routine)() = nullptr;
  // The right-click switch (rmode); click turns it off for its duration.
  bool (*get_right_click_switch)() = nullptr;
  void (*set_right_click_switch)(bool on) = nullptr;
  // The backlog viewer (wheel up at a text wait).
  void (*open_backlog)() = nullptr;
  // The ctrlalt switch when another module keeps it (Modes().ctrl_alt also counts).
  bool (*ctrl_needs_alt)() = nullptr;
  // clickskippage, for the text display that applies it.
  void (*set_click_skips_page)() = nullptr;
};
WaitHooks& WaitHooksTable();

// The right-click action as the waits run it. Without the system menu only
// the rgosub routine exists: it is called as the system menu would call it.
void RunRightClickAction();
bool RightClickIsRoutine();
// Wheel up at a text wait; nothing without a backlog.
void OpenBacklogViewer();

// The sprite table as spwait reads it (provided by the sprite module).
struct SpwaitSpriteState {
  bool    animating = false;   // loaded, visible, with a picture: the tick steps it
  int32_t mode = 3;            // 0 loop, 1 once, 2 back and forth, 3 none
  int32_t cell = 0, cells = 1;
  int32_t delay = 0;           // the delay field (-1: per-cell list)
  int32_t cell_delay = 0;      // the delay of the current cell, in ms
};
struct SpwaitSpriteAccess {
  bool (*get)(int32_t n, SpwaitSpriteState* out) = nullptr;   // false: no such sprite
  void (*set_delay)(int32_t n, int32_t delay) = nullptr;
  void (*set_step_time)(int32_t n, uint32_t ms) = nullptr;
};
SpwaitSpriteAccess& SpwaitSprites();

// spwait n: waits for sprite n's cell animation (see input_commands.cpp).
void WaitForSpriteAnimation(int32_t n);

//-----------------------------------------------------------------------------
// [SECTION] Game reset
//-----------------------------------------------------------------------------

// The wait loop's share of StartGame: skip, auto and automatic click off, the
// loaded-game flag and lr_trap_value cleared, the cursor offsets reset and the
// two cursor pictures loaded again.
void ResetWaitLoopForGame();
// Loads ":l/3,160,2;cursor0.bmp" and ":l/3,160,2;cursor1.bmp" (missing
// pictures become small black ones).
void LoadDefaultWaitCursors();
// Back to the start state of a run (tests); the hook tables and the cursor
// source are left as their owners set them.
void ResetWaitLoopState();
