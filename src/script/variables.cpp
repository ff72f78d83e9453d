// The variable store (numbers, strings, limits), arrays, the alias tables, the
// numeric expression reader, conditions of if/notif, and the declaration
// commands dim, intlimit, numalias, stralias and globalon.
//
// Index
//   [SECTION] Store and limits
//   [SECTION] Arrays
//   [SECTION] Aliases
//   [SECTION] Expressions
//   [SECTION] Conditions
//   [SECTION] Declaration commands
#include "script/variables.h"

#include <unordered_map>

#include "platform/dump.h"
#include "platform/encoding.h"
#include "script/commands.h"
#include "script/flow.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/loader.h"
#include "storage/savepoint.h"

//-----------------------------------------------------------------------------
// [SECTION] Store and limits
//-----------------------------------------------------------------------------

// Per-variable flag bits.
enum : uint8_t {
  VF_LOCAL = 1,       // 0 … G-1: part of the save-point record
  VF_LIMITED = 2,     // has an upper limit other than -1
  VF_PENDING = 4,     // limited and written since the last ApplyVariableLimits
};

static int32_t g_v = 0;
static std::vector<int32_t> g_num;
static std::vector<std::string> g_str;
static std::vector<int32_t> g_lower, g_upper;
static std::vector<uint8_t> g_flags;
// Limited variables written since the last ApplyVariableLimits: applying the
// limits then costs what changed, not a scan of all V variables.
static std::vector<int32_t> g_pending;

// Undo logs for save points: the first change of a local variable after a
// save point records the value it had then (its epoch mark says whether it
// was already recorded); array stores record every old value, the oldest
// winning, until the log outgrows the arrays and they are copied instead.
struct NumUndo {
  int32_t index, old;
};
struct StrUndo {
  int32_t     index;
  std::string old;
};
struct ElementUndo {
  uint32_t array;
  uint32_t offset;
  int32_t  old;
};
static std::vector<uint32_t> g_num_epoch, g_str_epoch;
static std::vector<NumUndo> g_num_undo;
static std::vector<StrUndo> g_str_undo;
static std::vector<ElementUndo> g_element_undo;
static uint32_t g_num_undo_epoch = 0, g_str_undo_epoch = 0, g_element_undo_epoch = 0;
static uint32_t g_arrays_copied_epoch = 0;       // the arrays were copied whole in this epoch
static std::vector<std::vector<int32_t>> g_arrays_copy;
static bool g_globalon = false;

int32_t VariableCount() { return g_v; }
int32_t GlobalBorder() { return Settings().global_border; }
bool GlobalVariablesOn() { return g_globalon; }

bool GlobalBorderFits(int32_t v, int32_t g) { return g >= 0 && g <= v - 2; }

static inline void RecordNumUndo(int32_t i) {
  if (g_num_epoch[size_t(i)] == SavePointEpoch) return;
  g_num_epoch[size_t(i)] = SavePointEpoch;
  if (g_num_undo_epoch != SavePointEpoch) {
    g_num_undo.clear();
    g_num_undo_epoch = SavePointEpoch;
  }
  g_num_undo.push_back({i, g_num[size_t(i)]});
}

static inline void RecordStrUndo(int32_t i) {
  if (g_str_epoch[size_t(i)] == SavePointEpoch) return;
  g_str_epoch[size_t(i)] = SavePointEpoch;
  if (g_str_undo_epoch != SavePointEpoch) {
    g_str_undo.clear();
    g_str_undo_epoch = SavePointEpoch;
  }
  g_str_undo.push_back({i, std::move(g_str[size_t(i)])});
}

static inline void MarkPending(int32_t i) {
  uint8_t& f = g_flags[size_t(i)];
  if ((f & (VF_LIMITED | VF_PENDING)) == VF_LIMITED) {
    f |= VF_PENDING;
    g_pending.push_back(i);
  }
}

