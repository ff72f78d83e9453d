// Labels and control flow: the label scan and jumps, the label log, the shared
// call stack, user commands, hook labels, return registers and the control
// commands (goto … testfunc).
//
// Index
//   [SECTION] Label table
//   [SECTION] Label log
//   [SECTION] Call stack
//   [SECTION] User commands, hooks, registers
//   [SECTION] Jumps and calls
//   [SECTION] Loops
//   [SECTION] Line moves
//   [SECTION] Parameters of user commands and tags
//   [SECTION] Hook labels and text execution
//   [SECTION] Conditions
#include "script/flow.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/loader.h"
#include "script/variables.h"
#include "storage/savepoint.h"

static inline uint8_t Cur() { return ScriptBuffer[ScriptPosition]; }

// Positions taken from the call stack or a tag must lie inside the buffer:
// stale entries (a for frame popped one entry at a time) would otherwise send
// the interpreter outside it.
static bool ValidOffset(int32_t p) { return p >= 0 && p < ExecAreaOffset + kExecAreaSize; }

//-----------------------------------------------------------------------------
// [SECTION] Label table
//-----------------------------------------------------------------------------

// Names live in one arena and are found through an open-addressing table of
// entry numbers: 50,000 labels cost no allocation each.
struct LabelEntry {
  uint32_t name_at;    // in g_label_names
  uint32_t name_len;
  uint32_t hash;
  int32_t  offset;     // where a jump continues
};
static std::string g_label_names;
static std::vector<LabelEntry> g_labels;   // script order
static std::vector<int32_t> g_label_slots; // entry + 1; 0 = empty
static int32_t g_label_capacity = 0;

static inline uint32_t HashName(const char* s, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ uint8_t(s[i])) * 16777619u;
  return h;
}

// The entry of a lower-case name, or -1.
static int32_t LabelEntryOf(const char* s, size_t n, uint32_t h) {
  if (g_label_slots.empty()) return -1;
  size_t mask = g_label_slots.size() - 1;
  for (size_t k = h & mask;; k = (k + 1) & mask) {
    int32_t slot = g_label_slots[k];
    if (slot == 0) return -1;
    const LabelEntry& e = g_labels[size_t(slot - 1)];
    if (e.hash == h && e.name_len == n && std::memcmp(g_label_names.data() + e.name_at, s, n) == 0) return slot - 1;
  }
}

static void InsertSlot(size_t entry) {
  size_t mask = g_label_slots.size() - 1;
  size_t k = g_labels[entry].hash & mask;
  while (g_label_slots[k]) k = (k + 1) & mask;
  g_label_slots[k] = int32_t(entry + 1);
}

static void AddLabel(const std::string& name, int32_t offset) {
  uint32_t h = HashName(name.data(), name.size());
  if (LabelEntryOf(name.data(), name.size(), h) >= 0)
    ReportScriptError("错误", "变量*" + ScriptTextForMessage(name) + "存在多重定义。");
  if (int32_t(g_labels.size()) >= g_label_capacity) ReportScriptError("错误", "变量数量超过最大值。");
  g_labels.push_back({uint32_t(g_label_names.size()), uint32_t(name.size()), h, offset});
  g_label_names += name;
  if (g_labels.size() * 2 > g_label_slots.size() || g_label_slots.empty()) {
    g_label_slots.assign(std::max<size_t>(1024, g_label_slots.size() * 2), 0);
    for (size_t e = 0; e < g_labels.size(); e++) InsertSlot(e);
  } else {
    InsertSlot(g_labels.size() - 1);
  }
}

void CreateLabelStorage(int32_t capacity) {
  g_label_capacity = capacity;
  g_labels.clear();
  g_label_names.clear();
  g_label_slots.clear();
}

int32_t LabelCount() { return int32_t(g_labels.size()); }
std::vector<std::pair<std::string, int32_t>> LabelsInOrder() {
  std::vector<std::pair<std::string, int32_t>> out;
  for (const LabelEntry& e : g_labels) out.emplace_back(g_label_names.substr(e.name_at, e.name_len), e.offset);
  return out;
}

