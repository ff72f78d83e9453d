// Engine start-up and the reset loop: the one-time start-up, each pass (the
// script loaded, its labels scanned, the definition block run, then the game
// phase until definereset), StartGame, the destroy handling, and the steps
// other subsystems plug into these sequences. The sequences are written as
// the ordered lists they are; a step owned elsewhere is a RunStep line.
//
// Index
//   [SECTION] State and steps
//   [SECTION] One-time start-up
//   [SECTION] A pass of the reset loop
//   [SECTION] StartGame
//   [SECTION] Destroy handling
//   [SECTION] Dump section
#include "lifecycle/engine.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "audio/voice_request.h"
#include "extension/lua_interface.h"
#include "graphics/compositor.h"
#include "lifecycle/font_menu.h"
#include "platform/automation.h"
#include "platform/dump.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/menu.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/files_csv.h"
#include "script/flow.h"
#include "script/interpreter.h"
#include "script/loader.h"
#include "script/textline.h"
#include "script/variables.h"
#include "storage/kept_files.h"
#include "storage/savepoint.h"
#include "text/font_match.h"

//-----------------------------------------------------------------------------
// [SECTION] State and steps
//-----------------------------------------------------------------------------

static LifecycleState g_lifecycle;
LifecycleState& Lifecycle() { return g_lifecycle; }

static MenuSettingReaders g_menu_settings;
MenuSettingReaders& MenuSettings() { return g_menu_settings; }

// Constant-initialised (empty vectors), so owners may register from their
// static initialisers in any order.
static std::vector<LifecycleStepFn> g_steps[size_t(LifecycleStep::Count)];

void RegisterLifecycleStep(LifecycleStep step, LifecycleStepFn fn) {
  if (step < LifecycleStep::Count && fn) g_steps[size_t(step)].push_back(fn);
}

void RunLifecycleStep(LifecycleStep step) {
  // A step may register another (rare); index, do not iterate.
  std::vector<LifecycleStepFn>& fns = g_steps[size_t(step)];
  for (size_t i = 0; i < fns.size(); i++) fns[i]();
}

static std::vector<ShutdownHook>& ShutdownHooks() {
  static std::vector<ShutdownHook> hooks;
  return hooks;
}

void RegisterShutdownHook(ShutdownHook fn) { ShutdownHooks().push_back(fn); }

void PostPointerMoveAtWaitStart() {
  if (g_lifecycle.kanade_mode) return;
  Event e{EventKind::MouseMove};
  e.x = Input().pointer_x;
  e.y = Input().pointer_y;
  PostEvent(e);
}

static inline void RunStep(LifecycleStep step) { RunLifecycleStep(step); }

static void DumpLifecycle(JsonWriter& w);

//-----------------------------------------------------------------------------
// [SECTION] One-time start-up
//-----------------------------------------------------------------------------

// Once per run, before the first pass. The platform owns what the original
// start-up did for the thread and the timer (COM, timer resolution); the
// libraries it looked for are linked in or loaded by their owners.
static void StartUpOnce() {
  g_lifecycle = LifecycleState();           // the switches off, the version lines as built
  ResetFontMenuState();
  RegisterInterpreterDump();
  RegisterVariableDump();
  RegisterVoiceRequestDump();
  RegisterDumpSection("lifecycle", DumpLifecycle);
  InstallInterpreterTextPath();
  SetTextSink(TextLogWrite);                // text lines go to --text-log until the text window exists
  RunStep(LifecycleStep::StartSoundOutput); // 3.
  RunStep(LifecycleStep::StartLuaBridge);   // 4. (5., 6.: the decoders are linked in)
  RunStep(LifecycleStep::StartCdAudio);     // 7.
  g_lifecycle.debug_switch = GameFileExists("debug.870");   // 8.
  if (Options().verbose) {
    int32_t index = 0;
    std::string file = MatchFontFile(DefaultFaceName(), false, &index);
    std::fprintf(stderr, "kelv: default face 微软雅黑: %s (%s, face %d)\n",
                 ResolvedFamilyName(DefaultFaceName()).c_str(), file.empty() ? "no font file" : file.c_str(), int(index));
  }
  Interp().reset_flag = false;              // 9.
  RunStep(LifecycleStep::StartCsvName);
}

//-----------------------------------------------------------------------------
// [SECTION] A pass of the reset loop
//-----------------------------------------------------------------------------

