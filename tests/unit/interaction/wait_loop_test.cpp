// Unit tests of the wait loop on the headless platform: the auto-mode rule,
// the click-wait cursor over its background, the animation tick's redraw and
// wake-ups, spwait against a sprite stand-in, the window procedure's flags and
// menu items, the 30 ms tick and the key queries.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/compositor.h"
#include "interaction/wait_loop.h"
#include "interaction/window_proc.h"
#include "platform/automation.h"
#include "platform/menu.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "script/flow.h"
#include "script/interpreter.h"
#include "script/loader.h"
#include "script/variables.h"

class InteractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformShutdown();
    Options() = RunOptions();
    ClearScriptedInput();
    ClearEventQueue();
    Input() = InputState();
    BuildDefaultMenu();
    ASSERT_TRUE(PlatformInit("headless", 64, 48));
    Interp() = InterpreterState{};
    Hooks() = HookLabels{};
    ReadMarkBitmap().clear();
    ResetWaitLoopState();
    // The hook tables as other modules set them come back after each test.
    saved_hooks_ = WaitHooksTable();
    saved_sprites_ = SpwaitSprites();
    saved_layers_ = Layers();
    saved_menu_hooks_ = MenuHooksTable();
    saved_source_ = SetClickCursorSource(nullptr);
    WaitHooksTable() = WaitHooks();
    SpwaitSprites() = SpwaitSpriteAccess();
    InitScreenBuffers(64, 48);
  }
  void TearDown() override {
    WaitHooksTable() = saved_hooks_;
    SpwaitSprites() = saved_sprites_;
    Layers() = saved_layers_;
    MenuHooksTable() = saved_menu_hooks_;
    SetClickCursorSource(saved_source_);
    ResetWaitLoopState();
    Interp() = InterpreterState{};
    for (AnimationTicker t : registered_) UnregisterAnimationTicker(t);
    ClearEventQueue();
    ReadMarkBitmap().clear();
    PlatformShutdown();
    Options() = RunOptions();
  }
  void AddTicker(AnimationTicker t) {
    RegisterAnimationTicker(t);
    registered_.push_back(t);
  }
  static Event Release(MouseButton b) {
    Event e{EventKind::ButtonUp};
    e.button = b;
    return e;
  }
  static Event Char(int32_t code) {
    Event e{EventKind::Char};
    e.code = code;
    return e;
  }
  std::vector<AnimationTicker> registered_;
  WaitHooks saved_hooks_;
  SpwaitSpriteAccess saved_sprites_;
  CompositorLayers saved_layers_;
  MenuHooks saved_menu_hooks_;
  ClickCursorSource saved_source_ = nullptr;
};

// The close as the life-cycle module ends it after its confirmation; a
// menu command stands for it here so that the test does not depend on that
// module's dialog.
static bool CloseCommand(int32_t id) {
  if (id != 49999) return false;
  CloseWithoutConfirmation();
  return true;
}

static std::vector<ScriptedEvent> CloseAfter(int64_t ms) {
  std::vector<ScriptedEvent> events(1);
  events[0].kind = ScriptedKind::Menu;
  events[0].value = 49999;
  events[0].wait_ms = ms;
  return events;
}

//-----------------------------------------------------------------------------
// Auto mode
//-----------------------------------------------------------------------------

static uint32_t g_voice_until = 0;
static bool VoiceUntil() { return int32_t(NowMs() - g_voice_until) < 0; }

TEST_F(InteractionTest, AutoModeEndsTheClickWait) {
  struct Case {
    int32_t auto_time, text_bytes, voice_ms;
    uint32_t lo, hi;      // elapsed bounds (the voice is polled every 30 ms)
  };
  const Case cases[] = {
      {-50, 40, 0, 1000, 1000},    // 20 characters at 50 ms
      {-50, 41, 0, 1000, 1000},    // an odd byte is no character
      {300, 40, 0, 300, 300},
      {0, 0, 0, 0, 0},
      {-50, 40, 1500, 1500, 1530},  // a voice still playing holds the wait
  };
  for (const Case& c : cases) {
    Modes().auto_mode = true;
    Modes().auto_time = c.auto_time;
    NoteDisplayedText(c.text_bytes);
    uint32_t start = NowMs();
    g_voice_until = start + uint32_t(c.voice_ms);
    WaitHooksTable().voice_playing = c.voice_ms ? VoiceUntil : nullptr;
    DoClickWait(WAIT_CLICK, 0, 0);
    uint32_t took = NowMs() - start;
    EXPECT_GE(took, c.lo) << c.auto_time << " " << c.voice_ms;
    EXPECT_LE(took, c.hi) << c.auto_time << " " << c.voice_ms;
    EXPECT_TRUE(Modes().auto_mode);
    EXPECT_EQ(ClickWaitInput().kind, WAIT_NONE);
  }
}