// Reads the label whose "*" is at p; returns where the scan goes on: after
// the name, its blanks and one line feed.
static int32_t TakeLabel(int32_t p) {
  const uint8_t* b = ScriptBuffer;
  ScriptPosition = p;
  std::string name = ReadLabelName();
  p = ScriptPosition;
  while (b[p] == ' ' || b[p] == '\t') p++;
  if (b[p] == '\n') p++;
  AddLabel(name, p);
  return p;
}

static void ClearLabels() {
  g_labels.clear();
  g_label_names.clear();
  g_label_slots.clear();
}

// Only a "*" that is the first non-blank byte of a line is a label (or one
// that follows a label and blanks on its line): the scan goes line by line.
void ScanLabelsLineByLine() {
  ClearLabels();
  const uint8_t* b = ScriptBuffer;
  int32_t end = ScriptLength, p = 0;
  for (;;) {
    uint8_t c = b[p];
    if (c == 0) break;
    if (c == ' ' || c == '\t' || c == '\n') {
      p++;
    } else if (c == '*') {
      p = TakeLabel(p);
    } else {
      const void* lf = std::memchr(b + p, '\n', size_t(end - p));
      if (!lf) break;
      p = int32_t(static_cast<const uint8_t*>(lf) - b);
    }
  }
  ScriptPosition = 0;
}

// The same labels from the "*" offsets the loader found: a "*" is where the
// line-by-line scan would stand when only blanks and line ends lie between it
// and the last line end (or the end of the last label).
void ScanLabels() {
  const std::vector<int32_t>* stars = LabelCandidates();
  if (!stars) {
    ScanLabelsLineByLine();
    return;
  }
  ClearLabels();
  // Sized once for as many labels as there can be.
  size_t most = std::min(stars->size(), size_t(g_label_capacity));
  size_t slots = 1024;
  while (slots < most * 2) slots *= 2;
  g_label_slots.assign(slots, 0);
  g_labels.reserve(most);
  const uint8_t* b = ScriptBuffer;
  int32_t resume = 0;
  for (int32_t q : *stars) {
    if (q < resume) continue;
    int32_t j = q - 1;
    while (j >= resume && (b[j] == ' ' || b[j] == '\t')) j--;
    if (j < resume || b[j] == '\n') resume = TakeLabel(q);
  }
  ScriptPosition = 0;
}

int32_t FindLabel(std::string_view name) {
  char small[256];
  std::string big;
  char* s = small;
  if (name.size() > sizeof small) {
    big.resize(name.size());
    s = big.data();
  }
  for (size_t i = 0; i < name.size(); i++) {
    char c = name[i];
    s[i] = (c >= 'A' && c <= 'Z') ? char(c | 0x20) : c;
  }
  int32_t e = LabelEntryOf(s, name.size(), HashName(s, name.size()));
  return e < 0 ? -1 : g_labels[size_t(e)].offset;
}

void JumpToLabel(std::string_view name) {
  int32_t off = FindLabel(name);
  if (off < 0) ReportScriptError("文件错误", "文件*" + ScriptTextForMessage(name) + "不存在");
  ScriptPosition = off;
  AddToLabelLog(name);
}

//-----------------------------------------------------------------------------
// [SECTION] Label log
//-----------------------------------------------------------------------------

static std::vector<std::string> g_log;
static std::unordered_set<std::string> g_log_set;

static std::string LogForm(std::string_view name) {
  std::string r(name);
  for (size_t i = 0; i < r.size(); i++) {
    uint8_t c = uint8_t(r[i]);
    if (c >= 0x81 && i + 1 < r.size()) {
      i++;   // the trail byte of a double-byte character stays as it is
    } else if (c >= 'a' && c <= 'z') {
      r[i] = char(c - 32);
    } else if (c == '/') {
      r[i] = '\\';
    }
  }
  return r;
}

