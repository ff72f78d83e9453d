// The script commands of the wait loop: timed waits, click waits, the mouse,
// keys, play modes, the click-wait cursors, traps and the timer.
//
// Index
//   [SECTION] Parameter helpers
//   [SECTION] Waits
//   [SECTION] Mouse and keys
//   [SECTION] Play modes
//   [SECTION] Cursors
//   [SECTION] Traps
//   [SECTION] Timer
//   [SECTION] Command table
#include <string>

#include "archive/resource.h"
#include "graphics/image_loader.h"
#include "interaction/cursor_file.h"
#include "interaction/wait_loop.h"
#include "lifecycle/engine.h"
#include "platform/menu.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/flow.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/variables.h"

// Fills the read-mark bitmap from the read-mark file (the kept-files module;
// weakly bound, absent until that module exists: the bitmap stays cleared).
void LoadReadMarks() __attribute__((weak));

//-----------------------------------------------------------------------------
// [SECTION] Parameter helpers
//-----------------------------------------------------------------------------

// A parameter that must be written as a numeric variable (or array element).
static Target ReadNumberTarget(const char* caption, const char* message) {
  Target t = ReadTarget("错误", "变量编号超出范围。");
  if (t.kind != TargetKind::Number && t.kind != TargetKind::Array) ReportScriptError(caption, message);
  return t;
}

// After click and lrclick: a reset asked for by the right-click menu happens
// now, and a load that happened during the wait is forgotten.
static void AfterClick() {
  if (Interp().sysmenu_restart) StartGame();
  Modes().game_loaded = false;
}

//-----------------------------------------------------------------------------
// [SECTION] Waits
//-----------------------------------------------------------------------------

// wait n
// Waits n ms; clicks, Ctrl and skip mode do not shorten it.
static void CmdWait(int32_t) { TimedWait(ReadNumber(), false); }

// delay n
// Waits n ms or until a left click, Ctrl, an Enter press and release, or
// skip mode.
static void CmdDelay(int32_t) { TimedWait(ReadNumber(), true); }

// spwait n
// Waits until sprite n's cell animation has shown its last cell (back at the
// first for back-and-forth animations) for one delay.
static void CmdSpwait(int32_t) { WaitForSpriteAnimation(ReadNumber()); }

// click
// Waits for a click without cursor; right clicks are not looked at.
static void CmdClick(int32_t) {
  ClickWaitWithoutRightClick();
  AfterClick();
}

// lrclick
// Waits for a left (return value 1) or right (0) click; the close ends it too.
static void CmdLrclick(int32_t) {
  InterpreterState& s = Interp();
  s.left_click = s.right_click = false;
  while (!s.closing) {
    if (PumpMessage(true, IdleKind::InputWait, -1)) {
      if (s.left_click || s.right_click) {
        Returns().number = s.left_click ? 1 : 0;
        break;
      }
    } else {
      AnimationTick();
    }
  }
  s.left_click = s.right_click = false;
  AfterClick();
}

// clickpos %x, %y
// As click, then the position of the click into %x, %y.
static void CmdClickpos(int32_t) {
  Target x = ReadNumberTarget("语法错误", "clickpos的参数一必须是数字变量。");
  ExpectComma();
  Target y = ReadNumberTarget("语法错误", "clickpos的第2参数是数字变量。");
  ClickWaitWithoutRightClick();
  AfterClick();
  StoreNumber(x, Flags().click_x);
  StoreNumber(y, Flags().click_y);
}

// clickclear
// Forgets the click position: (-1, -1).
static void CmdClickclear(int32_t) { Flags().click_x = Flags().click_y = -1; }

// clearmouseflag
// Clears the left-click and right-click flags.
static void CmdClearmouseflag(int32_t) { Interp().left_click = Interp().right_click = false; }

//-----------------------------------------------------------------------------
// [SECTION] Mouse and keys
//-----------------------------------------------------------------------------

