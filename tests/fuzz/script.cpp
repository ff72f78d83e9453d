// Fuzz target: arbitrary bytes as the script 0.txt, run through the whole
// reset loop with a bound on the number of interpreter passes. Every input
// must end in order (end, a reported script error, a directive error or the
// bound), never in a crash or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lifecycle/engine.h"
#include "platform/files.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "script/flow.h"
#include "script/interpreter.h"
#include "script/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    PlatformInit("headless", 640, 480);
    SetScriptErrorsQuiet(true);
    // File commands work in the run's private directory, host commands are
    // only recorded.
    Options().headless = true;
    SetGameDir(TempDir());
    return true;
  }();
  (void)ready;
  Interp() = InterpreterState{};
  Interp().pass_budget = 5000;   // keeps restart loops (definereset, reset) within the time limit
  // Text, waits and restarts take virtual time far beyond what the passes
  // count: the virtual clock bounds a run as well.
  Options().max_virtual_ms = int64_t(ElapsedMs()) + 20000;
  Hooks() = HookLabels{};
  CurrentClickTrap() = ClickTrap{};
  CurrentTimerTrap() = TimerTrap{};
  Settings() = ScriptSettings{};
  ClearLabelLog();
  SetScriptSourceOverride(std::string(reinterpret_cast<const char*>(data), size));
  try {
    EngineInit();
  } catch (const EngineExitSignal&) {
    // Every orderly end of a run arrives here.
  }
  SetScriptSourceOverride(std::nullopt);
  return 0;
}
