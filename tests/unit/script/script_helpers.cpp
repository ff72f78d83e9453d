// Runs scripts in-process for the script-core unit tests.
#include "script_helpers.h"

#include "lifecycle/engine.h"
#include "script/flow.h"
#include "script/interpreter.h"
#include "script/loader.h"

// Runs a script held in memory by clearing the shared interpreter state, overriding the script
// source, and turning the exit signal that ends a run into a result.
static void Fresh() {
  static bool platform_up = false;
  // Keeps the result, so a failed start is tried again on the next call.
  if (!platform_up) platform_up = PlatformInit("headless", 640, 480);
  SetScriptErrorsQuiet(true);
  Interp() = InterpreterState{};
  Hooks() = HookLabels{};
  CurrentClickTrap() = ClickTrap{};
  CurrentTimerTrap() = TimerTrap{};
  Settings() = ScriptSettings{};
  ClearLabelLog();
}

ScriptRun RunScriptText(const std::string& script, int64_t pass_budget) {
  Fresh();
  // Must follow Fresh, which replaces the whole interpreter state, budget included.
  Interp().pass_budget = pass_budget;
  SetScriptSourceOverride(script);
  ScriptRun r;
  try {
    // If this returns without an exit signal, status stays -1.
    EngineInit();
  } catch (const EngineExitSignal& e) {
    r.status = e.status;
    r.reason = e.reason;
    r.caption = ExitCaption();
    r.message = ExitMessage();
  }
  SetScriptSourceOverride(std::nullopt);
  return r;
}

void LoadScriptText(const std::string& script, bool scan) {
  Fresh();
  SetScriptSourceOverride(script);
  LoadScript();
  SetScriptSourceOverride(std::nullopt);
  if (scan) ScanLabels();
}
