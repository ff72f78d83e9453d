// The input half of the window procedure: buttons, wheel, characters, menu
// commands and the close button become the wait loop's flags and play modes.
// Keys held, the pointer and focus are kept by the platform's input state.
//
// Index
//   [SECTION] Events
//   [SECTION] Menu commands
//   [SECTION] Closing
#include "interaction/window_proc.h"

#include <algorithm>
#include <vector>

#include "interaction/wait_loop.h"
#include "platform/menu.h"
#include "script/interpreter.h"
#include "script/variables.h"

//-----------------------------------------------------------------------------
// [SECTION] Events
//-----------------------------------------------------------------------------

// lr_trap_value: the first release after arming is stored, then it disarms.
static void StoreClickValue(int32_t value) {
  InputFlags& f = Flags();
  if (f.click_value_var < 0) return;
  int32_t var = f.click_value_var;
  f.click_value_var = -1;
  if (var < VariableCount()) StoreNumVar(var, value);
}

static void HandleRelease(const Event& e) {
  InputFlags& f = Flags();
  InterpreterState& s = Interp();
  if (e.button == MouseButton::Left) {
    f.click_x = e.x;
    f.click_y = e.y;
  }
  // A release that ends skip or auto mode does nothing else.
  if (s.skip_mode || Modes().auto_mode) {
    SkipAndAutoOff();
    return;
  }
  switch (e.button) {
    case MouseButton::Left:
      s.left_click = true;
      StoreClickValue(1);
      break;
    case MouseButton::Right:
      s.right_click = true;
      StoreClickValue(-1);
      break;
    case MouseButton::Middle:
      f.middle_click = true;
      StoreClickValue(-1);
      break;
  }
}

static void HandleCharacter(int32_t code) {
  InterpreterState& s = Interp();
  const PlayModes& m = Modes();
  s.skip_mode = false;   // any key character ends skip mode
  if (code == ' ' && !m.use_esc_spc) s.left_click = true;
  if (code == 13 && !m.get_enter && !m.text_field_active) s.left_click = true;
  // The n key asks for skip mode as the menu item does (not while typing).
  if (code == 'n' && !m.text_field_active) {
    Event c{EventKind::Command};
    c.code = 40006;
    PostEvent(c);
  }
}

void WindowProc(const Event& e) {
  InputFlags& f = Flags();
  f.last = LastMessageKind::Event;
  f.last_event = e;
  f.last_param = 0;
  switch (e.kind) {
    case EventKind::MouseMove:
    case EventKind::KeyDown:
    case EventKind::KeyUp:
    case EventKind::User:
      break;
    case EventKind::ButtonDown:
      f.click_x = e.x;
      f.click_y = e.y;
      break;
    case EventKind::ButtonUp:
      HandleRelease(e);
      break;
    case EventKind::Wheel:
      f.wheel_delta = e.delta;
      f.last_param = e.delta;
      break;
    case EventKind::Char:
      f.last_param = e.code;
      HandleCharacter(e.code);
      break;
    case EventKind::Command:
      f.last_param = e.code;
      HandleMenuCommand(e.code);
      break;
    case EventKind::Close:
      if (CloseMainWindow) CloseMainWindow();
      else CloseWithoutConfirmation();
      break;
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Menu commands
//-----------------------------------------------------------------------------

static std::vector<MenuCommandHandler>& Handlers() {
  static std::vector<MenuCommandHandler> handlers;
  return handlers;
}

void RegisterMenuCommandHandler(MenuCommandHandler fn) {
  auto& h = Handlers();
  if (fn && std::find(h.begin(), h.end(), fn) == h.end()) h.push_back(fn);
}

void UnregisterMenuCommandHandler(MenuCommandHandler fn) { std::erase(Handlers(), fn); }

MenuHooks& MenuHooksTable() {
  static MenuHooks hooks;
  return hooks;
}

// Skip mode is refused on text not read yet while read marks are kept.
static bool CurrentPositionUnread() {
  const std::vector<uint8_t>& marks = ReadMarkBitmap();
  if (!Interp().kidoku_mode || marks.empty()) return false;
  int32_t p = std::max(ScriptPosition, 0);
  size_t byte = size_t(p) / 8;
  return byte >= marks.size() || !(marks[byte] & (1u << (p % 8)));
}

static void SetFullScreenMode(bool on) {
  if (on) CheckMenuPair(40002, 40003);
  else CheckMenuPair(40003, 40002);
  if (IsFullScreen() != on) SetFullScreen(on);
}

static void PostCommand(int32_t id) {
  Event c{EventKind::Command};
  c.code = id;
  PostEvent(c);
}

void HandleMenuCommand(int32_t id) {
  for (MenuCommandHandler fn : Handlers())
    if (fn(id)) return;
  if (HandleLifecycleMenuCommand && HandleLifecycleMenuCommand(id)) return;
  PlayModes& m = Modes();
  const MenuHooks& hooks = MenuHooksTable();
  switch (id) {
    case 40001:   // END: the close button's sequence
      PostEvent(Event{EventKind::Close});
      break;
    case 40002: SetFullScreenMode(true); break;
    case 40003: SetFullScreenMode(false); break;
    case 40006:   // SKIP
      if (!CurrentPositionUnread()) Interp().skip_mode = true;
      break;
    case 40007:   // CLICKPAGE
      if (m.auto_click_ms != 0) break;
      m.no_wait = true;
      CheckMenuPair(40007, 40008);
      break;
    case 40008:   // CLICKDEF
      m.no_wait = false;
      CheckMenuPair(40008, 40007);
      break;
    case 40014:
    case 40015:
    case 40016:   // TEXTSLOW, TEXTMIDDLE, TEXTFAST
      if (hooks.set_text_speed_index) hooks.set_text_speed_index(id - 40014);
      for (int32_t c = 40014; c <= 40016; c++) CheckMenuCommand(c, c == id);
      break;
    case 40017:
    case 40018:   // WAVEON, WAVEOFF
      if (hooks.set_sound_output) hooks.set_sound_output(id == 40017);
      CheckMenuPair(id, id == 40017 ? 40018 : 40017);
      break;
    case 40019:   // AUTO
      m.auto_mode = true;
      break;
    case 40025:
    case 40026:   // KIDOKUON, KIDOKUOFF
      Interp().kidoku_mode = id == 40025;
      CheckMenuPair(id, id == 40025 ? 40026 : 40025);
      break;
    case 40028:   // RESET, after the confirmation
      if (ShowMessageBox("重置确认", "确定要重置吗？", MsgButtons::YesNo, MsgIcon::Question) == MsgAnswer::Yes)
        Interp().menu_restart = true;
      break;
    case 40029:   // Alt+Enter
      PostCommand(IsFullScreen() ? 40003 : 40002);
      break;
    default:
      break;
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Closing
//-----------------------------------------------------------------------------

void CloseWithoutConfirmation() {
  Interp().closing = true;
  SkipAndAutoOff();
  Modes().auto_click_ms = 0;
}
