// Save points: RecordSavePoint runs the Lua ":savepoint" hook, remembers the
// position, starts a new epoch and runs the capture steps other owners
// registered. The script core keeps undo logs against the epoch instead of
// copying (the variable store its locals and array elements, control flow its
// call stack), so the default save point before every command costs nothing
// per variable; the record is assembled when it is asked for.
#include "storage/savepoint.h"

#include "extension/lua_interface.h"
#include "script/flow.h"
#include "script/variables.h"
#include "script/interpreter.h"

namespace {
struct Part {
  const char*        name;
  SavePointCaptureFn fn;
};
// Constant-initialised, so parts may register from static initialisers.
std::vector<Part> g_parts;
}  // namespace

uint32_t SavePointEpoch = 1;
static int32_t g_position = 0;
static bool g_full = true;
static uint64_t g_count = 0;

void RegisterSavePointPart(const char* name, SavePointCaptureFn fn) { g_parts.push_back({name, fn}); }
void InvalidateSavePoint() {
  g_full = true;
  SavePointEpoch++;
}
uint64_t SavePointCount() { return g_count; }

void RecordSavePoint() {
  if (LuaBridgeLoaded() && LuaHookBound(":savepoint") && !CallLuaHook(":savepoint"))
    ReportScriptError("错误", "保存点回调函数发生错误。");
  g_position = ScriptPosition;
  SavePointEpoch++;   // the undo logs of the script core start afresh
  bool full = g_full;
  g_full = false;
  for (const Part& p : g_parts) p.fn(full);
  g_count++;
}

ScriptSnapshot LastScriptSnapshot() {
  ScriptSnapshot s;
  s.position = g_position;
  FillVariableSnapshot(&s.num, &s.str, &s.arrays);
  FillCallStackSnapshot(&s.call_stack);
  return s;
}

#include "script/commands.h"

// saveon
// Save points are taken again before commands and at text.
static void CmdSaveon(int32_t) { Interp().saveon = true; }

// saveoff
// No automatic save points until saveon.
static void CmdSaveoff(int32_t) { Interp().saveon = false; }

// autosaveoff
// No save point before every command; text still takes them.
static void CmdAutosaveoff(int32_t) { Interp().autosaveoff = true; }

static const CommandDef kSavePointCommands[] = {
  {"saveon",      CmdSaveon,      "saveon",      0,               "savepoint"},
  {"saveoff",     CmdSaveoff,     "saveoff",     0,               "savepoint"},
  {"autosaveoff", CmdAutosaveoff, "autosaveoff", CMD_DEFINE_ONLY, "savepoint"},
};
KELV_COMMANDS(kSavePointCommands);