// The log holds up to L names, as many as the label table can hold; only a
// name beyond that is an error.
void AddToLabelLog(std::string_view name) {
  std::string key = LogForm(name);
  if (g_log_set.count(key)) return;
  if (int32_t(g_log.size()) >= Settings().labels) ReportScriptError("错误", "增加最大标签数");
  g_log_set.insert(key);
  g_log.push_back(std::move(key));
}

bool LabelLogContains(std::string_view name) { return g_log_set.count(LogForm(name)) != 0; }
const std::vector<std::string>& LabelLogNames() { return g_log; }
void ClearLabelLog() {
  g_log.clear();
  g_log_set.clear();
}

//-----------------------------------------------------------------------------
// [SECTION] Call stack
//-----------------------------------------------------------------------------

static std::vector<int32_t> g_stack;
static uint64_t g_stack_version = 0;
// The stack as it was at the last save point, copied at its first change.
static std::vector<int32_t> g_stack_at_save_point;
static uint32_t g_stack_epoch = 0;

static inline void BeforeStackChange() {
  g_stack_version++;
  if (g_stack_epoch == SavePointEpoch) return;
  g_stack_at_save_point = g_stack;
  g_stack_epoch = SavePointEpoch;
}
int32_t TextGosubDepth = -1;
bool    InTextGosubRoutine = false;

int32_t CallStackDepth() { return int32_t(g_stack.size()); }
void CallStackPush(int32_t offset) {
  if (g_stack.size() >= size_t(kCallStackLimit)) ReportScriptError("括号错误", "gosub语句的括号被超出了。");
  BeforeStackChange();
  g_stack.push_back(offset);
}
int32_t CallStackTop() { return g_stack.back(); }
void CallStackSetTop(int32_t value) {
  BeforeStackChange();
  g_stack.back() = value;
}
int32_t CallStackPop() {
  BeforeStackChange();
  int32_t v = g_stack.back();
  g_stack.pop_back();
  return v;
}
void CallStackClear() {
  BeforeStackChange();
  g_stack.clear();
}
const std::vector<int32_t>& CallStackEntries() { return g_stack; }
uint64_t CallStackVersion() { return g_stack_version; }

void FillCallStackSnapshot(std::vector<int32_t>* out) {
  *out = g_stack_epoch == SavePointEpoch ? g_stack_at_save_point : g_stack;
}

//-----------------------------------------------------------------------------
// [SECTION] User commands, hooks, registers
//-----------------------------------------------------------------------------

static std::vector<std::string> g_user_commands;
static std::unordered_set<std::string> g_user_command_set;
static HookLabels g_hooks;
static ReturnRegisters g_returns;
bool TagDone = false;
void (*RedisplayWaitMark)(char mark) = nullptr;
void (*TextExecHook)(bool page_request_only) = nullptr;

void ClearUserCommands() {
  g_user_commands.clear();
  g_user_command_set.clear();
}
bool IsUserCommand(std::string_view word) {
  return !g_user_command_set.empty() && g_user_command_set.count(std::string(word)) != 0;
}
size_t UserCommandCount() { return g_user_commands.size(); }
HookLabels& Hooks() { return g_hooks; }
ReturnRegisters& Returns() { return g_returns; }
void SetReturnString(std::string_view s) { g_returns.text.assign(s.substr(0, 255)); }

//-----------------------------------------------------------------------------
// [SECTION] Jumps and calls
//-----------------------------------------------------------------------------

// goto label
// Continues at the label.
static void CmdGoto(int32_t) { JumpToLabel(ReadLabelName()); }

// gosub label
// Pushes the position after the label parameter and jumps; return comes back.
static void CmdGosub(int32_t) {
  if (CallStackDepth() > kCallStackLimit - 1) ReportScriptError("括号错误", "gosub语句的括号被超出了。");
  std::string label = ReadLabelName();
  CallStackPush(ScriptPosition);
  JumpToLabel(label);
}

