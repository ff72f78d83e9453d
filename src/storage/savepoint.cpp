// Save points: RecordSavePoint runs the Lua ":savepoint" hook and every
// registered capture step. The script core's step copies only the local
// variables, array elements and call stack that changed since the previous
// save point, so the default save point before every command stays cheap.
#include "storage/savepoint.h"

#include "extension/lua_interface.h"
#include "script/flow.h"
#include "script/interpreter.h"
#include "script/variables.h"

namespace {
struct Part {
  const char*        name;
  SavePointCaptureFn fn;
};
std::vector<Part>& Parts() {
  static std::vector<Part> parts;
  return parts;
}
}  // namespace

static ScriptSnapshot g_snap;
static bool g_full = true;                       // the next capture copies everything
static uint64_t g_stack_seen = ~uint64_t(0);
static uint64_t g_count = 0;

void RegisterSavePointPart(const char* name, SavePointCaptureFn fn) { Parts().push_back({name, fn}); }
void InvalidateSavePoint() {
  g_full = true;
  g_stack_seen = ~uint64_t(0);
}
uint64_t SavePointCount() { return g_count; }
const ScriptSnapshot& LastScriptSnapshot() { return g_snap; }

static void CopyLocal(int32_t i, bool is_str, void*) {
  if (size_t(i) >= g_snap.num.size()) return;
  if (is_str) g_snap.str[size_t(i)] = GetStr(i);
  else g_snap.num[size_t(i)] = GetNum(i);
}
static void Ignore(int32_t, bool, void*) {}
static void CopyElement(size_t a, size_t off, void*) { g_snap.arrays[a][off] = ArrayElementsAt(a)[off]; }
static void CopyArray(size_t a, void*) { g_snap.arrays[a] = ArrayElementsAt(a); }
static void IgnoreElement(size_t, size_t, void*) {}
static void IgnoreArray(size_t, void*) {}

static void CaptureScriptCore() {
  g_snap.position = ScriptPosition;
  size_t g = size_t(GlobalBorder());
  if (g_full || g_snap.num.size() != g) {
    g_snap.num.resize(g);
    g_snap.str.resize(g);
    for (size_t i = 0; i < g; i++) {
      g_snap.num[i] = GetNum(int32_t(i));
      g_snap.str[i] = GetStr(int32_t(i));
    }
    DrainChangedLocals(Ignore, nullptr);
    g_snap.arrays.resize(ArrayCount());
    for (size_t a = 0; a < ArrayCount(); a++) g_snap.arrays[a] = ArrayElementsAt(a);
    DrainChangedArrayElements(IgnoreElement, IgnoreArray, nullptr);
    g_full = false;
  } else {
    DrainChangedLocals(CopyLocal, nullptr);
    if (g_snap.arrays.size() != ArrayCount()) g_snap.arrays.resize(ArrayCount());
    DrainChangedArrayElements(CopyElement, CopyArray, nullptr);
  }
  if (CallStackVersion() != g_stack_seen) {
    g_snap.call_stack = CallStackEntries();
    g_stack_seen = CallStackVersion();
  }
}

void RecordSavePoint() {
  if (LuaHookBound(":savepoint") && !CallLuaHook(":savepoint"))
    ReportScriptError("错误", "保存点回调函数发生错误。");
  CaptureScriptCore();
  for (const Part& p : Parts()) p.fn();
  g_count++;
}
