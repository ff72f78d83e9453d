// The interpreter loop, the command dispatcher and the fatal-error exit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The whole script in memory, 0-terminated (built by LoadScript).
extern uint8_t* ScriptBuffer;
extern int32_t  ScriptLength;
extern int32_t  ScriptPosition;

// Engine-wide interpreter state (see the loop for who sets what).
struct InterpreterState {
  int32_t phase = 0;                 // 1 define, 0 game
  bool    leave_define = false;      // set by `game`
  bool    reset_flag = false;        // set by `definereset`
  bool    closing = false;           // the window is being closed
  bool    menu_restart = false;      // the menu's reset item
  bool    sysmenu_restart = false;   // the right-click menu's reset entry
  int32_t command_start = 0;         // offset of the current command word
  int32_t exec_saved_position = 0;   // non-zero while KelvExecWord runs
  bool    saveon = true;             // save points at commands and text
  bool    autosaveoff = false;
  bool    lua_text_hook = false;
  bool    tag_mode = false;
  bool    english_mode = false;
  bool    zenkakko_mode = false;
  bool    kidoku_mode = true;        // read-mark mode
  bool    skip_mode = false;         // skip mode (the menu's skip)
  bool    left_click = false;        // click flags set by the wait loops
  bool    right_click = false;
  int64_t pass_budget = -1;          // tests and the fuzzer: passes left; -1 = unbounded
};
InterpreterState& Interp();

// The traps checked at the top of every pass; the trap commands and the wait
// loops set them.
struct ClickTrap {
  std::string label;                 // empty: no trap
  bool    both_buttons = false;      // lr_trap: fires on either button
  bool    right_only = false;        // r_trap
  bool    on_skip = false;           // trap2: fires on skipping too
  int32_t state = 0;                 // 0 running, 1 stopped, 2 fired while stopped
};
struct TimerTrap {
  std::string label;
  uint32_t start = 0;                // clock when armed
  uint32_t interval = 0;             // milliseconds
  bool    armed = false;
  int32_t state = 0;                 // as ClickTrap::state
};
// The timer trap is due once its interval has passed since it was armed
// (a check in the same millisecond is not), also across a clock wrap.
bool TimerTrapDue(const TimerTrap& t, uint32_t now);
ClickTrap& CurrentClickTrap();
TimerTrap& CurrentTimerTrap();

// One bit per byte offset of ScriptBuffer, bit (offset mod 8) of byte offset/8;
// empty while no bitmap exists (the read-mark file creates it).
std::vector<uint8_t>& ReadMarkBitmap();

// The text path: the loop hands it every byte that starts text, and a "[" that
// opens a tag in tag mode (the full-width bracket form too).
enum class TextStart : uint8_t { Text, Tag, BracketTag, English };
using TextPathFn = void (*)(TextStart kind, int32_t phase);
void SetTextPath(TextPathFn fn);
// Whatever the text path hands on for display, as GBK bytes of one line.
using TextSinkFn = void (*)(std::string_view gbk_line);
void SetTextSink(TextSinkFn fn);
void EmitTextLine(std::string_view gbk_line);
// Installs the text path of script/textline.cpp (tags, save points at text,
// line assembly, the hand-over to the display hook and the text sink).
void InstallInterpreterTextPath();

// Runs the commands of a text from outside (plugins, Lua); refuses texts longer
// than kExecTextMax bytes (returns -1).

void RunInterpreter(int32_t phase);
int32_t DispatchCommand(const std::string& word, int32_t phase);
int32_t KelvExecWord(const char* text);

// The single fatal-error exit of the script engine; never returns. Caption and
// message are UTF-8 (the engine's texts are UTF-8 literals; script bytes built
// into a message go through GbkToUtf8 first).
[[noreturn]] void ReportScriptError(const std::string& title, const std::string& message);
// The text ReportScriptError builds after the message: location line and
// excerpt for an offset (tests use it directly).
std::string ErrorLocationText(int32_t position);
// Tests and the fuzzer: no stderr output and no message box from errors.
void SetScriptErrorsQuiet(bool quiet);
// Directive errors of the first line: plain message, exit status 255.
[[noreturn]] void ReportDirectiveError(const std::string& message);
// The save routine that ReportScriptError runs first once errorsave was given
// (set by the save module).
void SetErrorSaveHandler(void (*fn)());
// Adds the dump sections "position" and "phase".
void RegisterInterpreterDump();