void CreateVariableStore(int32_t v) {
  g_v = v;
  g_num.assign(size_t(v) + 2, 0);
  g_str.assign(size_t(v) + 2, std::string());
  g_lower.assign(size_t(v), -1);
  g_upper.assign(size_t(v), -1);
  g_flags.assign(size_t(v) + 2, 0);
  g_pending.clear();
  g_num_epoch.assign(size_t(v) + 2, 0);
  g_str_epoch.assign(size_t(v) + 2, 0);
  g_num_undo.clear();
  g_str_undo.clear();
  int32_t g = GlobalBorder();
  for (int32_t i = 0; i < g && i < v; i++) g_flags[size_t(i)] = VF_LOCAL;
  ForgetArrays();
}

int32_t GetNum(int32_t i) { return g_num[size_t(i)]; }

void SetNum(int32_t i, int32_t value) {
  uint8_t f = g_flags[size_t(i)];
  if (f & VF_LOCAL) RecordNumUndo(i);
  g_num[size_t(i)] = value;
  if (f & VF_LIMITED) MarkPending(i);
}

const std::string& GetStr(int32_t i) { return g_str[size_t(i)]; }

void SetStr(int32_t i, std::string_view value) {
  if (g_flags[size_t(i)] & VF_LOCAL) {
    if (g_str_epoch[size_t(i)] != SavePointEpoch) {
      std::string copy(value);   // value may point into the text the undo log takes
      RecordStrUndo(i);
      g_str[size_t(i)] = std::move(copy);
      return;
    }
  }
  g_str[size_t(i)].assign(value.data(), value.size());
}

void StoreNumVar(int32_t i, int32_t value) {
  SetNum(i, value);
  ApplyVariableLimits();
}

void ApplyVariableLimits() {
  for (int32_t i : g_pending) {
    uint8_t& f = g_flags[size_t(i)];
    f &= uint8_t(~VF_PENDING);
    if (!(f & VF_LIMITED)) continue;
    int32_t v = g_num[size_t(i)];
    int32_t upper = g_upper[size_t(i)], lower = g_lower[size_t(i)];
    if (v > upper) v = upper;
    if (v < lower) v = lower;
    if (v != g_num[size_t(i)]) {
      if (f & VF_LOCAL) RecordNumUndo(i);
      g_num[size_t(i)] = v;
    }
  }
  g_pending.clear();
}

void SetVariableLimits(int32_t i, int32_t lower, int32_t upper) {
  g_lower[size_t(i)] = lower;
  g_upper[size_t(i)] = upper;
  uint8_t& f = g_flags[size_t(i)];
  if (upper != -1) {
    f |= VF_LIMITED;
    MarkPending(i);   // the current value is clamped at the next store
  } else {
    f &= uint8_t(~VF_LIMITED);
  }
}

void ResetVariableLimits() {
  std::fill(g_lower.begin(), g_lower.end(), -1);
  std::fill(g_upper.begin(), g_upper.end(), -1);
  for (auto& f : g_flags) f &= uint8_t(~(VF_LIMITED | VF_PENDING));
  g_pending.clear();
}

void ClearLocalVariables() {
  int32_t g = GlobalBorder();
  for (int32_t i = 0; i < g && i < g_v; i++) {
    if (g_num[size_t(i)] != 0) SetNum(i, 0);
    if (!g_str[size_t(i)].empty()) SetStr(i, std::string_view());
  }
}

void ClearAllVariables() {
  for (int32_t i = 0; i < g_v + 2; i++) {
    if (g_num[size_t(i)] != 0) SetNum(i, 0);
    if (!g_str[size_t(i)].empty()) SetStr(i, std::string_view());
  }
}


//-----------------------------------------------------------------------------
// [SECTION] Arrays
//-----------------------------------------------------------------------------

struct ArrayRecord {
  int32_t number = 0;
  int32_t dims = 0;
  int32_t sizes[20] = {};
  int64_t strides[20] = {};
  std::vector<int32_t> elements;
};

// Bound on the elements of one array (4-byte elements: 256 MiB).
static constexpr int64_t kMaxArrayElements = int64_t(1) << 26;

static std::vector<ArrayRecord> g_arrays;                 // declaration order
static std::unordered_map<int32_t, size_t> g_array_index;  // number -> record

static ArrayRecord* FindArray(int32_t number) {
  auto it = g_array_index.find(number);
  return it == g_array_index.end() ? nullptr : &g_arrays[it->second];
}

