// The life-cycle commands: game ends the definition block, end ends the run,
// reset restarts the game at *start, definereset starts a new pass of the
// reset loop (script reload, label scan, definition block). Also the interim
// click wait, until the interaction module brings the real one.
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

// click
// Interim: waits for a left click; the window's close button and the menu's
// exit item end the run. The interaction module replaces this with the full
// click wait (cursor, skip and auto modes, right clicks, the close dialog).
static void CmdClick(int32_t) {
  for (;;) {
    Event e;
    while (TakeEvent(&e)) {
      if (e.kind == EventKind::Close || (e.kind == EventKind::Command && e.code == 40001))
        EngineExit(0, ExitReason::Close);
      if (e.kind == EventKind::ButtonUp && e.button == MouseButton::Left) return;
    }
    PlatformIdle(IdleKind::InputWait, -1);
  }
}

static const CommandDef kLifecycleCommands[] = {
  {"click",       CmdClick,       "click",       0,               "lifecycle (interim)"},
  {"game",        CmdGame,        "game",        CMD_DEFINE_ONLY, "lifecycle"},
  {"end",         CmdEnd,         "end",         0,               "lifecycle"},
  {"reset",       CmdReset,       "reset",       0,               "lifecycle"},
  {"definereset", CmdDefinereset, "definereset", 0,               "lifecycle"},
};
KELV_COMMANDS(kLifecycleCommands);