// A bounded run (tests, the fuzzer) counts a restart of the pass or of the
// game as many interpreter passes: a script that restarts for ever then ends
// as soon as one that loops over commands does.
static void ChargeRestart(InterpreterState& s) {
  constexpr int64_t kRestartCost = 200;
  if (s.pass_budget > 0) s.pass_budget = std::max<int64_t>(0, s.pass_budget - kRestartCost);
}

// The game loop of a pass: the game phase is run again after every reset
// until definereset ends the pass. The game starts at least once, also after
// a definereset in the definition block (the game phase then returns at once).
static void RunGameLoop() {
  InterpreterState& s = Interp();
  do {
    ChargeRestart(s);
    StartGame();
    SleepMs(5);
    s.phase = PHASE_GAME;
    RunInterpreter(PHASE_GAME);
    // A confirmed close ends the run here rather than restarting the game.
    if (s.closing) EngineExit(0, ExitReason::Close);
  } while (!s.reset_flag);
}

// At program start and after every definereset.
static void RunResetPass() {
  InterpreterState& s = Interp();
  LifecycleState& lc = g_lifecycle;
  lc.passes++;
  ChargeRestart(s);
  RunStep(LifecycleStep::PassTextRules);       //  1. line-break sets, texec2 flag, debug log
  lc.custom_menu = false;
  ClearPageChangeRequest();
  ReadSaveDirFromEnvironment();                //  2. the save directory kept in envdata
  ClearUserCommands();                         //  3. defsub list
  lc.resetmenu_given = false;                  //  4. the settings a pass starts from
  s.kidoku_mode = true;
  RunStep(LifecycleStep::PassInitialSettings);
  RunStep(LifecycleStep::PassSeedRandom);      //  5.
  RunStep(LifecycleStep::PassStopSound);       //  6.
  RunStep(LifecycleStep::PassMenuSettings);    //  7.
  LoadScript();                                //  8. V, G, L, W, H known from here on
  const int32_t w = Settings().width, h = Settings().height;
  RunStep(LifecycleStep::PassScreenMaps);      //  9. W x H byte maps
  ResetVariableLimits();                       // 10.
  RunStep(LifecycleStep::PassPlacement);       // 11.
  InitScreenBuffers(w, h);                     // 12. screen-sized pictures
  RunStep(LifecycleStep::PassScreenPictures);
  ClearLocalVariables();                       // 13. locals cleared, globals from their file
  LoadGlobalVariables();
  RunStep(LifecycleStep::PassClearPictures);   // 14.
  ClearAliases();
  CheckDefaultFontItem();                      // 15.
  if (s.reset_flag && !IsFullScreen() && !lc.deletemenu_given)
    SetMenuAttached(true);                     // 16. after definereset: the menu bar back
  s.reset_flag = false;                        // 17.
  RunStep(LifecycleStep::PassPluginCounts);
  ScanLabels();                                // 18.
  s.phase = PHASE_DEFINE;                      // 19. the definition block, up to game
  RunInterpreter(PHASE_DEFINE);
  if (s.closing) EngineExit(0, ExitReason::Close);
  if (!lc.custom_menu) BuildFontMenu();        // 20.
  LoadLogs();                                  // 21.
  RunStep(LifecycleStep::PassBacklogButtons);  // 22.
  ApplyEnvironment();                          // 23.
  SetCursorImage({}, 0, 0, 0, 0);              // 24. the window appears
  ShowMainWindow(true);
  PresentAll();
  SleepMs(500);
  RunGameLoop();                               // 25.
  FreeScript();                                // 26.
}

void EngineInit() {
  StartUpOnce();
  for (;;) RunResetPass();
}

//-----------------------------------------------------------------------------
// [SECTION] StartGame
//-----------------------------------------------------------------------------

// The picture buffers of the compositor black, their tags empty, the window
// painted black.
static void ClearScreenPictures() {
  const int32_t w = Screen().width, h = Screen().height;
  FillImageRect(&DisplayBuffer(), 0x000000, 0, 0, w, h);
  PaintWindow();
  FillImageRect(&SceneBuffer(), 0x000000, 0, 0, w, h);
  FillImageRect(&BackgroundImage(), 0x000000, 0, 0, w, h);
  EmptyDirtyRect();
}

