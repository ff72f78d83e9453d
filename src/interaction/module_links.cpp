// The wait loop's connections to the modules built beside it: the text
// window's waits, per-character delay and click-wait cursors; the sprite
// table's cell animation and what spwait reads of it; the life-cycle steps of
// game start and closing.

#include "graphics/compositor.h"
#include "interaction/wait_loop.h"
#include "interaction/window_proc.h"
#include "script/interpreter.h"

#include "graphics/sprite.h"
#include "lifecycle/engine.h"
#include "text/text_window.h"

//-----------------------------------------------------------------------------
// [SECTION] Text window
//-----------------------------------------------------------------------------

// The text window keeps the cursors with its page state (saved with a game).
static ClickCursorRef TextWindowCursor(int32_t n) {
  TextWindow& w = Window();
  return {&w.cursor_image[n], &w.cursor_relative[n], &w.cursor_x[n], &w.cursor_y[n]};
}

// The round sleeps at most to the end of the character's delay, which keeps
// the characters' times exact.
static bool TextCharacterDelayRound(int32_t ms_left) { return CharacterDelayRound(ms_left); }
static bool TextSkipMode() { return Interp().skip_mode || CtrlHeld(); }
static bool TextNoWaitMode() { return Modes().no_wait; }
static bool TextResetRequested() { return Interp().sysmenu_restart; }
static void TextClickSkipsPage() { Window().click_skips_page = true; }
static void TextSpeedIndex(int32_t index) { Window().speed_index = index; }

static void LinkTextWindow() {
  TextWindowHooks& t = TextHooks();
  t.click_wait = DoClickWait;
  t.timed_wait = TimedWait;
  t.char_delay_round = TextCharacterDelayRound;
  t.skip_mode = TextSkipMode;
  t.no_wait_mode = TextNoWaitMode;
  t.reset_requested = TextResetRequested;
  SetClickCursorSource(TextWindowCursor);
  WaitHooksTable().set_click_skips_page = TextClickSkipsPage;
  MenuHooksTable().set_text_speed_index = TextSpeedIndex;   // the speed items of the menu
}

//-----------------------------------------------------------------------------
// [SECTION] Sprites
//-----------------------------------------------------------------------------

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

//-----------------------------------------------------------------------------
// [SECTION] Life cycle
//-----------------------------------------------------------------------------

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

static const struct ModuleLinks {
  ModuleLinks() {
    LinkTextWindow();
    LinkSprites();
    LinkLifecycle();
  }
} kModuleLinks;