bool ArrayExists(int32_t number) { return FindArray(number) != nullptr; }
int32_t ArrayDimensionCount(int32_t number) {
  ArrayRecord* a = FindArray(number);
  return a ? a->dims : 0;
}
int32_t ArrayDimensionSize(int32_t number, int32_t k) {
  ArrayRecord* a = FindArray(number);
  return a && k >= 0 && k < a->dims ? a->sizes[k] : -1;
}
size_t ArrayCount() { return g_arrays.size(); }
const std::vector<int32_t>& ArrayElementsAt(size_t i) { return g_arrays[i].elements; }

void DeclareArray(int32_t number, const int32_t* sizes, int32_t n) {
  if (FindArray(number)) ReportScriptError("错误", "数组变量的二次声明。");
  if (n < 1 || n > 20) ReportScriptError("错误", "数组的索引指定错误。");
  if (int64_t(g_arrays.size()) >= g_v) ReportScriptError("错误", "数组变量过多。");
  ArrayRecord a;
  a.number = number;
  a.dims = n;
  int64_t count = 1;
  for (int32_t k = 0; k < n; k++) {
    if (sizes[k] < 0) ReportScriptError("错误", "数组的索引指定错误。");
    a.sizes[k] = sizes[k];
    count *= int64_t(sizes[k]) + 1;
    if (count > kMaxArrayElements) ReportScriptError("错误", "数组太大。");
  }
  int64_t stride = 1;
  for (int32_t k = n - 1; k >= 0; k--) {
    a.strides[k] = stride;
    stride *= int64_t(a.sizes[k]) + 1;
  }
  a.elements.assign(size_t(count), 0);
  g_array_index[number] = g_arrays.size();
  g_arrays.push_back(std::move(a));
}

// Offset of an element; every index is checked, so callers outside the
// readers cannot reach past the array.
static size_t ElementOffset(int32_t number, const int32_t* idx, int32_t n, ArrayRecord** out) {
  ArrayRecord* a = FindArray(number);
  if (!a) ReportScriptError("错误", "使用了未声明的数组变量。");
  if (n != a->dims) ReportScriptError("错误", "数组的索引指定错误。");
  int64_t off = 0;
  for (int32_t k = 0; k < n; k++) {
    if (idx[k] < 0) ReportScriptError("错误", "数组的附加字符指定有误。");
    if (idx[k] > a->sizes[k]) {
      ReportScriptError("错误", "数组索引超出了声明的范围（第" + std::to_string(k) + "维 最大値" +
                                    std::to_string(a->sizes[k]) + " 指定値" + std::to_string(idx[k]) + "）");
    }
    off += int64_t(idx[k]) * a->strides[k];
  }
  *out = a;
  return size_t(off);
}

static size_t TotalElements() {
  size_t n = 0;
  for (const ArrayRecord& a : g_arrays) n += a.elements.size();
  return n;
}

static void RecordElementUndo(size_t array, size_t off) {
  if (g_arrays_copied_epoch == SavePointEpoch) return;
  if (g_element_undo_epoch != SavePointEpoch) {
    g_element_undo.clear();
    g_element_undo_epoch = SavePointEpoch;
  }
  g_element_undo.push_back({uint32_t(array), uint32_t(off), g_arrays[array].elements[off]});
  if (g_element_undo.size() > 4096 && g_element_undo.size() > TotalElements()) {
    // Copying the arrays once is cheaper than logging further stores.
    g_arrays_copy.resize(g_arrays.size());
    for (size_t a = 0; a < g_arrays.size(); a++) g_arrays_copy[a] = g_arrays[a].elements;
    for (size_t k = g_element_undo.size(); k-- > 0;) {
      const ElementUndo& u = g_element_undo[k];
      g_arrays_copy[u.array][u.offset] = u.old;
    }
    g_element_undo.clear();
    g_arrays_copied_epoch = SavePointEpoch;
  }
}

int32_t GetArrayElement(int32_t number, const int32_t* idx, int32_t n) {
  ArrayRecord* a;
  size_t off = ElementOffset(number, idx, n, &a);
  return a->elements[off];
}

