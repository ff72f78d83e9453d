// Scripted input for headless runs and tests (--input FILE): the input-file
// parser, the delivery of scripted events at the engine's idle points, the
// answers to message boxes; and the text log (--text-log FILE).
//
// Input file: one event a line, "#" starts a comment (except inside the text
// of "type", which runs to the end of the line as it stands):
//   click [X Y] · rclick [X Y] · mclick [X Y]    press and release
//   press left|right|middle X Y · release left|right|middle X Y
//   move X Y · wheel up|down
//   key NAME                 press; released at the next idle point
//   keydown NAME · keyup NAME
//   type TEXT                UTF-8 in the file; one Char event per character,
//                            ASCII as its byte, others as their GBK pair
//                            (lead << 8 | trail); a character GBK lacks is an error
//   answer yes|no|ok|cancel  the next message box
//   menu ID · close
//   wait MS                  the next event comes MS virtual ms after the
//                            previous delivered one (waits add up)
//   screenshot NAME          NAME.png in --screenshot-dir (a plain file name)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

enum class ScriptedKind : uint8_t {
  Click, RClick, MClick, Press, Release, Move, Wheel, Key, KeyDown, KeyUp,
  Type, Answer, Menu, Close, Screenshot,
};

struct ScriptedEvent {
  ScriptedKind kind;
  int32_t      line = 0;          // line in the input file
  int64_t      wait_ms = -1;      // from preceding wait lines; -1: untimed
  bool         has_pos = false;   // X Y given
  int32_t      x = 0, y = 0;      // game pixels
  MouseButton  button = MouseButton::Left;
  int32_t      value = 0;         // Key, menu id, wheel delta (+1 up, -1 down)
  MsgAnswer    answer = MsgAnswer::Ok;
  std::vector<int32_t> chars;     // Type: Char codes
  std::string  name;              // Screenshot: file name without ".png"
};

// Parses an input file's text; on a malformed line returns false with
// "FILE:LINE: what is wrong" in *error. Replaces the loaded events.
bool ParseInputScript(std::string_view text, const std::string& file_name,
                      std::vector<ScriptedEvent>* out, std::string* error);
// Reads and parses --input FILE and makes it the scripted input.
bool LoadInputFile(const std::string& path, std::string* error);
// Makes a parsed list the scripted input (tests), starting at virtual time now.
void SetScriptedInput(std::vector<ScriptedEvent> events);
void ClearScriptedInput();
// The clock starts anew at PlatformInit: the first wait counts from there.
void RestartScriptedInputClock();
bool HasScriptedInput();          // a script was loaded (used up or not)
size_t ScriptedEventsLeft();

// Called by PlatformIdle at every idle point: releases the keys of "key"
// lines, then delivers the events whose time has come. Returns true when an
// event that a wait consumes, or such a release, was posted (the idle should
// not sleep).
bool DeliverScriptedInput(IdleKind kind);
// Milliseconds of the elapsed clock until the next timed event is due (0 when
// due now); -1 when the next event is untimed or none is left.
int64_t ScriptedInputDueIn();
// Headless, at an input wait without deadline whose next scripted event is an
// answer while no message box is open: the usage error naming that line.
[[noreturn]] void ReportScriptedInputStuck();
// At a message box: true with *answer when the scripted input answers it now.
// Headless (wait_for_it), sleeps the virtual clock to a timed answer, and ends
// the run when the input is used up (input-exhausted) or when the next event
// cannot go to a message box (usage error naming the line).
bool ScriptedMessageBoxAnswer(MsgButtons buttons, bool wait_for_it, MsgAnswer* answer);

// The text log: every text line handed to the text window, UTF-8, one a line.
bool TextLogOpen(const std::string& path);
void TextLogWrite(std::string_view gbk_line);
void TextLogClose();
