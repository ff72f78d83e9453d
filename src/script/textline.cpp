// The interpreter's text path: a tag at a line start goes to the Lua tag hook
// or to the pretextgosub routine (an untagged line gets an empty tag), the
// full-width bracket form is rewritten to "[[…]]", save points are taken at
// text, text in the definition block is refused, and every text line is
// assembled (variables substituted, pages padded, line-end waits added) and
// handed to the Lua text hooks or to the display.
//
// Index
//   [SECTION] State and hooks
//   [SECTION] Line assembly
//   [SECTION] Tags
//   [SECTION] Text lines
#include "script/textline.h"

#include <algorithm>

#include "extension/lua_interface.h"
#include "lifecycle/engine.h"
#include "platform/encoding.h"
#include "script/commands.h"
#include "script/flow.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/outside_text.h"
#include "script/strings.h"
#include "storage/savepoint.h"

//-----------------------------------------------------------------------------
// [SECTION] State and hooks
//-----------------------------------------------------------------------------

static TextDisplayHook   g_display = nullptr;
static TextWindowQueries g_queries;
static NewPageHook       g_new_page = nullptr;
static TextLineModes     g_modes;
static bool              g_page_change = false;   // texec2's request
static std::string       g_tag;                   // tag text of the current line

static inline uint8_t At(int32_t p) { return ScriptBuffer[p]; }

void SetTextDisplayHook(TextDisplayHook fn) { g_display = fn; }
void DisplayAssembledLine(const AssembledLine& line) {
  EmitTextLine(line.text);   // the text log sees every line the display gets
  if (g_display) g_display(line);
}
void SetTextWindowQueries(const TextWindowQueries& q) { g_queries = q; }
void SetNewPageHook(NewPageHook fn) { g_new_page = fn; }

const TextLineModes& TextModes() { return g_modes; }
void SetPagetagMode(bool on) { g_modes.pagetag = on; }
void SetLinepageMode(bool on) { g_modes.linepage = on; }
void SetLinepage2Mode(bool on) { g_modes.linepage2 = on; }
void SetLineMargin(int32_t rows) { g_modes.line_margin = rows; }
void ResetTextLineModes() { g_modes = TextLineModes{}; }

void RequestPageChange() { g_page_change = true; }
bool PageChangeRequested() { return g_page_change; }
void ClearPageChangeRequest() { g_page_change = false; }
const std::string& CurrentTagText() { return g_tag; }

static void TextCursor(int32_t* column, int32_t* line) {
  *column = *line = 0;
  if (g_queries.cursor) g_queries.cursor(column, line);
}
static bool CursorAtPageStart() {
  int32_t c, l;
  TextCursor(&c, &l);
  return c == 0 && l == 0;
}
static int32_t Columns() { return g_queries.columns ? g_queries.columns() : 23; }
static int32_t Rows() { return g_queries.rows ? g_queries.rows() : 16; }

// Save points at text need the Lua text hook off and saving on (or the
// autosaveoff mode, which saves at text only).
static bool SavePointsAtText() {
  const InterpreterState& s = Interp();
  return !s.lua_text_hook && (s.autosaveoff || s.saveon);
}

// texec2's request: the page goes to the backlog and the window is cleared.
static void StartRequestedPage() {
  g_page_change = false;
  if (g_new_page) g_new_page();
}

//-----------------------------------------------------------------------------
// [SECTION] Line assembly
//-----------------------------------------------------------------------------

// Appends bytes that came from the script up to the current ScriptPosition.
static void Put(AssembledLine* out, std::string_view bytes, bool literal) {
  out->text.append(bytes);
  out->literal.append(bytes.size(), literal ? '\1' : '\0');
  out->resume.insert(out->resume.end(), bytes.size(), ScriptPosition);
}

// The longest prefix of at most n bytes made of whole characters.
static std::string_view Fit(std::string_view s, size_t n) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len = IsLeadByte(uint8_t(s[i])) ? 2 : 1;
    if (i + len > n || i + len > s.size()) break;   // never half a character
    i += len;
  }
  return s.substr(0, i);
}

