// Runs scripts in-process for the script-core unit tests.
#pragma once

#include <string>

#include "platform/platform.h"

struct ScriptRun {
  int         status = -1;
  ExitReason  reason = ExitReason::End;
  std::string caption, message;
};

// Fresh interpreter state, then the whole reset loop on `script` as 0.txt,
// until the run ends (end, an error, or the pass budget).
ScriptRun RunScriptText(const std::string& script, int64_t pass_budget = 10000000);
// Loads and scans `script` without running it.
void LoadScriptText(const std::string& script, bool scan = true);