// getmousepos %x, %y
// The pointer's position in game pixels.
static void CmdGetmousepos(int32_t) {
  Target x = ReadNumberTarget("语法错误", "getmousepos的参数一应为数字变量。");
  ExpectComma();
  Target y = ReadNumberTarget("语法错误", "getmousepos的第二个参数应为数字变量。");
  StoreNumber(x, Input().pointer_x);
  StoreNumber(y, Input().pointer_y);
}

// movemousecursor x, y
// Moves the pointer to (x, y) of the game area.
static void CmdMovemousecursor(int32_t) {
  int32_t x = ReadNumber();
  ExpectComma();
  int32_t y = ReadNumber();
  WarpPointer(x, y);
}

// isdown %v
// 1 while the left button is held over the game window in front, else 0.
static void CmdIsdown(int32_t) {
  Target t = ReadNumberTarget("语法错误", "isdown的参数是数字变量。");
  StoreNumber(t, Input().focused && Input().button_down[int(MouseButton::Left)] ? 1 : 0);
}

// isctrl %v
// 1 while Ctrl is held (wherever the focus is), else 0.
static void CmdIsctrl(int32_t) {
  Target t = ReadNumberTarget("文件错误", "isctrl的参数是数字变量。");
  StoreNumber(t, Input().key_down[KEY_CTRL] ? 1 : 0);
}

// checkkey %v, name
// 1 while the named key is down and the game window is in front, else 0.
static void CmdCheckkey(int32_t) {
  Target t = ReadNumberTarget("无效参数", "check的参数一是数字变量。");
  ExpectComma();
  std::string name = ReadString();
  StoreNumber(t, KeyDown(name) ? 1 : 0);
}