static bool AtCommandEnd(uint8_t c) { return c == '\n' || c == ':' || c == ';' || c == 0; }

// return [label]
// Comes back to the last pushed offset, or drops it and jumps to the label.
static void CmdReturn(int32_t) {
  if (g_stack.empty()) ReportScriptError("スタックエラー", "return语句和gosub语句不能正确对应。");
  if (!AtCommandEnd(SkipBlanks())) {
    std::string label = ReadLabelName();
    CallStackPop();
    JumpToLabel(label);
    return;
  }
  int32_t entry = CallStackPop();
  if (InTextGosubRoutine && CallStackDepth() == TextGosubDepth) InTextGosubRoutine = false;
  if (entry < 0) ReportScriptError("堆栈错误", "在for语句中使用return会导致程序跳出for语句外部。");
  if (!ValidOffset(entry)) ReportScriptError("スタックエラー", "return语句和gosub语句不能正确对应。");
  ScriptPosition = entry;
  if (g_hooks.in_rgosub_routine) {
    g_hooks.in_rgosub_routine = false;
    if (RedisplayWaitMark) RedisplayWaitMark(g_hooks.last_wait_was_page ? '\\' : '@');
  }
}

// noreturn
// Drops the last pushed offset.
static void CmdNoreturn(int32_t) {
  if (g_stack.empty()) ReportScriptError("スタックエラー", "noreturn语句和gosub语句不能正确对应。");
  CallStackPop();
}

// tablegoto n, label0, label1, …
// Jumps to the n-th label of the list (the first when n < 1).
static void CmdTablegoto(int32_t) {
  int32_t n = ReadNumber();
  if (n < 1) n = 0;
  std::string label;
  for (int32_t i = 0; i <= n; i++) {
    ExpectComma();
    label = ReadLabelName();
  }
  JumpToLabel(label);
}

// labelexist %v, label
// %v = 1 when the label exists, else 0.
static void CmdLabelexist(int32_t) {
  if (SkipBlanks() != '%') ReportScriptError("错误", "labelexist的参数一应为数字变量。");
  ScriptPosition++;
  int32_t v = ReadNumberTerm();
  if (v < 0 || v >= VariableCount()) ReportScriptError("错误", "变量编号超出范围。");
  ExpectComma();
  std::string label = ReadLabelName();
  SetNum(v, FindLabel(label) >= 0 ? 1 : 0);
}

// defsub name
// Declares a user command; its body is the label of the same name.
static void CmdDefsub(int32_t) {
  std::string name = ReadCommandWord();
  if (!name.empty() && name[0] == '_') ReportScriptError("错误", "defsub子程序的首字母中不使用_。");
  if (name.empty() || g_user_command_set.count(name)) return;
  g_user_command_set.insert(name);
  g_user_commands.push_back(std::move(name));
}

// testfunc
// Ends the run showing two internal counters (both always 0).
static void CmdTestfunc(int32_t) { ReportScriptError("0 0", "0 0"); }

//-----------------------------------------------------------------------------
// [SECTION] Loops
//-----------------------------------------------------------------------------

static const char* const kForSyntax = "for语句的写法有误。for %变量编号=数字 to 数字 (step 数字) 的形式。";

void SkipToNext() {
  for (;;) {
    if (SkipBlanks() == 0) return;
    std::string w = ReadCommandWord();
    if (w == "next") return;
    while (Cur() != ':' && Cur() != '\n' && Cur() != 0) ScriptPosition++;
    if (Cur() == 0) return;
    ScriptPosition++;
  }
}

static bool LoopEnded(int32_t x, int32_t b, int32_t c) { return (x > b && c > 0) || (x < b && c < 0); }