void StartGame() {
  InterpreterState& s = Interp();
  CompositionSettings& comp = Composition();
  g_lifecycle.game_starts++;
  RunStep(LifecycleStep::GameKvdAndLuaClicks);  //  1.
  RunStep(LifecycleStep::GameMusicDown);        //  2.
  RunStep(LifecycleStep::GameMusicChannel);     //  3. also: tag-done flag, hidden sprite range
  TagDone = false;
  comp.hide_low = 9999;
  comp.hide_high = -9999;
  CloseCsvFile();                               //  4. as csvclose does
  RunStep(LifecycleStep::GameCsvClose);
  RunStep(LifecycleStep::GameArchives);         //  5.
  RunStep(LifecycleStep::GameClearStates);      //  6. also: human order, allsphide, allsp2hide
  comp.human_order.clear();
  comp.all_sprites_hidden = false;
  comp.all_sprite2_hidden = false;
  RunStep(LifecycleStep::GameStopSound);        //  7.
  RunStep(LifecycleStep::GameSoundThread);      //  8.
  RunStep(LifecycleStep::GameTextWindow);       //  9.
  RunStep(LifecycleStep::GameMusicPlayers);     // 10.
  s.saveon = true;                              // 11. saving on, modes off
  s.sysmenu_restart = false;
  s.skip_mode = false;
  RunStep(LifecycleStep::GameModes);
  RunStep(LifecycleStep::GameBacklog);          // 12. also: no click trap, no timer trap
  CurrentClickTrap().label.clear();
  CurrentTimerTrap().label.clear();
  CurrentTimerTrap().armed = false;
  RunStep(LifecycleStep::GamePageFace);         // 13.
  RunStep(LifecycleStep::GameClickCursors);     // 14.
  ClearScreenPictures();                        // 15. the screen black
  RunStep(LifecycleStep::GameClearLayers);
  for (int32_t slot = 0; slot < 3; slot++)      // 16. no standing pictures, no sprites
    Standing(slot).tag.clear();
  RunStep(LifecycleStep::GameSprites);
  ClearLocalVariables();                        // 17. variables 0 … G-1
  JumpToLabel("start");                         // 18.
  CallStackClear();                             // 19. also: filters off
  comp.negative = 0;
  comp.monochrome = false;
  RunStep(LifecycleStep::GameSoundMemory);
  if (LuaBridgeLoaded() && !g_lifecycle.system_lua_done) {
    g_lifecycle.system_lua_done = true;         // 20. system.lua, once per process
    RunStep(LifecycleStep::GameSystemLua);
  }
  if (LuaHookBound(":reset")) {                 // 21. the Lua reset hook
    s.phase = PHASE_GAME;
    if (!CallLuaHook(":reset")) ReportScriptError("错误", "在reset的回调函数中发生错误。");
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Destroy handling
//-----------------------------------------------------------------------------

void EngineDestroy(int status) {
  // A failing Lua end handler is reported after the rest has run: the kept
  // files are still written and the sound is still stopped.
  bool end_handler_failed = LuaHookBound(":end") && !CallLuaHook(":end");
  RunStep(LifecycleStep::DestroyLibraries);
  // Each hook runs once even if a later one ends the run again.
  std::vector<ShutdownHook> hooks;
  hooks.swap(ShutdownHooks());
  for (ShutdownHook fn : hooks) fn();
  RunStep(LifecycleStep::DestroySoundOutput);
  SaveKeptFiles();
  RunStep(LifecycleStep::DestroyStopSound);
  if (end_handler_failed) ReportScriptError("错误", "结束时的函数返回了错误。");
}

//-----------------------------------------------------------------------------
// [SECTION] Dump section
//-----------------------------------------------------------------------------

// "lifecycle": the switches, the version lines, the menu flags and the font
// menu's state.
static void DumpLifecycle(JsonWriter& w) {
  const LifecycleState& lc = g_lifecycle;
  auto flag = [&](const char* key, bool v) {
    w.Key(key);
    w.Bool(v);
  };
  w.BeginObject();
  w.Key("switches");
  w.BeginObject();
  flag("nodv", lc.nodv);
  flag("ctrlalt", lc.ctrlalt);
  flag("errorsave", lc.errorsave);
  flag("heartmode", lc.heart_mode);
  flag("mode_kanade", lc.kanade_mode);
  flag("mode_saya", lc.saya_mode);
  w.EndObject();
  w.Key("version");
  w.BeginArray();
  w.String(GbkToUtf8(lc.version_line1));
  w.String(GbkToUtf8(lc.version_line2));
  w.EndArray();
  w.Key("passes");
  w.Int(lc.passes);
  w.Key("game_starts");
  w.Int(lc.game_starts);
  flag("debug_switch", lc.debug_switch);
  flag("custom_menu", lc.custom_menu);
  flag("resetmenu", lc.resetmenu_given);
  flag("deletemenu", lc.deletemenu_given);
  w.Key("fonts");
  DumpFontMenu(w);
  w.EndObject();
}