// "$" term: the text of a string variable. Like every term reader it takes
// the blanks after the term with it ("$0 a" shows the text and "a").
// Returns false when it does not fit behind what the line holds already (the
// line ends before it).
static bool SubstituteString(AssembledLine* out, size_t room) {
  int32_t start = ScriptPosition;
  std::string v;
  bool outside;
  {
    OutsideReadScope reads;
    v = ReadStringTerm();
    outside = reads.Any();
  }
  v.erase(std::remove(v.begin(), v.end(), '\0'), v.end());   // a 0 would end the line early
  // A lead byte without its pair at the end would take the next byte of the
  // line as its second half (an "@" lost): it is dropped.
  std::string_view whole = Fit(v, v.size());
  if (v.size() > room) {
    if (!out->text.empty()) {
      ScriptPosition = start;
      return false;
    }
    whole = Fit(v, room);   // a text longer than a whole line is cut
  }
  v.resize(whole.size());
  Put(out, v, outside);
  return true;
}

// "%" or "?" term: a number, in full-width digits unless in english mode.
static bool SubstituteNumber(AssembledLine* out, size_t room, bool english) {
  int32_t start = ScriptPosition;
  int32_t n = ReadNumberTerm();
  std::string digits = english ? std::to_string(n) : FullWidthNumber(n);
  if (digits.size() > room) {
    ScriptPosition = start;
    return false;
  }
  Put(out, digits, false);
  return true;
}

