// The main window's part of the life cycle: the closing sequence with its
// confirmation, the menu commands END, VERSION and the font items, the
// version box, and the variable editor of the debug switch.
#include "lifecycle/window_shell.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "extension/lua_interface.h"
#include "lifecycle/engine.h"
#include "lifecycle/font_menu.h"
#include "platform/encoding.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "script/interpreter.h"
#include "script/variables.h"

static CloseConfirmation g_confirmation;
CloseConfirmation& CloseConfirmationTexts() { return g_confirmation; }

static TextPromptFn g_prompt = nullptr;
void SetVariableEditorPrompt(TextPromptFn fn) { g_prompt = fn; }

bool CloseMainWindow() {
  if (LuaHookBound(":close")) {
    // The bridge does not yet hand back the handler's boolean: a handler that
    // ran counts as agreeing to close.
    if (!CallLuaHook(":close")) ReportScriptError("错误", "在关闭句柄的函数中发生了错误。");
  } else {
    MsgAnswer a = ShowMessageBox(g_confirmation.caption, g_confirmation.text, MsgButtons::YesNo, MsgIcon::Question);
    if (a != MsgAnswer::Yes) return false;
  }
  InterpreterState& s = Interp();
  s.closing = true;
  RunLifecycleStep(LifecycleStep::LayerPluginsFinalize);
  s.skip_mode = false;
  RunLifecycleStep(LifecycleStep::CloseModes);
  ReleaseInstanceLock();
  EngineExit(0, ExitReason::Close);
}

void ShowVersionBox() {
  const LifecycleState& lc = Lifecycle();
  ShowMessageBox("版本信息", GbkToUtf8(lc.version_line1 + "\n" + lc.version_line2), MsgButtons::Ok, MsgIcon::Info);
}

// A decimal number as the dialog's number field reads it: blanks, a sign,
// digits; whatever follows is ignored, and no digits read as 0.
static int64_t ParseDecimal(const std::string& text) {
  return std::strtoll(text.c_str(), nullptr, 10);
}

void RunVariableEditor() {
  std::string answer;
  if (!g_prompt || !g_prompt("变量号", &answer)) return;
  int64_t n = ParseDecimal(answer);
  if (n < 0 || n >= VariableCount()) ReportScriptError("错误", "变量号超出范围。");
  answer.clear();
  if (!g_prompt("数值", &answer)) return;
  StoreNumVar(int32_t(n), int32_t(std::clamp<int64_t>(ParseDecimal(answer), INT32_MIN, INT32_MAX)));
}

bool HandleLifecycleMenuCommand(int32_t id) {
  if (id >= 0 && id < 40001) {
    ChooseFontEntry(id);   // numbers of unlisted families do nothing
    return true;
  }
  switch (id) {
    case 40001:
      PostEvent(Event{EventKind::Close});
      return true;
    case kDefaultFontCommand:
      ChooseDefaultFont();
      return true;
    case 40005:
      // With the debug switch the item belongs to the variable editor (which
      // does nothing where no prompt can be shown), never to the version box.
      if (Lifecycle().debug_switch) RunVariableEditor();
      else ShowVersionBox();
      return true;
    default:
      return false;
  }
}
