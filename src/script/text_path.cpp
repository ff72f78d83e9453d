// The interpreter's side of text lines, as far as it works without the text
// window: tags at a line start go to the pretextgosub routine (an untagged
// line gets an empty tag), text in the definition block is refused, and each
// text line is handed, as written, to the text sink (the text log).
#include "script/commands.h"
#include "script/flow.h"
#include "script/interpreter.h"
#include "storage/savepoint.h"

static inline uint8_t At(int32_t p) { return ScriptBuffer[p]; }

static bool SavePointsAtText() {
  const InterpreterState& s = Interp();
  return !s.lua_text_hook && (s.autosaveoff || s.saveon);
}

// Calls the pretextgosub routine with the return offset here (on the "[" of a
// tag, or on the first byte of an untagged line).
static void CallTagRoutine() {
  CallStackPush(ScriptPosition);
  JumpToLabel(Hooks().pretextgosub);
  Interp().saveon = false;
  TagDone = true;
}

static void RunTag(bool bracket) {
  if (bracket) {
    // The full-width brackets are rewritten to "[[" … "]]" in the buffer, so a
    // later pass over the line sees the ASCII form.
    int32_t p = ScriptPosition;
    ScriptBuffer[p] = '[';
    ScriptBuffer[p + 1] = '[';
    ScriptPosition = p + 1;
    for (int32_t q = p + 2; At(q) && At(q) != '\n'; q += (At(q) >= 0x81 && At(q + 1)) ? 2 : 1) {
      if (At(q) == 0xA1 && At(q + 1) == 0xBF) {
        ScriptBuffer[q] = ']';
        ScriptBuffer[q + 1] = ']';
        break;
      }
    }
  } else {
    if (SavePointsAtText()) RecordSavePoint();
    if (At(ScriptPosition + 1) == '[') ScriptPosition++;
  }
  CallTagRoutine();
}

static void RunTextLine(int32_t phase) {
  const InterpreterState& s = Interp();
  int32_t p = ScriptPosition;
  bool line_start = p == 0 || At(p - 1) == '\n' || At(p - 1) == '\r';
  if (!TagDone && s.tag_mode && line_start) {
    if (SavePointsAtText() && phase == PHASE_GAME) RecordSavePoint();
    CallTagRoutine();
    return;
  }
  if (phase == PHASE_DEFINE) ReportScriptError("定义DLL异常", "*define块中不包含表示语句。");
  TagDone = false;
  int32_t end = p;
  while (At(end) != '\n' && At(end) != 0) end++;
  EmitTextLine(std::string_view(reinterpret_cast<const char*>(ScriptBuffer) + p, size_t(end - p)));
  ScriptPosition = end;
}

static void InterpreterTextPath(TextStart kind, int32_t phase) {
  switch (kind) {
    case TextStart::Tag: RunTag(false); break;
    case TextStart::BracketTag: RunTag(true); break;
    case TextStart::Text:
    case TextStart::English: RunTextLine(phase); break;
  }
}

void InstallInterpreterTextPath() { SetTextPath(InterpreterTextPath); }