void TextLineAssembly(AssembledLine* out) {
  out->Clear();
  const bool english = Interp().english_mode;
  const bool marks_end_text = Hooks().textgosub_mode || g_modes.pagetag;
  // Room is kept for the waits the line-page modes add at the line end.
  const size_t limit = size_t(kTextLineMax) - (g_modes.linepage ? 1 : 0) - (g_modes.linepage2 ? 1 : 0);
  const char* buf = reinterpret_cast<const char*>(ScriptBuffer);
  bool in_block = false;
  for (;;) {
    int32_t p = ScriptPosition;
    uint8_t b = At(p);
    if (b == 0) break;
    size_t room = limit - out->text.size();
    if (IsLeadByte(b)) {
      uint8_t trail = At(p + 1);
      if (trail == 0 || trail == '\n') {   // a lead byte without its pair is dropped
        ScriptPosition = p + 1;
        continue;
      }
      if (room < 2) return;   // the rest follows as a text of its own
      ScriptPosition = p + 2;
      Put(out, std::string_view(buf + p, 2), false);
      continue;
    }
    if (b == '\n') {
      if (!g_modes.pagetag) break;
      // pagetag: the line is padded to the end of its row and the next
      // script line joins the page.
      ScriptPosition = p + 1;
      int32_t cols = Columns();
      if (cols > 0) {
        size_t r = (out->text.size() / 2) % size_t(cols);
        for (size_t k = r ? size_t(cols) - r : 0; k > 0 && limit - out->text.size() >= 2; k--)
          Put(out, "\xA1\xA1", false);
      }
      continue;
    }
    if (room < 1) return;
    if (b == '{' || b == '}' || in_block) {
      // Between braces the display's assignments are copied unchanged.
      if (b == '{') in_block = true;
      if (b == '}') in_block = false;
      ScriptPosition = p + 1;
      Put(out, std::string_view(buf + p, 1), false);
      continue;
    }
    if ((b == '@' || b == '\\') && marks_end_text) {
      ScriptPosition = p + 1;
      Put(out, std::string_view(buf + p, 1), false);
      return;   // the text ends at its wait; no line-end additions
    }
    if (b == '$') {
      if (!SubstituteString(out, room)) return;
      continue;
    }
    if (b == '%' || b == '?') {
      // After "!s", "!w" or "!d" the variable stays as written (the display
      // reads only digits there); in english mode "?" is a plain character.
      bool keep = (p >= 2 && At(p - 2) == '!') || (english && b == '?');
      if (!keep) {
        if (!SubstituteNumber(out, room, english)) return;
        continue;
      }
    }
    ScriptPosition = p + 1;
    Put(out, std::string_view(buf + p, 1), false);
  }
  // End of the line: ScriptPosition stays on its line feed.
  if (g_modes.linepage) Put(out, "\\", false);
  if (g_modes.linepage2) {
    int32_t column, line;
    TextCursor(&column, &line);
    Put(out, line >= Rows() - g_modes.line_margin ? "\\" : "@", false);
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Tags
//-----------------------------------------------------------------------------

// The offset of the "]" that closes a tag opened before `from` (two-byte
// characters skipped whole); the line end when there is none.
static int32_t TagClose(int32_t from) {
  int32_t q = from;
  while (At(q) != 0 && At(q) != '\n' && At(q) != ']') q += (IsLeadByte(At(q)) && At(q + 1) != 0) ? 2 : 1;
  return q;
}

// 【…】: the full-width brackets become "[[" … "]]" in the buffer, so a later
// pass over the line sees the ASCII form.
static void RewriteBracketTag() {
  int32_t p = ScriptPosition;
  ScriptBuffer[p] = '[';
  ScriptBuffer[p + 1] = '[';
  ScriptPosition = p + 1;
  for (int32_t q = p + 2; At(q) && At(q) != '\n'; q += (IsLeadByte(At(q)) && At(q + 1)) ? 2 : 1) {
    if (At(q) == 0xA1 && At(q + 1) == 0xBF) {
      ScriptBuffer[q] = ']';
      ScriptBuffer[q + 1] = ']';
      break;
    }
  }
}

static void RunTag(bool bracket) {
  InterpreterState& s = Interp();
  bool lua_tag = LuaHookBound(":tag");
  bool doubled = bracket;
  if (bracket) {
    RewriteBracketTag();
  } else {
    bool saved = false;
    if (SavePointsAtText()) {
      RecordSavePoint();
      saved = true;
    }
    if (g_page_change) {
      StartRequestedPage();
      if (!saved && SavePointsAtText()) RecordSavePoint();
    }
    if (At(ScriptPosition + 1) == '[') {
      ScriptPosition++;
      doubled = true;
    }
  }
  int32_t open = ScriptPosition;
  int32_t close = TagClose(open + 1);
  g_tag.assign(reinterpret_cast<const char*>(ScriptBuffer) + open + 1, size_t(close - open - 1));
  if (lua_tag) {
    if (!CallLuaHookWithString(":tag", g_tag)) ReportScriptError("错误", "标签处理回调出现错误。");
    // The text goes on after the tag: "]]" of a doubled tag is skipped whole,
    // as the gettag path does.
    int32_t q = close;
    if (At(q) == ']') q++;
    if (doubled && At(q) == ']') q++;
    ScriptPosition = q;
    TagDone = true;
    return;
  }
  // The routine reads the tag with gettag, which moves the return offset
  // past the tag; return then goes on with the text.
  CallStackPush(open);
  JumpToLabel(Hooks().pretextgosub);
  s.saveon = false;
  TagDone = true;
}

//-----------------------------------------------------------------------------
// [SECTION] Text lines
//-----------------------------------------------------------------------------

static void RunTextLine(int32_t phase) {
  InterpreterState& s = Interp();
  bool saved = false;   // a save point was taken in this pass
  if (g_page_change) {
    StartRequestedPage();
    if (SavePointsAtText()) {
      RecordSavePoint();
      saved = true;
    }
  }
  int32_t p = ScriptPosition;
  bool line_start = p == 0 || At(p - 1) == '\n' || At(p - 1) == '\r';
  if (!TagDone && s.tag_mode && line_start) {
    // A line without a tag gets an empty one.
    bool lua_tag = LuaHookBound(":tag");
    if (!s.lua_text_hook && !saved && phase == PHASE_GAME && CursorAtPageStart() && (s.autosaveoff || s.saveon)) {
      RecordSavePoint();
      saved = true;
    }
    g_tag.clear();
    if (lua_tag) {
      if (!CallLuaHookWithString(":tag", "")) ReportScriptError("错误", "标签处理回调出现错误。");
    } else {
      CallStackPush(p);
      JumpToLabel(Hooks().pretextgosub);
      TagDone = true;
      s.saveon = false;
      return;   // the text is handled when the routine returns
    }
  }
  if (phase == PHASE_DEFINE) ReportScriptError("定义DLL异常", "*define块中不包含表示语句。");
  TagDone = false;
  bool raw_hook = LuaHookBound(":text0");
  if (!s.lua_text_hook && !s.tag_mode && !saved && CursorAtPageStart()) RecordSavePoint();
  if (raw_hook) {
    int32_t end = p;
    while (At(end) != 0 && At(end) != '\n') end++;
    std::string raw(reinterpret_cast<const char*>(ScriptBuffer) + p, size_t(end - p));
    ScriptPosition = At(end) == '\n' ? end + 1 : end;
    if (!CallLuaHookWithString(":text0", raw)) ReportScriptError("异常", "text0的代码块中发生异常。");
  } else {
    AssembledLine line;
    TextLineAssembly(&line);
    if (LuaHookBound(":text")) {
      if (!CallLuaHookWithString(":text", line.text)) ReportScriptError("异常", "text的代码块中发生异常。");
    } else {
      DisplayAssembledLine(line);
    }
  }
  if (s.sysmenu_restart) StartGame();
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