// getjoypad %v1, … %v11
// No joypad is read: all eleven become 0.
static void CmdGetjoypad(int32_t) {
  static const char* const kPositions[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "十一"};
  for (int i = 0; i < 11; i++) {
    if (i > 0) ExpectComma();
    std::string message = std::string("getjoypad的参数") + kPositions[i] + "是数字变量。";
    StoreNumber(ReadNumberTarget("语法错误", message.c_str()), 0);
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Play modes
//-----------------------------------------------------------------------------

// isskip %v
// 2 in auto mode, else 1 in skip mode, else 0.
static void CmdIsskip(int32_t) {
  Target t = ReadNumberTarget("文件错误", "isskip的参数是数字变量。");
  StoreNumber(t, Modes().auto_mode ? 2 : Interp().skip_mode ? 1 : 0);
}

// skipoff
// Skip mode and auto mode off.
static void CmdSkipoff(int32_t) { SkipAndAutoOff(); }

// automode
// Definition block: the auto-mode item of the menu is offered.
static void CmdAutomode(int32_t) { Modes().automode_menu = true; }

// automode_time t
// Auto mode waits t ms; t < 0: |t| ms per character of the last line.
static void CmdAutomodeTime(int32_t) { Modes().auto_time = ReadNumber(); }

// automode_time2 min, t, max
// The auto time and the range of the auto-speed dialog's slider.
static void CmdAutomodeTime2(int32_t) {
  int32_t lo = ReadNumber();
  ExpectComma();
  int32_t t = ReadNumber();
  ExpectComma();
  int32_t hi = ReadNumber();
  PlayModes& m = Modes();
  m.auto_time_min = lo;
  m.auto_time = t;
  m.auto_time_max = hi;
}

// autoclick n
// Click waits end after n ms whatever else happens (at once for n < 0); 0
// turns it off. The menu goes back to the waiting display mode.
static void CmdAutoclick(int32_t) {
  int32_t n = ReadNumber();
  Modes().no_wait = false;
  CheckMenuPair(40008, 40007);
  Modes().auto_click_ms = n;
}

// clickskippage
// Definition block: a click during the text's per-character delay also skips
// the click waits up to the next page wait.
static void CmdClickskippage(int32_t) {
  Modes().click_skips_page = true;
  if (WaitHooksTable().set_click_skips_page) WaitHooksTable().set_click_skips_page();
}

// kidokumode n
// Read-mark mode on (n != 0) or off: skip mode stops at unread text.
static void CmdKidokumode(int32_t) { Interp().kidoku_mode = ReadNumber() != 0; }

// kidokuskip
// Definition block: the read-mark bitmap is made (one bit per script byte)
// and filled from the read-mark file.
static void CmdKidokuskip(int32_t) {
  ReadMarkBitmap().assign(size_t(ScriptLength > 0 ? ScriptLength : 0) / 8, 0);
  if (LoadReadMarks) LoadReadMarks();
}

// mousemode n
// 0 hides the pointer over the game; otherwise it is shown.
static void CmdMousemode(int32_t) { SetCursorVisible(ReadNumber() != 0); }

// mousecursor file | off
// A cursor file (.cur, .ani) becomes the pointer over the game; off brings
// the arrow back.
static void CmdMousecursor(int32_t) {
  uint8_t c = SkipBlanks();
  bool bare = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  if (bare) {
    if (ReadCommandWord() != "off") ReportScriptError("错误", "mousecursor的路径是off或文件名。");
    SetCursorImage({}, 0, 0, 0, 0);
    return;
  }
  std::string file = ReadString();
  Resource r;
  CursorPicture pic;
  if (!LookupResource(file, &r) || !DecodeCursorFile(r.bytes, &pic)) ReportScriptError("错误", "未找到图标文件。");
  SetCursorImage(pic.bgra, pic.width, pic.height, pic.hot_x, pic.hot_y);
}

//-----------------------------------------------------------------------------
// [SECTION] Cursors
//-----------------------------------------------------------------------------

static void SetWaitCursor(bool text_relative, const char* range_message) {
  int32_t n = ReadNumber();
  ExpectComma();
  std::string tag = ReadString();
  ExpectComma();
  int32_t x = ReadNumber();
  ExpectComma();
  int32_t y = ReadNumber();
  if (n < 0 || n > 1) ReportScriptError("错误", range_message);
  ClickCursorRef c = WaitCursor(n);
  LoadImageRetry(c.image, tag);
  *c.text_relative = text_relative;
  *c.x = x;
  *c.y = y;
}

// setcursor n, tag, x, y
// Cursor n (0 click wait, 1 page wait) becomes the picture, placed at (x, y)
// from the text position.
static void CmdSetcursor(int32_t) { SetWaitCursor(true, "标志为0（普通）或1（用于清除标志）。"); }

// abssetcursor n, tag, x, y
// The same at (x, y) of the screen.
static void CmdAbssetcursor(int32_t) { SetWaitCursor(false, "模式为0（普通）和1（清除模式）"); }

//-----------------------------------------------------------------------------
// [SECTION] Traps
//-----------------------------------------------------------------------------

enum class TrapArg { Label, Off, Stop, Resume, Other };

// A label ("*name", or a string holding one), or one of the words off, stop
// and resume.
static TrapArg ReadTrapArg(std::string* label) {
  uint8_t c = SkipBlanks();
  if (c == '*') {
    *label = ReadLabelName();
    return TrapArg::Label;
  }
  std::string word;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
    word = ReadCommandWord();
  } else if (c == '$' || c == '"') {
    word = ReadString();
    if (!word.empty() && word[0] == '*') {
      *label = word.substr(1);
      for (char& ch : *label)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
      return TrapArg::Label;
    }
  } else {
    return TrapArg::Other;
  }
  if (word == "off") return TrapArg::Off;
  if (word == "stop") return TrapArg::Stop;
  if (word == "resume") return TrapArg::Resume;
  return TrapArg::Other;
}

// The click-trap forms; -1 leaves a flag as it is.
static void ClickTrapCommand(int both, int right_only, int on_skip) {
  ClickTrap& t = CurrentClickTrap();
  if (both >= 0) t.both_buttons = both;
  if (right_only >= 0) t.right_only = right_only;
  if (on_skip >= 0) t.on_skip = on_skip;
  std::string label;
  switch (ReadTrapArg(&label)) {
    case TrapArg::Label:
      t.label = label;
      t.state = 0;
      // Clicks from before the trap was set do not fire it.
      RemovePendingEvents(EventKind::ButtonUp, MouseButton::Left);
      RemovePendingEventsAnyButton(EventKind::Char);
      break;
    case TrapArg::Off: t.label.clear(); break;
    case TrapArg::Stop: t.state = 1; break;
    case TrapArg::Resume:
      if (t.state == 2 && !t.label.empty()) {
        std::string go = std::move(t.label);
        t.label.clear();
        t.state = 0;
        JumpToLabel(go);
      }
      t.state = 0;
      break;
    case TrapArg::Other:
      ReportScriptError("错误", "trap命令的参数可以是off、*事件名、stop或resume。");
  }
}

// trap *label | off | stop | resume
// A left click (or a Space / Enter click) jumps to the label between commands.
static void CmdTrap(int32_t) { ClickTrapCommand(0, 0, 0); }
// lr_trap …: either button fires it.
static void CmdLrTrap(int32_t) { ClickTrapCommand(1, 0, -1); }
// r_trap …: only the right button fires it.
static void CmdRTrap(int32_t) { ClickTrapCommand(0, 1, -1); }
// trap2 …: skip mode fires it too.
static void CmdTrap2(int32_t) { ClickTrapCommand(-1, -1, 1); }
// lr_trap2 …: either button or skip mode fires it.
static void CmdLrTrap2(int32_t) { ClickTrapCommand(1, 0, 1); }

// timertrap *label, n | off | stop | resume
// Jumps to the label once n ms have passed (checked between commands).
static void CmdTimertrap(int32_t) {
  TimerTrap& t = CurrentTimerTrap();
  std::string label;
  switch (ReadTrapArg(&label)) {
    case TrapArg::Label: {
      ExpectComma();
      int32_t n = ReadNumber();
      t.label = label;
      t.interval = uint32_t(n > 0 ? n : 0);
      t.start = NowMs();
      t.armed = true;
      t.state = 0;
      break;
    }
    case TrapArg::Off:
      t.label.clear();
      t.armed = false;
      break;
    case TrapArg::Stop: t.state = 1; break;
    case TrapArg::Resume:
      if (t.state == 2 && !t.label.empty()) {
        std::string go = std::move(t.label);
        t.label.clear();
        t.state = 0;
        JumpToLabel(go);
      }
      t.state = 0;
      break;
    case TrapArg::Other:
      ReportScriptError("错误", "timertrap命令的参数一可以是off、*事件名、stop或resume。");
  }
}

// lr_trap_value %v | off
// The next button release stores 1 (left) or -1 (right, middle) into %v.
static void CmdLrTrapValue(int32_t) {
  uint8_t c = SkipBlanks();
  if (c != '%') {
    if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && ReadCommandWord() == "off") {
      Flags().click_value_var = -1;
      return;
    }
    ReportScriptError("错误", "lr_trap_value的参数是数字变量或off。");
  }
  Target t = ReadTarget("错误", "变量编号超出范围。");
  StoreNumVar(t.index, 0);
  Flags().click_value_var = t.index;
}

