// The value commands: assignment (mov, mov3 … mov10, movl), integer
// arithmetic (add, sub, inc, dec, mul, div, mod) in signed 32-bit arithmetic
// with wrap-around, random numbers, scaled trigonometry, the date, the time
// and the engine version.
//
// Index
//   [SECTION] Assignment and arithmetic
//   [SECTION] Random numbers and trigonometry
//   [SECTION] Date, time and version
//   [SECTION] Command table
#include "script/values.h"

#include <cmath>
#include <ctime>

#include "platform/options.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/outside_text.h"
#include "script/variables.h"

//-----------------------------------------------------------------------------
// [SECTION] Assignment and arithmetic
//-----------------------------------------------------------------------------

static inline int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// A numeric target "%" term; any other first parameter is reported with the
// command's own message.
int32_t ReadNumTarget(const char* caption, const char* wrong) {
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
  if (t.kind == TargetKind::String) {
    OutsideReadScope reads;
    StoreString(t, ReadString());
    MarkOutsideString(t.index, reads.Any());
  } else {
    StoreNumber(t, ReadNumber());
  }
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
    bool outside = IsOutsideString(t.index);
    OutsideReadScope reads;
    std::string s = GetStr(t.index) + ReadString();
    if (s.size() >= size_t(kMaxStringParam)) ReportScriptError("错误", "结果字符串太长。");
    SetStr(t.index, s);
    MarkOutsideString(t.index, outside || reads.Any());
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

//-----------------------------------------------------------------------------
// [SECTION] Random numbers and trigonometry
//-----------------------------------------------------------------------------

static uint32_t g_random_state = 1;
static bool g_random_seeded = false;

void SetRandomSeed(uint32_t seed) {
  g_random_state = seed;
  g_random_seeded = true;
}

void SeedRandomNumbers() {
  const RunOptions& o = Options();
  if (o.seed_given) SetRandomSeed(o.seed);
  else if (o.headless) SetRandomSeed(1);   // repeatable runs unless --seed says otherwise
  else SetRandomSeed(NowMs());
}

int32_t NextRandom() {
  if (!g_random_seeded) SeedRandomNumbers();
  g_random_state = g_random_state * 214013u + 2531011u;
  return int32_t((g_random_state >> 16) & 0x7FFF);
}

int32_t RandomBelow(int32_t n) {
  int32_t r = NextRandom();
  return n == 0 ? 0 : r % n;
}

int32_t RandomBetween(int32_t a, int32_t b) {
  int64_t range = int64_t(b) - int64_t(a) + 1;
  int32_t r = NextRandom();
  if (range == 0) return a;
  return Wrap(int64_t(a) + r % range);
}

int32_t ScaledTrig(TrigFunction f, int32_t degrees) {
  double x = double(degrees) * 2 * 3.141592653589793 / 360;
  double v = 1000 * (f == TrigFunction::Sin ? std::sin(x) : f == TrigFunction::Cos ? std::cos(x) : std::tan(x));
  v = v >= 0 ? v + 0.5 : v - 0.5;
  if (!(v < 2147483647.0)) return 2147483647;   // also NaN
  if (v <= -2147483648.0) return -2147483647 - 1;
  return int32_t(v);
}

// rnd %v, n
// %v = a pseudo-random number 0 … 32767 modulo n.
static void CmdRnd(int32_t) {
  int32_t i = ReadNumTarget("语法错误", "rnd的参数一是数字变量。");
  ExpectComma();
  StoreNumVar(i, RandomBelow(ReadNumber()));
}

// rnd2 %v, a, b
// %v = a + (r mod (b − a + 1)): a number from a to b.
static void CmdRnd2(int32_t) {
  int32_t i = ReadNumTarget("无效字符串", "rnd2的参数一应为数字变量。");
  ExpectComma();
  int32_t a = ReadNumber();
  ExpectComma();
  int32_t b = ReadNumber();
  StoreNumVar(i, RandomBetween(a, b));
}

// sin %v, n  (cos, tan alike)
// %v = 1000 × sin(n degrees), rounded half away from zero.
template <TrigFunction F>
static void CmdTrig(int32_t) {
  static const char* wrong = F == TrigFunction::Sin ? "sin的参数一是数字变量。"
                             : F == TrigFunction::Cos ? "cos的参数一是数字变量。"
                                                      : "tan的参数一是数字变量。";
  int32_t i = ReadNumTarget("语法错误", wrong);
  ExpectComma();
  StoreNumVar(i, ScaledTrig(F, ReadNumber()));
}

//-----------------------------------------------------------------------------
// [SECTION] Date, time and version
//-----------------------------------------------------------------------------

// One "%" parameter of date or time: the variable number after the "%".
static int32_t ReadPercentParam(const char* caption, const char* wrong) {
  if (SkipBlanks() != '%') ReportScriptError(caption, wrong);
  ScriptPosition++;
  int32_t i = ReadNumber();
  if (i < 0 || i >= VariableCount()) ReportScriptError("错误", "变量编号超出范围。");
  return i;
}

static std::tm LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// date %y, %m, %d
// The local date: the year's last two digits, the month 1 … 12, the day.
static void CmdDate(int32_t) {
  int32_t y = ReadPercentParam("文本错误", "date的参数一是数字变量。");
  ExpectComma();
  int32_t m = ReadPercentParam("文本错误", "date的第2参数是数字变量。");
  ExpectComma();
  int32_t d = ReadPercentParam("文本错误", "date的第3参数是数字变量。");
  std::tm tm = LocalNow();
  SetNum(y, (tm.tm_year + 1900) % 100);
  SetNum(m, tm.tm_mon + 1);
  SetNum(d, tm.tm_mday);
}

// time %h, %m, %s
// The local time: hours 0 … 23, minutes, seconds.
static void CmdTime(int32_t) {
  int32_t h = ReadPercentParam("语法错误", "time的参数一是数字变量。");
  ExpectComma();
  int32_t m = ReadPercentParam("语法错误", "time的第2个参数是数字变量。");
  ExpectComma();
  int32_t s = ReadPercentParam("语法错误", "time的第3个参数是数字变量。");
  std::tm tm = LocalNow();
  SetNum(h, tm.tm_hour);
  SetNum(m, tm.tm_min);
  SetNum(s, tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

// getversion %v
// %v = the version of the script language the engine speaks (304).
static void CmdGetversion(int32_t) {
  int32_t i = ReadNumTarget("语法错误", "getversion的参数一是数字变量。");
  StoreNumVar(i, 304);
}

//-----------------------------------------------------------------------------
// [SECTION] Command table
//-----------------------------------------------------------------------------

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
  {"rnd",   CmdRnd,      "rnd %v, n",                      0, "values"},
  {"rnd2",  CmdRnd2,     "rnd2 %v, a, b",                  0, "values"},
  {"sin",   CmdTrig<TrigFunction::Sin>, "sin %v, n",       0, "values"},
  {"cos",   CmdTrig<TrigFunction::Cos>, "cos %v, n",       0, "values"},
  {"tan",   CmdTrig<TrigFunction::Tan>, "tan %v, n",       0, "values"},
  {"date",  CmdDate,     "date %y, %m, %d",                0, "values"},
  {"time",  CmdTime,     "time %h, %m, %s",                0, "values"},
  {"getversion", CmdGetversion, "getversion %v",           0, "values"},
};
KELV_COMMANDS(kValueCommands);
