// Engine start-up and the reset loop: each pass loads the script, scans its
// labels, runs the definition block and then the game phase until definereset;
// StartGame puts the game state back and jumps to *start. The destroy handling
// runs the subsystems' shutdown hooks once at the end of every run.
#include "lifecycle/engine.h"

#include <vector>

#include "audio/voice_request.h"
#include "extension/lua_interface.h"
#include "platform/automation.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/flow.h"
#include "script/interpreter.h"
#include "script/loader.h"
#include "script/variables.h"
#include "storage/savepoint.h"
#include "text/text_window.h"

static std::vector<ShutdownHook>& Hooks_() {
  static std::vector<ShutdownHook> hooks;
  return hooks;
}

void RegisterShutdownHook(ShutdownHook fn) { Hooks_().push_back(fn); }

void EngineDestroy(int status) {
  // Each hook runs once even if a later one ends the run again.
  std::vector<ShutdownHook> hooks;
  hooks.swap(Hooks_());
  for (ShutdownHook fn : hooks) fn();
}

// The per-game reset, in order; steps of subsystems not built yet are absent.
void StartGame() {
  InterpreterState& s = Interp();
  TagDone = false;                         // the tag of the current line is not handled
  s.saveon = true;                         // save points at commands and text
  s.sysmenu_restart = false;               // the right-click menu's restart request
  s.skip_mode = false;                     // skip mode off
  CurrentClickTrap().label.clear();        // no click trap
  CurrentTimerTrap().label.clear();        // no timer trap
  CurrentTimerTrap().armed = false;
  ClearLocalVariables();                   // variables 0 … G-1
  ResetTextWindowForGame();                // text window, page, wait cursors
  JumpToLabel("start");
  CallStackClear();
  if (LuaHookBound(":reset")) {
    s.phase = PHASE_GAME;
    if (!CallLuaHook(":reset")) ReportScriptError("错误", "在reset的回调函数中发生错误。");
  }
}

// One pass of the reset loop: at program start and after every definereset.
static void RunResetPass() {
  InterpreterState& s = Interp();
  ClearUserCommands();                     // defsub list
  s.kidoku_mode = true;                    // read-mark mode on
  LoadScript();                            // V, G, L, W, H known from here on
  ResetVariableLimits();
  ClearLocalVariables();
  ClearAliases();
  s.reset_flag = false;
  ScanLabels();
  s.phase = PHASE_DEFINE;
  RunInterpreter(PHASE_DEFINE);
  if (s.closing) EngineExit(0, ExitReason::Close);
  ShowMainWindow(true);                    // the window appears after the definition block
  PresentAll();
  SleepMs(500);
  while (!s.reset_flag) {
    StartGame();
    SleepMs(5);
    s.phase = PHASE_GAME;
    RunInterpreter(PHASE_GAME);
    // A confirmed close ends the run here rather than restarting the game.
    if (s.closing) EngineExit(0, ExitReason::Close);
  }
  FreeScript();
}

void EngineInit() {
  RegisterInterpreterDump();
  RegisterVariableDump();
  RegisterVoiceRequestDump();
  InstallInterpreterTextPath();
  InstallTextDisplay();                    // text lines go to the text window (and --text-log)
  Interp().reset_flag = false;
  for (;;) RunResetPass();
}