// for %v = a to b [step c]
// Pushes a loop frame and runs the body until next passes b; an empty loop
// skips to the first next.
static void CmdFor(int32_t) {
  if (CallStackDepth() > kCallStackLimit - 4) ReportScriptError("数组错误", "for循环的数组溢出了。");
  if (SkipBlanks() != '%') ReportScriptError("语句错误", kForSyntax);
  ScriptPosition++;
  int32_t v = ReadNumberTerm();
  if (v < 0 || v >= VariableCount()) ReportScriptError("错误", "变量号超出范围。");
  if (SkipBlanks() != '=')
    ReportScriptError("语法错误", "for文的书写有误。for %变量号=数字 to 数字 (step 数字) 的形式。");
  ScriptPosition++;
  StoreNumVar(v, ReadNumber());
  if (ReadCommandWord() != "to") ReportScriptError("语句错误", kForSyntax);
  int32_t b = ReadNumber();
  int32_t c = 1;
  if ((SkipBlanks() | 0x20) == 's') {
    if (ReadCommandWord() != "step") ReportScriptError("语句错误", kForSyntax);
    c = ReadNumber();
  }
  BeforeStackChange();
  g_stack.push_back(v);
  g_stack.push_back(b);
  g_stack.push_back(c);
  g_stack.push_back(-ScriptPosition);
  if (LoopEnded(GetNum(v), b, c)) {
    g_stack.resize(g_stack.size() - 4);
    SkipToNext();
  }
}

// The for frame on top of the stack; nullptr when the top is no sound frame.
static int32_t* TopForFrame() {
  size_t n = g_stack.size();
  if (n < 4 || g_stack[n - 1] > 0) return nullptr;
  int32_t* f = &g_stack[n - 4];
  if (f[0] < 0 || f[0] >= VariableCount() || !ValidOffset(-f[3])) return nullptr;
  return f;
}

// next
// Steps the loop variable; jumps back to the body unless the loop has ended.
static void CmdNext(int32_t) {
  int32_t* f = TopForFrame();
  if (!f) ReportScriptError("堆栈错误", "next和for语句没有正确对应。");
  int32_t v = f[0], b = f[1], c = f[2], body = -f[3];
  StoreNumVar(v, int32_t(uint32_t(GetNum(v)) + uint32_t(c)));
  if (LoopEnded(GetNum(v), b, c)) {
    BeforeStackChange();
    g_stack.resize(g_stack.size() - 4);
  } else {
    ScriptPosition = body;
  }
}

// break [label]
// Leaves the innermost loop: after its next, or at the label.
static void CmdBreak(int32_t) {
  if (!TopForFrame()) ReportScriptError("スタックエラー", "break语句和for语句不能正确对应。");
  uint8_t c = SkipBlanks();
  if (c == '*' || c == '$' || c == '"') {
    std::string label = ReadLabelName();
    BeforeStackChange();
    g_stack.resize(g_stack.size() - 4);
    JumpToLabel(label);
    return;
  }
  SkipToNext();
  BeforeStackChange();
  g_stack.resize(g_stack.size() - 4);
}

//-----------------------------------------------------------------------------
// [SECTION] Line moves
//-----------------------------------------------------------------------------

// skip n
// Moves n lines on (n > 0) or back (n < 0) to the start of that line.
static void CmdSkip(int32_t) {
  int32_t n = ReadNumber();
  if (n == 0) return;
  const uint8_t* b = ScriptBuffer;
  int32_t p = ScriptPosition;
  if (n > 0) {
    for (int32_t k = 0; k < n; k++) {
      while (b[p] != '\n' && b[p] != 0) p++;
      if (b[p] == 0) ReportScriptError("语法错误", "SKIP跳过步骤的范围被超出了。");
      p++;
    }
    ScriptPosition = p;
    return;
  }
  // Back: the line end before the line wanted is the (|n|+1)-th one behind us;
  // the loop consumes it. The first line of the script has none.
  int64_t need = -int64_t(n) + 1;
  p--;
  for (int64_t k = 0; k < need; k++) {
    while (p >= 0 && b[p] != '\n') p--;
    if (p < 0) {
      if (k == need - 1) {
        ScriptPosition = 0;
        return;
      }
      ReportScriptError("语法错误", "SKIP跳过步骤的范围被超出了。");
    }
    if (k < need - 1) p--;
  }
  ScriptPosition = p;
}

