// The value commands: assignment (mov, mov3 … mov10, movl) and integer
// arithmetic (add, sub, inc, dec, mul, div, mod), all in signed 32-bit
// arithmetic with wrap-around.
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/variables.h"

static inline int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// A numeric target "%" term; any other first parameter is reported with the
// command's own message.
static int32_t ReadNumTarget(const char* caption, const char* wrong) {
  if (SkipBlanks() != '%') ReportScriptError(caption, wrong);
  ScriptPosition++;
  int32_t i = ReadNumberTerm();
  if (i < 0 || i >= VariableCount()) ReportScriptError("错误", "变量编号超出范围。");
  return i;
}

// mov %v, n | ?A[i]…, n | $v, s
// Stores a number (limits applied), an array element or a text.
static void CmdMov(int32_t) {
  Target t = ReadTarget("错误", "参数编号超出范围。", "字符串变量编号超出范围。");
  if (t.kind == TargetKind::None) ReportScriptError("字符串错误", "mov的参数一必须是数字/字符/数组。");
  ExpectComma();
  if (t.kind == TargetKind::String) StoreString(t, ReadString());
  else StoreNumber(t, ReadNumber());
}

// movK %v, n1, …, nK
// Stores K values into %v … %(v+K-1); limits once after the last.
template <int K>
static void CmdMovK(int32_t) {
  static const std::string wrong =
      K == 5 ? "mov5的参数一必须是数字。" : "mov" + std::to_string(K) + "的参数一是数字变量。";
  if (SkipBlanks() != '%') ReportScriptError("语法错误", wrong);
  ScriptPosition++;
  int32_t v = ReadNumberTerm();
  if (v < 0 || v > VariableCount() - K) ReportScriptError("错误", "变量编号超出范围。");
  for (int k = 0; k < K; k++) {
    ExpectComma();
    SetNum(v + k, ReadNumber());
  }
  ApplyVariableLimits();
}

// movl ?A[i]…, n0, n1, …
// Fills one row of an array: as many values as its last dimension holds.
static void CmdMovl(int32_t) {
  if (SkipBlanks() != '?') ReportScriptError("错误", "movl的参数一必须是数字。");
  ScriptPosition++;
  Target t = ReadArrayReference(ARRAY_ROW);
  int32_t last = ArrayDimensionSize(t.array, t.index_count);
  int32_t idx[20];
  for (int32_t k = 0; k < t.index_count; k++) idx[k] = t.indices[k];
  for (int32_t j = 0; j <= last; j++) {
    ExpectComma();
    idx[t.index_count] = j;
    SetArrayElement(t.array, idx, t.index_count + 1, ReadNumber());
  }
}

// add %v, n | $v, s
// Adds a number, or appends a text (the result stays below 8190 bytes).
static void CmdAdd(int32_t) {
  Target t = ReadTarget("错误", "变量编号超出范围。");
  if (t.kind != TargetKind::Number && t.kind != TargetKind::String)
    ReportScriptError("语法错误", "add的参数一是数字/文字变量。");
  ExpectComma();
  if (t.kind == TargetKind::String) {
    std::string s = GetStr(t.index) + ReadString();
    if (s.size() >= size_t(kMaxStringParam)) ReportScriptError("错误", "结果字符串太长。");
    SetStr(t.index, s);
    return;
  }
  int32_t n = ReadNumber();
  StoreNumVar(t.index, Wrap(int64_t(GetNum(t.index)) + n));
}

// sub %v, n
static void CmdSub(int32_t) {
  int32_t i = ReadNumTarget("语法错误", "sub的参数一是数字变数。");
  ExpectComma();
  int32_t n = ReadNumber();
  StoreNumVar(i, Wrap(int64_t(GetNum(i)) - n));
}

// inc %v
static void CmdInc(int32_t) {
  int32_t i = ReadNumTarget("语法错误", "inc的参数是数字变量。");
  StoreNumVar(i, Wrap(int64_t(GetNum(i)) + 1));
}

// dec %v
static void CmdDec(int32_t) {
  int32_t i = ReadNumTarget("语法错误", "dec的参数是数字变量。");
  StoreNumVar(i, Wrap(int64_t(GetNum(i)) - 1));
}

// mul %v, n
static void CmdMul(int32_t) {
  int32_t i = ReadNumTarget("无效错误", "mul的参数一必须是数字。");
  ExpectComma();
  int32_t n = ReadNumber();
  StoreNumVar(i, int32_t(uint32_t(GetNum(i)) * uint32_t(n)));
}

// div %v, n
// Truncates towards zero; -2147483648 / -1 wraps to -2147483648.
static void CmdDiv(int32_t) {
  int32_t i = ReadNumTarget("语法错误", "div的参数一是数字变量。");
  ExpectComma();
  int32_t n = ReadNumber();
  if (n == 0) ReportScriptError("%除法错误", "用%进行除法运算。");
  int32_t v = GetNum(i);
  StoreNumVar(i, n == -1 ? Wrap(-int64_t(v)) : v / n);
}

// mod %v, n
// The remainder has the sign of %v; any value mod -1 is 0.
static void CmdMod(int32_t) {
  int32_t i = ReadNumTarget("语法错误", "mod的参数一必须是数字。");
  ExpectComma();
  int32_t n = ReadNumber();
  if (n == 0) ReportScriptError("%运算错误", "用%进行余数运算。");
  int32_t v = GetNum(i);
  StoreNumVar(i, n == -1 ? 0 : v % n);
}

static const CommandDef kValueCommands[] = {
  {"mov",   CmdMov,      "mov %v, n | ?A[i]…, n | $v, s",  0, "values"},
  {"mov3",  CmdMovK<3>,  "mov3 %v, n1, n2, n3",            0, "values"},
  {"mov4",  CmdMovK<4>,  "mov4 %v, n1, …, n4",             0, "values"},
  {"mov5",  CmdMovK<5>,  "mov5 %v, n1, …, n5",             0, "values"},
  {"mov6",  CmdMovK<6>,  "mov6 %v, n1, …, n6",             0, "values"},
  {"mov7",  CmdMovK<7>,  "mov7 %v, n1, …, n7",             0, "values"},
  {"mov8",  CmdMovK<8>,  "mov8 %v, n1, …, n8",             0, "values"},
  {"mov9",  CmdMovK<9>,  "mov9 %v, n1, …, n9",             0, "values"},
  {"mov10", CmdMovK<10>, "mov10 %v, n1, …, n10",           0, "values"},
  {"movl",  CmdMovl,     "movl ?A[i]…, n0, n1, …",         0, "values"},
  {"add",   CmdAdd,      "add %v, n | $v, s",              0, "values"},
  {"sub",   CmdSub,      "sub %v, n",                      0, "values"},
  {"inc",   CmdInc,      "inc %v",                         0, "values"},
  {"dec",   CmdDec,      "dec %v",                         0, "values"},
  {"mul",   CmdMul,      "mul %v, n",                      0, "values"},
  {"div",   CmdDiv,      "div %v, n",                      0, "values"},
  {"mod",   CmdMod,      "mod %v, n",                      0, "values"},
};
KELV_COMMANDS(kValueCommands);
