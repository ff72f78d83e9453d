// The interpreter loop, the command dispatcher and the fatal-error exit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
  bool    skip_read_text = false;    // cleared on unread text in read-mark mode
};
InterpreterState& Interp();

void RunInterpreter(int32_t phase);
int32_t DispatchCommand(const std::string& word, int32_t phase);
int32_t KelvExecWord(const char* text);

// The single fatal-error exit of the script engine; never returns. Caption and
// message are UTF-8 (the engine's texts are UTF-8 literals; script bytes built
// into a message go through GbkToUtf8 first).
[[noreturn]] void ReportScriptError(const std::string& title, const std::string& message);