TEST_F(InteractionTest, SkipAndCtrlReturnAtOnceUnlessAutomaticClick) {
  Interp().skip_mode = true;
  ClickWaitInput().kind = WAIT_PAGE;
  uint32_t start = NowMs();
  ClickWait();
  EXPECT_EQ(NowMs(), start);
  EXPECT_EQ(ClickWaitInput().kind, WAIT_PAGE);   // an early return leaves the kind
  Modes().auto_click_ms = 250;
  ClickWait();
  EXPECT_EQ(NowMs() - start, 250u);
  EXPECT_EQ(ClickWaitInput().kind, WAIT_NONE);
}

//-----------------------------------------------------------------------------
// Click-wait cursor
//-----------------------------------------------------------------------------

static const uint32_t kCellColours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
static std::vector<uint32_t> g_seen;   // colours at the cursor, one per change

static uint32_t DisplayPixel(int32_t x, int32_t y) {
  const uint8_t* p = RowPointer(DisplayBuffer(), y) + size_t(x) * 3;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

static bool WatchCursor(uint32_t, int32_t*) {
  uint32_t c = DisplayPixel(21, 11);
  if (g_seen.empty() || g_seen.back() != c) g_seen.push_back(c);
  return false;
}

static void MakeCursor(ImageObject* img, int32_t cells, int32_t mode) {
  CreateBlankImage(img, 10 * cells, 10);
  for (int32_t i = 0; i < cells; i++) FillImageRect(img, kCellColours[i % 3], 10 * i, 0, 10 * i + 10, 10);
  img->tag = "cursor";
  img->cells = cells;
  img->cell = 0;
  img->delay = 100;
  img->animation_mode = mode;
  img->mode = TransMode::COPY;
  img->step = 1;
  img->step_time = NowMs();
}

TEST_F(InteractionTest, CursorAnimatesAndItsBackgroundComesBack) {
  FillImageRect(&DisplayBuffer(), 0x808080, 0, 0, 64, 48);
  MakeCursor(WaitCursor(0).image, 3, 2);
  g_seen.clear();
  AddTicker(WatchCursor);
  Modes().auto_click_ms = 450;
  DoClickWait(WAIT_CLICK, 20, 10);
  // Back and forth: 1, 2, 1, 0 at steps after 101, 202, 303, 404 ms.
  std::vector<uint32_t> want = {0x808080, kCellColours[1], kCellColours[2], kCellColours[1], kCellColours[0]};
  EXPECT_EQ(g_seen, want);
  EXPECT_EQ(DisplayPixel(21, 11), 0x808080u);
  EXPECT_EQ(DisplayPixel(30, 20), 0x808080u);   // the saved area reaches one past the cell
  const uint8_t* front = Front().Row(11) + 21 * 3;
  EXPECT_EQ(front[0], 0x80);
}

TEST_F(InteractionTest, CursorOfOneCellIsNeverDrawn) {
  FillImageRect(&DisplayBuffer(), 0x808080, 0, 0, 64, 48);
  MakeCursor(WaitCursor(1).image, 1, 0);
  g_seen.clear();
  AddTicker(WatchCursor);
  Modes().auto_click_ms = 300;
  DoClickWait(WAIT_PAGE, 20, 10);
  EXPECT_EQ(g_seen, std::vector<uint32_t>{0x808080});
}

// A redraw while the cursor is up, 150 ms into the wait, of an area of the
// screen (the background changed there).
static uint32_t g_redraw_at = 0;
static ScreenArea g_redraw_area;
static bool RedrawLater(uint32_t now, int32_t* wake) {
  if (g_redraw_at == 0) return false;
  int32_t left = int32_t(g_redraw_at - now);
  if (left > 0) {
    *wake = left;
    return false;
  }
  g_redraw_at = 0;
  FillImageRect(&BackgroundImage(), 0x3050A0, 0, 0, 64, 48);
  InvalidateArea(g_redraw_area.left, g_redraw_area.right, g_redraw_area.top, g_redraw_area.bottom);
  return true;
}

TEST_F(InteractionTest, RedrawsDuringTheWaitLeaveNoCursorBehind) {
  struct Case {
    ScreenArea area;           // left, right, top, bottom
    uint32_t   at_21_11, at_29_19;   // the cursor's place after the wait
  };
  const Case cases[] = {
      {{0, 9, 0, 9}, 0x808080, 0x808080},      // elsewhere: the old picture stays under the cursor
      {{0, 63, 0, 47}, 0x3050A0, 0x3050A0},    // over the cursor: the new picture is under it
      {{15, 25, 5, 15}, 0x3050A0, 0x808080},   // over part of it
  };
  for (const Case& c : cases) {
    FillImageRect(&BackgroundImage(), 0x808080, 0, 0, 64, 48);
    FillImageRect(&DisplayBuffer(), 0x808080, 0, 0, 64, 48);
    MakeCursor(WaitCursor(0).image, 3, 0);
    AddTicker(RedrawLater);
    g_redraw_area = c.area;
    g_redraw_at = NowMs() + 150;   // after the first step has drawn the cursor
    Modes().auto_click_ms = 450;
    DoClickWait(WAIT_CLICK, 20, 10);
    EXPECT_EQ(DisplayPixel(21, 11), c.at_21_11) << c.area.left << "," << c.area.top;
    EXPECT_EQ(DisplayPixel(29, 19), c.at_29_19) << c.area.left << "," << c.area.top;
    const uint8_t* front = Front().Row(11) + 21 * 3;
    EXPECT_EQ(uint32_t(front[2]) << 16 | uint32_t(front[1]) << 8 | front[0], c.at_21_11);
  }
}

//-----------------------------------------------------------------------------
// Animation tick
//-----------------------------------------------------------------------------

static std::vector<uint32_t> g_steps;
static uint32_t g_first_step = 0;

// Steps every 70 ms from g_first_step and asks to be woken for the next.
static bool SeventyMs(uint32_t now, int32_t* wake) {
  uint32_t since = now - g_first_step;
  uint32_t next = (since / 70 + 1) * 70;
  if (since % 70 == 0 && (g_steps.empty() || g_steps.back() != since)) g_steps.push_back(since);
  *wake = int32_t(next - since);
  return false;
}

TEST_F(InteractionTest, RoundsWakeForAnimationSteps) {
  g_steps.clear();
  g_first_step = NowMs();
  AddTicker(SeventyMs);
  TimedWait(300, false);
  EXPECT_EQ(g_steps, (std::vector<uint32_t>{0, 70, 140, 210, 280}));
}

static bool g_redraw_once = false;
static bool RedrawCorner(uint32_t, int32_t*) {
  if (!g_redraw_once) return false;
  g_redraw_once = false;
  InvalidateArea(0, 9, 0, 9);
  return true;
}

TEST_F(InteractionTest, AnimationTickShowsTheDirtyArea) {
  FillImageRect(&BackgroundImage(), 0x3050A0, 0, 0, 64, 48);
  AddTicker(RedrawCorner);
  EXPECT_FALSE(AnimationTick());
  g_redraw_once = true;
  EXPECT_TRUE(AnimationTick());
  EXPECT_EQ(DisplayPixel(5, 5), 0x3050A0u);
  EXPECT_EQ(DisplayPixel(40, 40), 0u);   // outside the area nothing was shown
  EXPECT_TRUE(DirtyRect().Empty());
  const uint8_t* front = Front().Row(5) + 5 * 3;
  EXPECT_EQ(front[0], 0xA0);
  EXPECT_EQ(front[2], 0x30);
}

//-----------------------------------------------------------------------------
// spwait against a sprite stand-in animated as the sprite table does it
//-----------------------------------------------------------------------------

namespace {
struct FakeSprite {
  bool     visible = true;
  int32_t  mode = 0, cell = 0, cells = 3, delay = 100, step = 1;
  uint32_t step_time = 0;
  std::vector<std::pair<uint32_t, int32_t>> shown;   // (time, cell) at each change
};
}  // namespace
static FakeSprite g_sprite;

static bool StepFakeSprite(uint32_t now, int32_t* wake) {
  FakeSprite& s = g_sprite;
  if (!s.visible || s.cells <= 1 || s.mode == 3) return false;
  if (now < s.step_time || int64_t(now - s.step_time) > s.delay) {
    s.cell += s.step;
    if (s.cell < 0 || s.cell >= s.cells) {
      if (s.mode == 0) s.cell = 0;
      else if (s.mode == 1) { s.cell = s.cells - 1; return false; }
      else if (s.mode == 2) { s.cell -= 2 * s.step; s.step = -s.step; }
    }
    s.step_time = now;
    s.shown.push_back({now, s.cell});
  }
  *wake = int32_t(s.step_time + uint32_t(s.delay) + 1 - now);
  return false;
}

static bool GetFakeSprite(int32_t n, SpwaitSpriteState* out) {
  if (n != 7) return false;
  out->animating = g_sprite.visible;
  out->mode = g_sprite.mode;
  out->cell = g_sprite.cell;
  out->cells = g_sprite.cells;
  out->delay = g_sprite.delay;
  out->cell_delay = g_sprite.delay;
  return true;
}
static void SetFakeDelay(int32_t, int32_t d) { g_sprite.delay = d; }
static void SetFakeStepTime(int32_t, uint32_t t) { g_sprite.step_time = t; }

TEST_F(InteractionTest, SpwaitEndsAfterTheLastCellWasShownForOneDelay) {
  struct Case {
    int32_t  mode;
    uint32_t took;          // ms spwait waits from the start of the animation
    int32_t  cell_after;    // the cell at the first tick afterwards
  };
  // 3 cells, 100 ms: a step comes 101 ms after the last one.
  const Case cases[] = {
      {0, 302, 0},   // 0, 1, 2 (at 202), shown 100 ms, then straight back to 0
      {1, 302, 2},   // 1 at 101, 2 at 202, then one delay; it stays on 2
      {2, 504, 1},   // 1, 2, 1, 0 (at 404), shown 100 ms, then on to 1
  };
  AddTicker(StepFakeSprite);
  SpwaitSprites() = {GetFakeSprite, SetFakeDelay, SetFakeStepTime};
  for (const Case& c : cases) {
    g_sprite = FakeSprite();
    g_sprite.mode = c.mode;
    uint32_t start = NowMs();
    g_sprite.step_time = start;
    WaitForSpriteAnimation(7);
    EXPECT_EQ(NowMs() - start, c.took) << "mode " << c.mode;
    EXPECT_EQ(g_sprite.delay, 100) << "mode " << c.mode;
    AnimationTick();
    EXPECT_EQ(g_sprite.cell, c.cell_after) << "mode " << c.mode;
  }
}

TEST_F(InteractionTest, SpwaitReturnsAtOnceWhereTheAnimationCannotEnd) {
  AddTicker(StepFakeSprite);
  SpwaitSprites() = {GetFakeSprite, SetFakeDelay, SetFakeStepTime};
  struct Case { bool visible; int32_t mode, cells, sprite; };
  const Case cases[] = {
      {true, 0, 1, 7},    // one cell
      {true, 2, 1, 7},
      {true, 3, 3, 7},    // no animation
      {false, 0, 3, 7},   // hidden: the tick does not step it
      {true, 0, 3, 8},    // no such sprite
  };
  for (const Case& c : cases) {
    g_sprite = FakeSprite();
    g_sprite.visible = c.visible;
    g_sprite.mode = c.mode;
    g_sprite.cells = c.cells;
    g_sprite.step_time = NowMs();
    uint32_t start = NowMs();
    WaitForSpriteAnimation(c.sprite);
    EXPECT_EQ(NowMs(), start) << c.mode << " " << c.cells << " " << c.sprite;
  }
  SpwaitSprites() = SpwaitSpriteAccess();
  WaitForSpriteAnimation(7);   // without a sprite table
}

TEST_F(InteractionTest, SpwaitEndsAtTheClose) {
  AddTicker(StepFakeSprite);
  SpwaitSprites() = {GetFakeSprite, SetFakeDelay, SetFakeStepTime};
  g_sprite = FakeSprite();
  g_sprite.delay = 1000;
  g_sprite.step_time = NowMs();
  uint32_t start = NowMs();
  RegisterMenuCommandHandler(CloseCommand);
  SetScriptedInput(CloseAfter(150));
  WaitForSpriteAnimation(7);
  UnregisterMenuCommandHandler(CloseCommand);
  EXPECT_TRUE(Interp().closing);
  EXPECT_LT(NowMs() - start, 200u);
}

//-----------------------------------------------------------------------------
// Window procedure
//-----------------------------------------------------------------------------

TEST_F(InteractionTest, ReleasesSetClicksUnlessTheyEndSkipOrAuto) {
  InterpreterState& s = Interp();
  s.skip_mode = true;
  WindowProc(Release(MouseButton::Left));
  EXPECT_FALSE(s.skip_mode);
  EXPECT_FALSE(s.left_click);
  WindowProc(Release(MouseButton::Left));
  EXPECT_TRUE(s.left_click);
  Modes().auto_mode = true;
  WindowProc(Release(MouseButton::Right));
  EXPECT_FALSE(Modes().auto_mode);
  EXPECT_FALSE(s.right_click);
  WindowProc(Release(MouseButton::Right));
  EXPECT_TRUE(s.right_click);
  WindowProc(Release(MouseButton::Middle));
  EXPECT_TRUE(Flags().middle_click);
  EXPECT_TRUE(LastMessageWasRelease(MouseButton::Middle));
}

TEST_F(InteractionTest, ClickValueIsStoredOnceAfterArming) {
  CreateVariableStore(100);
  Flags().click_value_var = 3;
  WindowProc(Release(MouseButton::Middle));
  EXPECT_EQ(GetNum(3), -1);
  EXPECT_EQ(Flags().click_value_var, -1);
  WindowProc(Release(MouseButton::Left));
  EXPECT_EQ(GetNum(3), -1);
  Flags().click_value_var = 4;
  WindowProc(Release(MouseButton::Left));
  EXPECT_EQ(GetNum(4), 1);
}

TEST_F(InteractionTest, CharactersAsClicks) {
  struct Case {
    int32_t code;
    bool    use_esc_spc, get_enter, field;
    bool    click;
  };
  const Case cases[] = {
      {' ', false, false, false, true},  {' ', true, false, false, false},
      {13, false, false, false, true},   {13, false, true, false, false},
      {13, false, false, true, false},   {'x', false, false, false, false},
      {27, false, false, false, false},
  };
  for (const Case& c : cases) {
    Interp().left_click = false;
    Interp().skip_mode = true;
    Modes().use_esc_spc = c.use_esc_spc;
    Modes().get_enter = c.get_enter;
    Modes().text_field_active = c.field;
    WindowProc(Char(c.code));
    EXPECT_EQ(Interp().left_click, c.click) << c.code;
    EXPECT_FALSE(Interp().skip_mode) << c.code;   // every character ends skip mode
  }
}

TEST_F(InteractionTest, TheNKeyAsksForSkipMode) {
  WindowProc(Char('n'));
  Event e;
  ASSERT_TRUE(TakeEvent(&e));
  EXPECT_EQ(e.kind, EventKind::Command);
  EXPECT_EQ(e.code, 40006);
  Modes().text_field_active = true;
  WindowProc(Char('n'));
  EXPECT_FALSE(TakeEvent(&e));
}

TEST_F(InteractionTest, SkipItemIsRefusedOnUnreadText) {
  ScriptPosition = 5;
  ReadMarkBitmap() = {0x00};
  HandleMenuCommand(40006);
  EXPECT_FALSE(Interp().skip_mode);
  Interp().kidoku_mode = false;
  HandleMenuCommand(40006);
  EXPECT_TRUE(Interp().skip_mode);
  Interp().skip_mode = false;
  Interp().kidoku_mode = true;
  ReadMarkBitmap() = {0x20};
  HandleMenuCommand(40006);
  EXPECT_TRUE(Interp().skip_mode);
  ScriptPosition = 0;
}

TEST_F(InteractionTest, NoWaitItemIsRefusedWhileAutomaticClickRuns) {
  Modes().auto_click_ms = 100;
  HandleMenuCommand(40007);
  EXPECT_FALSE(Modes().no_wait);
  Modes().auto_click_ms = 0;
  HandleMenuCommand(40007);
  EXPECT_TRUE(Modes().no_wait);
  EXPECT_TRUE(FindMenuCommand(40007)->checked);
  EXPECT_FALSE(FindMenuCommand(40008)->checked);
  HandleMenuCommand(40008);
  EXPECT_FALSE(Modes().no_wait);
}

static int32_t g_taken = 0;
static bool TakeSkip(int32_t id) {
  if (id != 40006) return false;
  g_taken = id;
  return true;
}

TEST_F(InteractionTest, RegisteredMenuHandlersComeFirst) {
  RegisterMenuCommandHandler(TakeSkip);
  g_taken = 0;
  HandleMenuCommand(40006);
  EXPECT_EQ(g_taken, 40006);
  EXPECT_FALSE(Interp().skip_mode);
  HandleMenuCommand(40019);
  EXPECT_TRUE(Modes().auto_mode);
  UnregisterMenuCommandHandler(TakeSkip);
  HandleMenuCommand(40006);
  EXPECT_TRUE(Interp().skip_mode);
}

TEST_F(InteractionTest, CloseEndsEveryWait) {
  RegisterMenuCommandHandler(CloseCommand);
  SetScriptedInput(CloseAfter(40));
  Modes().auto_mode = true;
  uint32_t start = NowMs();
  TimedWait(5000, false);
  UnregisterMenuCommandHandler(CloseCommand);
  EXPECT_TRUE(Interp().closing);
  EXPECT_FALSE(Modes().auto_mode);
  EXPECT_EQ(NowMs() - start, 40u);
  ClickWait();   // returns at once once closing
  TimedWait(1000, false);
  EXPECT_EQ(NowMs() - start, 40u);
}

//-----------------------------------------------------------------------------
// Pump, keys
//-----------------------------------------------------------------------------

static int32_t g_ticks = 0;
static void CountTick() { g_ticks++; }

TEST_F(InteractionTest, TimerMessageEvery30Ms) {
  RegisterTimerTick(CountTick);
  g_ticks = 0;
  PumpMessage(false);   // anchors the timer
  TimedWait(100, false);
  EXPECT_EQ(g_ticks, 3);
  EXPECT_EQ(Flags().last, LastMessageKind::Timer);
  SetTimerTickRunning(false);
  TimedWait(100, false);
  EXPECT_EQ(g_ticks, 3);
  SetTimerTickRunning(true);
  TimedWait(100, false);
  EXPECT_EQ(g_ticks, 6);
}

TEST_F(InteractionTest, KeysCountOnlyWithTheWindowInFront) {
  InputState& in = Input();
  in.key_down[KEY_CTRL] = true;
  in.key_down[KEY_F5] = true;
  EXPECT_TRUE(CtrlHeld());
  EXPECT_TRUE(KeyDown("f5"));
  EXPECT_FALSE(KeyDown("f6"));
  EXPECT_FALSE(KeyDown("alt"));   // not a name of the game's key table
  Modes().ctrl_alt = true;
  EXPECT_FALSE(CtrlHeld());
  in.key_down[KEY_ALT] = true;
  EXPECT_TRUE(CtrlHeld());
  in.focused = false;
  EXPECT_FALSE(CtrlHeld());
  EXPECT_FALSE(KeyDown("F5"));
}

//-----------------------------------------------------------------------------
// Waking for the cell animation of the sprite layer
//-----------------------------------------------------------------------------

static ImageObject g_layer_picture;
static std::vector<uint32_t> g_layer_steps;

static bool OneSprite(int32_t n, LayerPicture* out) {
  if (n != 3) return false;
  out->tag = "anim";
  out->image = &g_layer_picture;
  out->visible = true;
  return true;
}

// Steps the picture by the rule of the sprite table, without asking for a
// wake-up: the wait loop finds the next step from the layer itself.
static bool StepLayerPicture(uint32_t now, int32_t*) {
  ImageObject& img = g_layer_picture;
  if (int64_t(now - img.step_time) > img.delay) {
    img.cell = (img.cell + 1) % img.cells;
    img.step_time = now;
    g_layer_steps.push_back(now);
  }
  return false;
}

TEST_F(InteractionTest, RoundsWakeForTheCellsOfShownSprites) {
  CreateBlankImage(&g_layer_picture, 30, 10);
  g_layer_picture.cells = 3;
  g_layer_picture.delay = 100;
  g_layer_picture.animation_mode = 0;
  uint32_t start = NowMs();
  g_layer_picture.step_time = start;
  g_layer_steps.clear();
  Layers().sprite = OneSprite;
  AddTicker(StepLayerPicture);
  TimedWait(350, false);
  ASSERT_EQ(g_layer_steps.size(), 3u);
  EXPECT_EQ(g_layer_steps[0] - start, 101u);
  EXPECT_EQ(g_layer_steps[1] - start, 202u);
  EXPECT_EQ(g_layer_steps[2] - start, 303u);
}

TEST_F(InteractionTest, CharacterDelayRoundsEndAtClickCtrlOrEnter) {
  uint32_t start = NowMs();
  EXPECT_FALSE(CharacterDelayRound());
  EXPECT_EQ(NowMs() - start, 5u);   // nothing to read: one 5 ms round
  EXPECT_FALSE(CharacterDelayRound(2));
  EXPECT_EQ(NowMs() - start, 7u);
  PostEvent(Release(MouseButton::Left));
  EXPECT_TRUE(CharacterDelayRound());
  Interp().left_click = false;
  PostEvent(Char('a'));
  EXPECT_FALSE(CharacterDelayRound());
  PostEvent(Char(13));
  EXPECT_TRUE(CharacterDelayRound());
  Interp().left_click = false;
  Input().key_down[KEY_CTRL] = true;
  EXPECT_FALSE(CharacterDelayRound());   // Ctrl is looked at when a message came
  PostEvent(Event{EventKind::MouseMove});
  EXPECT_TRUE(CharacterDelayRound());
}

TEST_F(InteractionTest, TextSpeedAndSoundItemsMoveTheirChecks) {
  static int32_t speed = -1;
  static int32_t sound = -1;
  MenuHooksTable().set_text_speed_index = [](int32_t i) { speed = i; };
  MenuHooksTable().set_sound_output = [](bool on) { sound = on; };
  HandleMenuCommand(40016);
  EXPECT_EQ(speed, 2);
  EXPECT_TRUE(FindMenuCommand(40016)->checked);
  EXPECT_FALSE(FindMenuCommand(40015)->checked);
  HandleMenuCommand(40014);
  EXPECT_EQ(speed, 0);
  EXPECT_FALSE(FindMenuCommand(40016)->checked);
  HandleMenuCommand(40018);
  EXPECT_EQ(sound, 0);
  EXPECT_TRUE(FindMenuCommand(40018)->checked);
  EXPECT_FALSE(FindMenuCommand(40017)->checked);
}

static ClickCursor g_outside_cursor;
static ClickCursorRef OutsideCursor(int32_t) {
  return {&g_outside_cursor.image, &g_outside_cursor.text_relative, &g_outside_cursor.x, &g_outside_cursor.y};
}

TEST_F(InteractionTest, CursorsKeptByAnotherModuleAreTheOnesDrawn) {
  FillImageRect(&DisplayBuffer(), 0x808080, 0, 0, 64, 48);
  g_outside_cursor = ClickCursor();
  MakeCursor(&g_outside_cursor.image, 3, 0);
  SetClickCursorSource(OutsideCursor);
  EXPECT_EQ(WaitCursor(1).image, &g_outside_cursor.image);
  g_seen.clear();
  AddTicker(WatchCursor);
  Modes().auto_click_ms = 250;
  DoClickWait(WAIT_PAGE, 20, 10);
  EXPECT_EQ(SetClickCursorSource(nullptr), OutsideCursor);
  EXPECT_EQ(g_seen, (std::vector<uint32_t>{0x808080, kCellColours[1], kCellColours[2]}));
  EXPECT_NE(WaitCursor(1).image, &g_outside_cursor.image);
}

TEST_F(InteractionTest, ADelayEndedByAClickLeavesTheClickFlagSet) {
  PostEvent(Release(MouseButton::Left));
  TimedWait(100, true);   // pending releases from before the wait are dropped
  EXPECT_FALSE(Interp().left_click);
  std::vector<ScriptedEvent> events(1);
  events[0].kind = ScriptedKind::Click;
  events[0].wait_ms = 30;
  SetScriptedInput(events);
  uint32_t start = NowMs();
  TimedWait(100, true);
  EXPECT_EQ(NowMs() - start, 30u);
  EXPECT_TRUE(Interp().left_click);   // for the click trap and the text's next delay
  Interp().left_click = false;
  events[0].wait_ms = 20;
  SetScriptedInput(events);
  TimedWait(100, false);   // a wait that ignores the click leaves it for the traps
  EXPECT_TRUE(Interp().left_click);
}

TEST_F(InteractionTest, AutoModeSwitchedOnDuringTheWaitEndsIt) {
  std::vector<ScriptedEvent> events(1);
  events[0].kind = ScriptedKind::Menu;
  events[0].value = 40019;   // untimed: delivered at the click wait
  SetScriptedInput(events);
  Modes().auto_time = -50;
  NoteDisplayedText(40);
  uint32_t start = NowMs();
  DoClickWait(WAIT_CLICK, 0, 0);   // would end the headless run if it waited for input only
  EXPECT_TRUE(Modes().auto_mode);
  EXPECT_EQ(NowMs() - start, 1000u);
}

//-----------------------------------------------------------------------------
// Right click at a text wait
//-----------------------------------------------------------------------------

// A script whose rgosub routine is *menu (as the definition block sets it).
static void LoadRoutineScript() {
  SetScriptSourceOverride(std::string("*define\ngame\n*start\nend\n*menu\nreturn\n"));
  LoadScript();
  SetScriptSourceOverride(std::nullopt);
  ScanLabels();
  Hooks().rgosub = "menu";
  Hooks().right_click_gosub = true;
  ScriptPosition = 0;
  CallStackClear();
}

TEST_F(InteractionTest, RightClickAtATextWaitStartsTheRoutine) {
  LoadRoutineScript();
  FillImageRect(&DisplayBuffer(), 0x808080, 0, 0, 64, 48);
  MakeCursor(WaitCursor(0).image, 3, 0);
  std::vector<ScriptedEvent> events(1);
  events[0].kind = ScriptedKind::RClick;
  SetScriptedInput(events);
  int32_t before = ScriptPosition;
  DoClickWait(WAIT_CLICK, 20, 10);
  EXPECT_TRUE(Hooks().in_rgosub_routine);
  EXPECT_EQ(CallStackDepth(), 1);
  EXPECT_EQ(CallStackTop(), before);
  EXPECT_EQ(ScriptPosition, FindLabel("menu"));
  EXPECT_EQ(ClickWaitInput().kind, WAIT_NONE);
  EXPECT_EQ(DisplayPixel(21, 11), 0x808080u);   // the cursor's background is back
  FreeScript();
}

TEST_F(InteractionTest, RightClickIsIgnoredByClickAndWithoutRoutine) {
  LoadRoutineScript();
  std::vector<ScriptedEvent> events(2);
  events[0].kind = ScriptedKind::RClick;
  events[1].kind = ScriptedKind::Click;
  SetScriptedInput(events);
  ClickWaitInput().kind = WAIT_CLICK;
  ClickWaitWithoutRightClick();   // click: the switch is off
  EXPECT_FALSE(Hooks().in_rgosub_routine);
  EXPECT_EQ(CallStackDepth(), 0);
  Hooks().right_click_gosub = false;
  SetScriptedInput(events);
  DoClickWait(WAIT_PAGE, 0, 0);   // no routine: the right click does nothing
  EXPECT_EQ(CallStackDepth(), 0);
  EXPECT_EQ(ScriptedEventsLeft(), 0u);
  FreeScript();
}

static int32_t g_backlog_opened = 0;
static void CountBacklog() { g_backlog_opened++; }

TEST_F(InteractionTest, WheelUpAtATextWaitOpensTheBacklog) {
  WaitHooksTable().open_backlog = CountBacklog;
  g_backlog_opened = 0;
  std::vector<ScriptedEvent> events(3);
  events[0].kind = ScriptedKind::Wheel;
  events[0].value = -1;   // down: nothing
  events[1].kind = ScriptedKind::Wheel;
  events[1].value = 1;
  events[2].kind = ScriptedKind::Click;
  SetScriptedInput(events);
  DoClickWait(WAIT_CLICK, 0, 0);
  EXPECT_EQ(g_backlog_opened, 1);
  EXPECT_EQ(Flags().wheel_delta, 1);
  SetScriptedInput(events);
  DoClickWait(WAIT_NONE, 0, 0);   // click's wait does not look at the wheel
  EXPECT_EQ(g_backlog_opened, 1);
}

static int32_t g_rounds = 0;
static bool CountRounds(uint32_t, int32_t*) {
  g_rounds++;
  return false;
}

TEST_F(InteractionTest, ACursorStoppedOnItsLastCellDoesNotWakeTheWait) {
  FillImageRect(&DisplayBuffer(), 0x808080, 0, 0, 64, 48);
  MakeCursor(WaitCursor(0).image, 3, 1);   // once through, then it stays
  AddTicker(CountRounds);
  g_rounds = 0;
  Modes().auto_click_ms = 600;
  DoClickWait(WAIT_CLICK, 20, 10);
  EXPECT_EQ(WaitCursor(0).image->cell, 2);
  // Rounds come with the 30 ms timer and the two steps, not every millisecond.
  EXPECT_LT(g_rounds, 40) << g_rounds;
}