// jumpf
// Continues after the next "~".
static void CmdJumpf(int32_t) {
  int32_t p = ScriptPosition;
  while (ScriptBuffer[p] != '~') {
    if (ScriptBuffer[p] == 0) ReportScriptError("错误", "jumpf指令~未找到。");
    p++;
  }
  ScriptPosition = p + 1;
}

// jumpb
// Continues after the nearest "~" behind.
static void CmdJumpb(int32_t) {
  int32_t p = ScriptPosition;
  while (p >= 0 && ScriptBuffer[p] != '~') p--;
  if (p < 0) ReportScriptError("错误", "jumpb指令~未找到。");
  ScriptPosition = p + 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Parameters of user commands and tags
//-----------------------------------------------------------------------------

// Reads at another place of the buffer (the caller's arguments, a tag) and
// comes back to the parameter list.
struct ReadAt {
  int32_t saved;
  explicit ReadAt(int32_t* p) : saved(ScriptPosition), where(p) { ScriptPosition = *p; }
  ~ReadAt() {
    *where = ScriptPosition;
    ScriptPosition = saved;
  }
  int32_t* where;
};

enum ParamKind { PARAM_STR, PARAM_NUM, PARAM_NUM_REF, PARAM_STR_REF };

static void GetParam(bool lenient) {
  const char* wrong = lenient ? "getparam2指定有误。" : "getparam指定错误。";
  if (g_stack.empty() || !ValidOffset(g_stack.back())) ReportScriptError("错误", wrong);
  int32_t arg = g_stack.back();
  bool ended = false;
  for (bool first = true;; first = false) {
    uint8_t c = SkipBlanks();
    ParamKind kind;
    if (c == 'i' || c == 's' || c == 'I' || c == 'S') {
      if (ScriptBuffer[ScriptPosition + 1] != '%') ReportScriptError("错误", wrong);
      kind = (c | 0x20) == 'i' ? PARAM_NUM_REF : PARAM_STR_REF;
      ScriptPosition += 2;
    } else if (c == '$' || c == '%') {
      kind = c == '$' ? PARAM_STR : PARAM_NUM;
      ScriptPosition++;
    } else {
      ReportScriptError("错误", wrong);
    }
    int32_t n = ReadNumberTerm();
    if (n < 0 || n >= VariableCount())
      ReportScriptError("错误", kind == PARAM_STR || kind == PARAM_NUM ? "变量编号超出范围。" : "变量号超出范围。");
    {
      ReadAt at(&arg);
      if (!first) {
        if (lenient) {
          if (SkipBlanks() == ',') ScriptPosition++;
        } else {
          ExpectComma();
        }
      }
      uint8_t a = SkipBlanks();
      if (lenient && (a == '\n' || a == 0 || a == ':' || a == ';')) ended = true;
      if (ended) {
        if (kind == PARAM_STR) SetStr(n, std::string_view());
        else SetNum(n, 0);
      } else if (kind == PARAM_STR) {
        if (a == '*') SetStr(n, "*" + ReadLabelName());
        else SetStr(n, ReadString());
      } else if (kind == PARAM_NUM) {
        SetNum(n, ReadNumber());
      } else if (kind == PARAM_NUM_REF) {
        if (a != '%') ReportScriptError("错误", "此处存在数字变量，但此处没有数字变量。");
        ScriptPosition++;
        SetNum(n, ReadNumberTerm());
      } else {
        if (a != '$') ReportScriptError("错误", "如果存在文字变量，则此处存在数字变量。");
        ScriptPosition++;
        SetNum(n, ReadNumberTerm());
      }
    }
    if (SkipBlanks() != ',') break;
    ScriptPosition++;
  }
  CallStackSetTop(arg);
}

// getparam list of %n, $n, i%n, s%n
// Reads the caller's arguments into variables; return continues after them.
static void CmdGetparam(int32_t) { GetParam(false); }
// getparam2 list of %n, $n, i%n, s%n
// As getparam; arguments left out give 0 and empty texts.
static void CmdGetparam2(int32_t) { GetParam(true); }

// getret %v | ?array | $v
// Copies the number or text return register into a variable.
static void CmdGetret(int32_t) {
  uint8_t c = SkipBlanks();
  if (c == '%') {
    ScriptPosition++;
    int32_t n = ReadNumberTerm();
    if (n < 0 || n >= VariableCount()) ReportScriptError("错误", "变量号超出范围。");
    StoreNumVar(n, g_returns.number);
  } else if (c == '?') {
    ScriptPosition++;
    Target t = ReadArrayReference(ARRAY_ELEMENT);
    SetArrayElement(t.array, t.indices, t.index_count, g_returns.number);
  } else if (c == '$') {
    ScriptPosition++;
    int32_t n = ReadNumberTerm();
    if (n < 0 || n >= VariableCount()) ReportScriptError("错误", "文字列变量号超出范围。");
    SetStr(n, g_returns.text);
  } else {
    ReportScriptError("文字错误", "getret的参数一是数字/文字变量/数组。");
  }
}

static void SkipSpacesAt(int32_t* p) {
  while (ScriptBuffer[*p] == ' ' || ScriptBuffer[*p] == '\t') (*p)++;
}

// gettag list of $n and %n
// Reads the fields of the current line's tag ("[a/b/…]") into variables and
// moves the routine's return offset past what was read.
static void CmdGettag(int32_t) {
  if (g_stack.empty() || !ValidOffset(g_stack.back())) ReportScriptError("错误", "gettag指定有误。");
  int32_t p = g_stack.back();
  bool open = ScriptBuffer[p] == '[';
  if (open) p++;
  for (;;) {
    uint8_t c = SkipBlanks();
    if (c != '$' && c != '%') ReportScriptError("错误", "gettag指定有误。");
    ScriptPosition++;
    int32_t n = ReadNumberTerm();
    if (n < 0 || n >= VariableCount())
      ReportScriptError("错误", c == '$' ? "字符串变数编号超出范围。" : "变数编号超出范围。");
    if (!open) {
      if (c == '$') SetStr(n, std::string_view());
      else SetNum(n, 0);
    } else if (c == '$') {
      SkipSpacesAt(&p);
      int32_t start = p;
      for (;;) {
        uint8_t b = ScriptBuffer[p];
        if (b == '/' || b == ']' || b == 0 || b == '\n') break;
        p += (b >= 0x81 && ScriptBuffer[p + 1] != 0) ? 2 : 1;
      }
      SetStr(n, std::string_view(reinterpret_cast<const char*>(ScriptBuffer) + start, size_t(p - start)));
    } else {
      ReadAt at(&p);
      SetNum(n, ReadNumberTerm());
    }
    if (SkipBlanks() != ',') break;
    ScriptPosition++;
    if (open) {
      SkipSpacesAt(&p);
      if (ScriptBuffer[p] == ']') open = false;
      if (ScriptBuffer[p] != 0 && ScriptBuffer[p] != '\n') p++;
      SkipSpacesAt(&p);
    }
  }
  while (ScriptBuffer[p] == ']') p++;
  CallStackSetTop(p);
}

//-----------------------------------------------------------------------------
// [SECTION] Hook labels and text execution
//-----------------------------------------------------------------------------

// pretextgosub label
// The routine that handles the tag of every text line; switches tag mode on.
static void CmdPretextgosub(int32_t) {
  g_hooks.pretextgosub = ReadLabelName();
  Interp().tag_mode = true;
}

// textgosub label
// The routine run at click waits; "@" and "\" end text lines from now on.
static void CmdTextgosub(int32_t) {
  g_hooks.textgosub = ReadLabelName();
  g_hooks.textgosub_mode = true;
}

// rgosub label
// The routine a right click runs instead of the system menu.
static void CmdRgosub(int32_t) {
  g_hooks.rgosub = ReadLabelName();
  g_hooks.right_click_gosub = true;
}

// loadgosub label
// The routine run after a game has been loaded.
static void CmdLoadgosub(int32_t) { g_hooks.loadgosub = ReadLabelName(); }

// texec
// Ends the pending text of the text display: a new line after a click wait,
// a new page after a page wait.
static void CmdTexec(int32_t) {
  if (TextExecHook) TextExecHook(false);
}

// texec2
// As texec, but a page wait only requests the page change.
static void CmdTexec2(int32_t) {
  if (TextExecHook) TextExecHook(true);
}

//-----------------------------------------------------------------------------
// [SECTION] Conditions
//-----------------------------------------------------------------------------

// if condition commands…
// Runs the rest of the line when the condition holds.
static void CmdIf(int32_t phase) {
  if (!EvaluateCondition(0, phase)) SkipRestOfLine();
}

// notif condition commands…
// Runs the rest of the line when the condition does not hold.
static void CmdNotif(int32_t phase) {
  if (!EvaluateCondition(1, phase)) SkipRestOfLine();
}

static const CommandDef kFlowCommands[] = {
  {"goto",         CmdGoto,         "goto label",                       0, "flow"},
  {"gosub",        CmdGosub,        "gosub label",                      0, "flow"},
  {"return",       CmdReturn,       "return [label]",                   0, "flow"},
  {"noreturn",     CmdNoreturn,     "noreturn",                         0, "flow"},
  {"for",          CmdFor,          "for %v = a to b [step c]",         0, "flow"},
  {"next",         CmdNext,         "next",                             0, "flow"},
  {"break",        CmdBreak,        "break [label]",                    0, "flow"},
  {"skip",         CmdSkip,         "skip n",                           0, "flow"},
  {"jumpf",        CmdJumpf,        "jumpf",                            0, "flow"},
  {"jumpb",        CmdJumpb,        "jumpb",                            0, "flow"},
  {"tablegoto",    CmdTablegoto,    "tablegoto n, label0, label1, …",   0, "flow"},
  {"labelexist",   CmdLabelexist,   "labelexist %v, label",             0, "flow"},
  {"defsub",       CmdDefsub,       "defsub name",                      CMD_DEFINE_ONLY, "flow"},
  {"getparam",     CmdGetparam,     "getparam %n|$n|i%n|s%n, …",        0, "flow"},
  {"getparam2",    CmdGetparam2,    "getparam2 %n|$n|i%n|s%n, …",       0, "flow"},
  {"getret",       CmdGetret,       "getret %v|?array|$v",              0, "flow"},
  {"gettag",       CmdGettag,       "gettag $n|%n, …",                  0, "flow"},
  {"pretextgosub", CmdPretextgosub, "pretextgosub label",               CMD_DEFINE_ONLY, "flow"},
  {"textgosub",    CmdTextgosub,    "textgosub label",                  CMD_DEFINE_ONLY, "flow"},
  {"rgosub",       CmdRgosub,       "rgosub label",                     CMD_DEFINE_ONLY, "flow"},
  {"loadgosub",    CmdLoadgosub,    "loadgosub label",                  CMD_DEFINE_ONLY, "flow"},
  {"texec",        CmdTexec,        "texec",                            0, "flow"},
  {"texec2",       CmdTexec2,       "texec2",                           0, "flow"},
  {"if",           CmdIf,           "if condition commands…",           0, "flow"},
  {"notif",        CmdNotif,        "notif condition commands…",        0, "flow"},
  {"testfunc",     CmdTestfunc,     "testfunc",                         0, "flow"},
};
KELV_COMMANDS(kFlowCommands);