void SetArrayElement(int32_t number, const int32_t* idx, int32_t n, int32_t value) {
  ArrayRecord* a;
  size_t off = ElementOffset(number, idx, n, &a);
  RecordElementUndo(size_t(a - g_arrays.data()), off);
  a->elements[off] = value;
}

void ForgetArrays() {
  g_element_undo.clear();
  g_element_undo_epoch = 0;
  g_arrays_copied_epoch = 0;
  g_arrays.clear();
  g_array_index.clear();
}

void FillVariableSnapshot(std::vector<int32_t>* num, std::vector<std::string>* str,
                          std::vector<std::vector<int32_t>>* arrays) {
  size_t g = size_t(std::min(GlobalBorder(), g_v));
  num->assign(g_num.begin(), g_num.begin() + ptrdiff_t(g));
  str->assign(g_str.begin(), g_str.begin() + ptrdiff_t(g));
  if (g_num_undo_epoch == SavePointEpoch)
    for (const NumUndo& u : g_num_undo) (*num)[size_t(u.index)] = u.old;
  if (g_str_undo_epoch == SavePointEpoch)
    for (const StrUndo& u : g_str_undo) (*str)[size_t(u.index)] = u.old;
  if (g_arrays_copied_epoch == SavePointEpoch && g_arrays_copy.size() == g_arrays.size()) {
    *arrays = g_arrays_copy;
    return;
  }
  arrays->resize(g_arrays.size());
  for (size_t a = 0; a < g_arrays.size(); a++) (*arrays)[a] = g_arrays[a].elements;
  if (g_element_undo_epoch == SavePointEpoch) {
    for (size_t k = g_element_undo.size(); k-- > 0;) {
      const ElementUndo& u = g_element_undo[k];
      if (u.array < arrays->size()) (*arrays)[u.array][u.offset] = u.old;
    }
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Aliases
//-----------------------------------------------------------------------------

static constexpr size_t kMaxAliases = 10000;
static std::vector<std::pair<std::string, int32_t>> g_num_alias;
static std::vector<std::pair<std::string, std::string>> g_str_alias;
static std::unordered_map<std::string, size_t> g_num_alias_index, g_str_alias_index;

bool FindNumAlias(std::string_view name, int32_t* value) {
  auto it = g_num_alias_index.find(std::string(name));
  if (it == g_num_alias_index.end()) return false;
  *value = g_num_alias[it->second].second;
  return true;
}

bool FindStrAlias(std::string_view name, std::string* value) {
  auto it = g_str_alias_index.find(std::string(name));
  if (it == g_str_alias_index.end()) return false;
  *value = g_str_alias[it->second].second;
  return true;
}

void ClearAliases() {
  g_num_alias.clear();
  g_str_alias.clear();
  g_num_alias_index.clear();
  g_str_alias_index.clear();
}
size_t NumAliasCount() { return g_num_alias.size(); }
size_t StrAliasCount() { return g_str_alias.size(); }

//-----------------------------------------------------------------------------
// [SECTION] Expressions
//-----------------------------------------------------------------------------
// expr    -> product { ("+" | "-") product }
// product -> unary { ("*" | "/" | "mod" blank) unary }
// unary   -> "-" unary | "(" expr ")" | term
// The expression ends at the first byte after an operand that is no operator.

static inline uint8_t Cur() { return ScriptBuffer[ScriptPosition]; }

static bool AtModWord() {
  const uint8_t* p = ScriptBuffer + ScriptPosition;
  return (p[0] | 0x20) == 'm' && (p[1] | 0x20) == 'o' && (p[2] | 0x20) == 'd' &&
         (p[3] == ' ' || p[3] == '\t' || p[3] == '\n');
}

static int32_t g_open_brackets = 0;
static int32_t g_expr_depth = 0;
static int32_t ReadSum();

static int32_t ReadUnary() {
  if (++g_expr_depth > kMaxExpressionDepth) {
    g_expr_depth = 0;
    ReportScriptError("错误", "表达式错误");
  }
  uint8_t c = SkipBlanks();
  int32_t v;
  if (c == '-') {
    ScriptPosition++;
    v = int32_t(0u - uint32_t(ReadUnary()));
  } else if (c == '(') {
    ScriptPosition++;
    g_open_brackets++;
    v = ReadSum();
    uint8_t e = SkipBlanks();
    if (e == ')') {
      ScriptPosition++;
      g_open_brackets--;
    } else if (e != 0) {
      ReportScriptError("错误", "表达式的括号对应错误");
    }
  } else if (c == '+' || c == '*' || c == '/' || AtModWord()) {
    ReportScriptError("错误", "格式不正确。");
  } else if (c == ')') {
    ReportScriptError("错误", "表达式错误");
  } else {
    v = ReadNumberTerm();
  }
  g_expr_depth--;
  return v;
}

// After an operand: an opening bracket means two operands without an operator,
// a closing one without an open bracket is unmatched.
static void CheckAfterOperand() {
  uint8_t c = SkipBlanks();
  if (c == '(' || (c == ')' && g_open_brackets == 0)) ReportScriptError("错误", "表达式错误");
}

// The right operand of a binary operator must exist.
static int32_t ReadRightOperand() {
  uint8_t c = SkipBlanks();
  if (c == 0 || c == '\n' || c == ',' || c == ':' || c == ')') ReportScriptError("错误", "表达式错误");
  return ReadUnary();
}

static int32_t ReadProductFrom(int32_t v) {
  for (;;) {
    CheckAfterOperand();
    uint8_t c = Cur();
    int op;
    if (c == '*' || c == '/') {
      op = c;
      ScriptPosition++;
    } else if (AtModWord()) {
      op = 'm';
      ScriptPosition += 4;
    } else {
      return v;
    }
    int32_t r = ReadRightOperand();
    if (op == '*') {
      v = int32_t(uint32_t(v) * uint32_t(r));
    } else if (r == 0) {
      if (op == '/') ReportScriptError("%除法错误", "用%进行除法运算。");
      ReportScriptError("%运算错误", "用%进行余数运算。");
    } else if (r == -1) {
      // INT_MIN / -1 wraps to INT_MIN; the remainder is 0.
      v = op == '/' ? int32_t(0u - uint32_t(v)) : 0;
    } else {
      v = op == '/' ? v / r : v % r;
    }
  }
}

static int32_t ReadSum() {
  int32_t v = ReadProductFrom(ReadUnary());
  for (;;) {
    uint8_t c = Cur();
    if (c != '+' && c != '-') return v;
    ScriptPosition++;
    int32_t r = ReadProductFrom(ReadRightOperand());
    v = c == '+' ? int32_t(uint32_t(v) + uint32_t(r)) : int32_t(uint32_t(v) - uint32_t(r));
  }
}

// The common parameter: a plain literal or %literal that no operator follows.
// Anything else (and every error) takes the full reader from the start.
static bool ReadSimpleNumber(int32_t* out) {
  const uint8_t* b = ScriptBuffer;
  int32_t p = ScriptPosition;
  while (b[p] == ' ' || b[p] == '\t') p++;
  bool var = b[p] == '%';
  if (var) p++;
  if (b[p] < '0' || b[p] > '9') return false;
  int64_t v = 0;
  int32_t start = p;
  while (b[p] >= '0' && b[p] <= '9') {
    if (p - start == 9) return false;   // long literals: saturation and limits
    v = v * 10 + (b[p++] - '0');
  }
  while (b[p] == ' ' || b[p] == '\t') p++;
  uint8_t c = b[p];
  if (c == '+' || c == '-' || c == '*' || c == '/' || c == '(' || c == ')' || c == '[') return false;
  if ((c | 0x20) == 'm') {
    int32_t saved = ScriptPosition;
    ScriptPosition = p;
    bool mod = AtModWord();
    ScriptPosition = saved;
    if (mod) return false;
  }
  if (var) {
    if (v >= g_v) return false;
    v = g_num[size_t(v)];
  }
  ScriptPosition = p;
  *out = int32_t(v);
  return true;
}

int32_t ReadNumber() {
  int32_t fast;
  if (ReadSimpleNumber(&fast)) return fast;
  int32_t saved_open = g_open_brackets;
  g_open_brackets = 0;
  int32_t v = ReadSum();
  // Ends on a byte that is no operator: brackets left open are an error,
  // except at the end of the script text.
  if (g_open_brackets != 0 && Cur() != 0) ReportScriptError("错误", "表达式的括号对应错误");
  g_open_brackets = saved_open;
  return v;
}

//-----------------------------------------------------------------------------
// [SECTION] Conditions
//-----------------------------------------------------------------------------

void SkipRestOfLine() {
  while (Cur() != '\n' && Cur() != 0) ScriptPosition++;
  if (Cur() == '\n') ScriptPosition++;
}

static int CompareBytes(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    uint8_t x = uint8_t(a[i]), y = uint8_t(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

enum CompareOp { OP_EQ, OP_NE, OP_LT, OP_LE, OP_GT, OP_GE };

static CompareOp ReadCompareOp() {
  uint8_t c = SkipBlanks();
  uint8_t d = ScriptBuffer[ScriptPosition + (c ? 1 : 0)];
  CompareOp op;
  int len = 1;
  if (c == '=') {
    op = OP_EQ;
    if (d == '=') len = 2;
  } else if (c == '!' && d == '=') {
    op = OP_NE;
    len = 2;
  } else if (c == '<') {
    if (d == '>') op = OP_NE, len = 2;
    else if (d == '=') op = OP_LE, len = 2;
    else op = OP_LT;
  } else if (c == '>') {
    if (d == '=') op = OP_GE, len = 2;
    else op = OP_GT;
  } else {
    ReportScriptError("错误", "if表达式不正确。");
  }
  ScriptPosition += len;
  return op;
}

static bool Compare(int cmp, CompareOp op) {
  switch (op) {
    case OP_EQ: return cmp == 0;
    case OP_NE: return cmp != 0;
    case OP_LT: return cmp < 0;
    case OP_LE: return cmp <= 0;
    case OP_GT: return cmp > 0;
    case OP_GE: return cmp >= 0;
  }
  return false;
}

static bool ReadConditionTerm(int32_t phase) {
  uint8_t c = SkipBlanks();
  uint8_t lc = c | 0x20;
  if (lc == 'f' || lc == 'l') {
    std::string w = ReadCommandWord();
    if (lc == 'f') {
      if (w != "fchk") ReportScriptError("错误", "if表达式不正确。");
      if (phase == PHASE_DEFINE) ReportScriptError("错误", "fchk表达式不在定义函数中使用。");
      std::string file = ReadString();
      return FileLogLookup && FileLogLookup(file);
    }
    if (w != "lchk") ReportScriptError("错误", "if表达式不正确。");
    if (phase == PHASE_DEFINE) ReportScriptError("错误", "lchk表达式不用于定义宏。");
    return LabelLogContains(ReadLabelName());
  }
  if (c == '"' || c == '$') {
    std::string a = ReadString();
    CompareOp op = ReadCompareOp();
    std::string b = ReadString();
    return Compare(CompareBytes(a, b), op);
  }
  int32_t a = ReadNumber();
  CompareOp op = ReadCompareOp();
  int32_t b = ReadNumber();
  return Compare(a < b ? -1 : (a > b ? 1 : 0), op);
}

// Terms joined by "&" stop at the first one that decides the result; terms
// joined by "|" combine each term's own outcome, negated for notif, so that
// notif A|B runs the line unless both hold (as notif A&B runs it when
// neither holds).
bool EvaluateCondition(int32_t negate, int32_t phase) {
  char joiner = 0;
  bool any = false;   // a term of a "|" chain already chose to execute
  bool r = false;
  for (;;) {
    r = ReadConditionTerm(phase);
    uint8_t c = SkipBlanks();
    if (c == '&') {
      if (joiner == '|') ReportScriptError("错误", "请不要将&和|混合使用。");
      joiner = '&';
      ScriptPosition += ScriptBuffer[ScriptPosition + 1] == '&' ? 2 : 1;
      if (r != bool(negate)) continue;
      break;
    }
    if (c == '|') {
      if (joiner == '&') ReportScriptError("错误", "请不要将&和|混合使用。");
      joiner = '|';
      ScriptPosition += ScriptBuffer[ScriptPosition + 1] == '|' ? 2 : 1;
      if (r != bool(negate)) any = true;
      continue;
    }
    break;
  }
  return any || r != bool(negate);
}

//-----------------------------------------------------------------------------
// [SECTION] Declaration commands
//-----------------------------------------------------------------------------

// dim ?N[s1][s2]…
// Declares array N; each size is the largest index of its dimension.
static void CmdDim(int32_t) {
  if (SkipBlanks() != '?') ReportScriptError("错误", "Dim变量的参数一必须是数字。");
  ScriptPosition++;
  Target t = ReadArrayReference(ARRAY_DECLARE);
  DeclareArray(t.array, t.indices, t.index_count);
}

// intlimit i, min, max
// Limits numeric variable i (a number term) to min … max after every store.
static void CmdIntlimit(int32_t) {
  int32_t i = ReadNumberTerm();
  if (i < 0 || i >= g_v) ReportScriptError("错误", "变量编号超出范围。");
  ExpectComma();
  int32_t lower = ReadNumber();
  ExpectComma();
  int32_t upper = ReadNumber();
  SetVariableLimits(i, lower, upper);
}

// numalias name, number
// Appends a numeric alias; names are unique.
static void CmdNumalias(int32_t) {
  std::string name = ReadCommandWord();
  ExpectComma();
  int32_t v = ReadNumber();
  if (g_num_alias_index.count(name)) ReportScriptError("错误", "数字地址" + ScriptTextForMessage(name) + "已被重复定义。");
  if (g_num_alias.size() >= kMaxAliases) ReportScriptError("错误", "数字地址过多。");
  g_num_alias_index.emplace(name, g_num_alias.size());
  g_num_alias.emplace_back(std::move(name), v);
}

// stralias name, string
// Appends a string alias; names are unique.
static void CmdStralias(int32_t) {
  std::string name = ReadCommandWord();
  ExpectComma();
  std::string v = ReadString();
  if (g_str_alias_index.count(name)) ReportScriptError("错误", "字符串地址" + ScriptTextForMessage(name) + "被重复定义。");
  if (g_str_alias.size() >= kMaxAliases) ReportScriptError("错误", "字符串地址过多。");
  g_str_alias_index.emplace(name, g_str_alias.size());
  g_str_alias.emplace_back(std::move(name), std::move(v));
}

// globalon
// The global variables are written to the global-variable file from now on.
static void CmdGlobalon(int32_t) { g_globalon = true; }

static const CommandDef kVariableCommands[] = {
  {"dim",      CmdDim,      "dim ?n[s1][s2]…",          CMD_DEFINE_ONLY, "variables"},
  {"intlimit", CmdIntlimit, "intlimit i, min, max",     CMD_DEFINE_ONLY, "variables"},
  {"numalias", CmdNumalias, "numalias name, number",    CMD_DEFINE_ONLY, "variables"},
  {"stralias", CmdStralias, "stralias name, string",    CMD_DEFINE_ONLY, "variables"},
  {"globalon", CmdGlobalon, "globalon",                 CMD_DEFINE_ONLY, "variables"},
};
KELV_COMMANDS(kVariableCommands);

// The dump's "vars": non-zero numbers and non-empty texts (UTF-8).
static void DumpVars(JsonWriter& w) {
  w.BeginObject();
  w.Key("num");
  w.BeginObject();
  for (int32_t i = 0; i < g_v; i++) {
    if (g_num[size_t(i)] != 0) {
      w.Key(std::to_string(i));
      w.Int(g_num[size_t(i)]);
    }
  }
  w.EndObject();
  w.Key("str");
  w.BeginObject();
  for (int32_t i = 0; i < g_v; i++) {
    if (!g_str[size_t(i)].empty()) {
      w.Key(std::to_string(i));
      w.String(GbkToUtf8(g_str[size_t(i)]));
    }
  }
  w.EndObject();
  w.Key("arrays");
  w.BeginObject();
  for (const ArrayRecord& a : g_arrays) {
    if (a.elements.size() > 4096) continue;   // large arrays would swamp the dump
    w.Key(std::to_string(a.number));
    w.BeginArray();
    for (int32_t e : a.elements) w.Int(e);
    w.EndArray();
  }
  w.EndObject();
  w.EndObject();
}

void RegisterVariableDump() { RegisterDumpSection("vars", DumpVars); }
