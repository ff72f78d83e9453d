// The wait loop's connections to the modules built beside it: the text
// window's waits, per-character delay and click-wait cursors; the sprite
// table's cell animation and what spwait reads of it; the life-cycle steps of
// game start and closing. Each part is compiled once its module is in the
// tree.
#include <type_traits>

#include "graphics/compositor.h"
#include "interaction/wait_loop.h"
#include "interaction/window_proc.h"
#include "script/interpreter.h"

#if __has_include("text/text_window.h")
#define KELV_LINK_TEXT 1
#include "text/text_window.h"
#endif
#if __has_include("graphics/sprite.h")
#define KELV_LINK_SPRITES 1
#include "graphics/sprite.h"
#endif
#if __has_include("lifecycle/window_shell.h")
#define KELV_LINK_LIFECYCLE 1
#include "lifecycle/engine.h"
#endif

//-----------------------------------------------------------------------------
// [SECTION] Text window
//-----------------------------------------------------------------------------

#ifdef KELV_LINK_TEXT
// The text window keeps the cursors with its page state (saved with a game).
static ClickCursorRef TextWindowCursor(int32_t n) {
  TextWindow& w = Window();
  return {&w.cursor_image[n], &w.cursor_relative[n], &w.cursor_x[n], &w.cursor_y[n]};
}

// The round sleeps at most to the end of the character's delay.
[[maybe_unused]] static bool TextCharacterDelayRound(int32_t ms_left) { return CharacterDelayRound(ms_left); }
static bool TextSkipMode() { return Interp().skip_mode || CtrlHeld(); }
static bool TextNoWaitMode() { return Modes().no_wait; }
static bool TextResetRequested() { return Interp().sysmenu_restart; }
static void TextClickSkipsPage() { Window().click_skips_page = true; }
static void TextSpeedIndex(int32_t index) { Window().speed_index = index; }

// Only a round that knows how long the character has left keeps the
// characters' times exact; the text window's own loop is used otherwise.
template <typename Hook>
static void LinkCharacterDelay(Hook* hook) {
  if constexpr (std::is_invocable_v<Hook, int32_t>) *hook = TextCharacterDelayRound;
}

static void LinkTextWindow() {
  TextWindowHooks& t = TextHooks();
  t.click_wait = DoClickWait;
  t.timed_wait = TimedWait;
  LinkCharacterDelay(&t.char_delay_round);
  t.skip_mode = TextSkipMode;
  t.no_wait_mode = TextNoWaitMode;
  t.reset_requested = TextResetRequested;
  SetClickCursorSource(TextWindowCursor);
  WaitHooksTable().set_click_skips_page = TextClickSkipsPage;
  MenuHooksTable().set_text_speed_index = TextSpeedIndex;   // the speed items of the menu
}
#else
static void LinkTextWindow() {}
#endif

//-----------------------------------------------------------------------------
// [SECTION] Sprites
//-----------------------------------------------------------------------------

#ifdef KELV_LINK_SPRITES
static bool TickSprites(uint32_t now, int32_t*) { return TickSpriteAnimation(now); }

static bool SpriteForSpwait(int32_t n, SpwaitSpriteState* out) {
  SpriteAnimationState s;
  if (!GetSpriteAnimationState(n, &s) || !s.loaded) return false;
  LayerPicture p;
  out->animating = Layers().sprite && Layers().sprite(n, &p) && p.visible;   // only shown sprites animate
  out->mode = s.mode;
  out->cell = s.cell;
  out->cells = s.cells;
  out->delay = s.delay;
  out->cell_delay = s.cell_delay;
  return true;
}

static void LinkSprites() {
  RegisterAnimationTicker(TickSprites);
  SpwaitSprites() = {SpriteForSpwait, SetSpriteAnimationDelay, SetSpriteStepTime};
}
#else
static void LinkSprites() {}
#endif

//-----------------------------------------------------------------------------
// [SECTION] Life cycle
//-----------------------------------------------------------------------------

#ifdef KELV_LINK_LIFECYCLE
static void ClearClickValue() { Flags().click_value_var = -1; }

static void GameModesOff() {
  PlayModes& m = Modes();
  m.auto_mode = false;
  m.auto_click_ms = 0;
  m.game_loaded = false;
}

static void CloseModesOff() {
  Modes().auto_mode = false;
  Modes().auto_click_ms = 0;
}

static bool CtrlNeedsAlt() { return Lifecycle().ctrlalt; }
static bool PageClickMode() { return Modes().no_wait; }

static void LinkLifecycle() {
  RegisterLifecycleStep(LifecycleStep::GameClearStates, ClearClickValue);
  RegisterLifecycleStep(LifecycleStep::GameModes, GameModesOff);
  RegisterLifecycleStep(LifecycleStep::GameClickCursors, LoadDefaultWaitCursors);
  RegisterLifecycleStep(LifecycleStep::CloseModes, CloseModesOff);
  MenuSettings().page_click_mode = PageClickMode;
  WaitHooksTable().ctrl_needs_alt = CtrlNeedsAlt;
}
#else
static void LinkLifecycle() {}
#endif

static const struct ModuleLinks {
  ModuleLinks() {
    LinkTextWindow();
    LinkSprites();
    LinkLifecycle();
  }
} kModuleLinks;