//-----------------------------------------------------------------------------
// [SECTION] Timer
//-----------------------------------------------------------------------------

static uint32_t g_timer_start = 0;

// resettimer
// The timer counts from now.
static void CmdResettimer(int32_t) { g_timer_start = NowMs(); }

// waittimer n
// Waits until n ms have passed since resettimer.
static void CmdWaittimer(int32_t) {
  int32_t n = ReadNumber();
  PumpMessage(false);
  InterpreterState& s = Interp();
  while (!s.closing && n > 0 && NowMs() - g_timer_start < uint32_t(n)) {
    PumpMessage(false);
    IdleRound(IdleKind::Other, int32_t(uint32_t(n) - (NowMs() - g_timer_start)));
    AnimationTick();
  }
}

// gettimer %v
// Milliseconds since resettimer (at least 1).
static void CmdGettimer(int32_t) {
  Target t = ReadNumberTarget("语法错误", "gettimer的参数是数字变量。");
  uint32_t v = NowMs() - g_timer_start;
  StoreNumber(t, v < 1 || v > uint32_t(INT32_MAX) ? (v < 1 ? 1 : INT32_MAX) : int32_t(v));
}

//-----------------------------------------------------------------------------
// [SECTION] Command table
//-----------------------------------------------------------------------------

static const CommandDef kInputCommands[] = {
  {"wait",            CmdWait,            "wait n",                     0,               "input"},
  {"delay",           CmdDelay,           "delay n",                    0,               "input"},
  {"spwait",          CmdSpwait,          "spwait n",                   0,               "input"},
  {"click",           CmdClick,           "click",                      0,               "input"},
  {"lrclick",         CmdLrclick,         "lrclick",                    0,               "input"},
  {"clickpos",        CmdClickpos,        "clickpos %x, %y",            0,               "input"},
  {"clickclear",      CmdClickclear,      "clickclear",                 0,               "input"},
  {"clearmouseflag",  CmdClearmouseflag,  "clearmouseflag",             0,               "input"},
  {"getmousepos",     CmdGetmousepos,     "getmousepos %x, %y",         0,               "input"},
  {"movemousecursor", CmdMovemousecursor, "movemousecursor x, y",       0,               "input"},
  {"isdown",          CmdIsdown,          "isdown %v",                  0,               "input"},
  {"isctrl",          CmdIsctrl,          "isctrl %v",                  0,               "input"},
  {"isskip",          CmdIsskip,          "isskip %v",                  0,               "input"},
  {"checkkey",        CmdCheckkey,        "checkkey %v, name",          0,               "input"},
  {"getjoypad",       CmdGetjoypad,       "getjoypad %v1, … %v11",      0,               "input"},
  {"skipoff",         CmdSkipoff,         "skipoff",                    0,               "input"},
  {"automode",        CmdAutomode,        "automode",                   CMD_DEFINE_ONLY, "input"},
  {"automode_time",   CmdAutomodeTime,    "automode_time t",            0,               "input"},
  {"automode_time2",  CmdAutomodeTime2,   "automode_time2 min, t, max", 0,               "input"},
  {"autoclick",       CmdAutoclick,       "autoclick n",                0,               "input"},
  {"clickskippage",   CmdClickskippage,   "clickskippage",              CMD_DEFINE_ONLY, "input"},
  {"kidokumode",      CmdKidokumode,      "kidokumode n",               0,               "input"},
  {"kidokuskip",      CmdKidokuskip,      "kidokuskip",                 CMD_DEFINE_ONLY, "input"},
  {"mousemode",       CmdMousemode,       "mousemode n",                0,               "input"},
  {"mousecursor",     CmdMousecursor,     "mousecursor file | off",     0,               "input"},
  {"setcursor",       CmdSetcursor,       "setcursor n, tag, x, y",     0,               "input"},
  {"abssetcursor",    CmdAbssetcursor,    "abssetcursor n, tag, x, y",  0,               "input"},
  {"trap",            CmdTrap,            "trap *label | off | stop | resume",     0,    "input"},
  {"lr_trap",         CmdLrTrap,          "lr_trap *label | off | stop | resume",  0,    "input"},
  {"r_trap",          CmdRTrap,           "r_trap *label | off | stop | resume",   0,    "input"},
  {"trap2",           CmdTrap2,           "trap2 *label | off | stop | resume",    0,    "input"},
  {"lr_trap2",        CmdLrTrap2,         "lr_trap2 *label | off | stop | resume", 0,    "input"},
  {"timertrap",       CmdTimertrap,       "timertrap *label, n | off | stop | resume", 0, "input"},
  {"lr_trap_value",   CmdLrTrapValue,     "lr_trap_value %v | off",     0,               "input"},
  {"resettimer",      CmdResettimer,      "resettimer",                 0,               "input"},
  {"waittimer",       CmdWaittimer,       "waittimer n",                0,               "input"},
  {"gettimer",        CmdGettimer,        "gettimer %v",                0,               "input"},
};
KELV_COMMANDS(kInputCommands);
