// The life-cycle commands: game ends the definition block, end ends the run,
// reset restarts the game at *start, definereset starts a new pass of the
// reset loop (script reload, label scan, definition block).
#include "lifecycle/engine.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/interpreter.h"

// game
// Leaves the definition block; the game starts at *start.
static void CmdGame(int32_t) { Interp().leave_define = true; }

// end
// Ends the run normally.
static void CmdEnd(int32_t) { EngineExit(0, ExitReason::End); }

// reset
// Restarts the game at *start with the same script, labels and settings.
static void CmdReset(int32_t) { StartGame(); }

// definereset
// Ends the running phase; the reset loop reloads everything.
static void CmdDefinereset(int32_t) { Interp().reset_flag = true; }

static const CommandDef kLifecycleCommands[] = {
  {"game",        CmdGame,        "game",        CMD_DEFINE_ONLY, "lifecycle"},
  {"end",         CmdEnd,         "end",         0,               "lifecycle"},
  {"reset",       CmdReset,       "reset",       0,               "lifecycle"},
  {"definereset", CmdDefinereset, "definereset", 0,               "lifecycle"},
};
KELV_COMMANDS(kLifecycleCommands);
