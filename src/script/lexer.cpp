// The parameter readers: blanks, command words, commas, numeric and string
// terms, labels, colours and the target parameters of storing commands. Every
// reader works on ScriptBuffer at ScriptPosition and stops at the terminating 0.
#include "script/lexer.h"

#include "platform/encoding.h"
#include "script/flow.h"
#include "script/outside_text.h"
#include "script/interpreter.h"
#include "script/variables.h"

// Turns the bytes at ScriptPosition into values for the commands and moves the position on as it
// goes. The term readers recurse: a number term serves as variable index or array number, and a
// string term may contain labels, file names and further string terms. ReadTarget parses the place
// for a result first, and StoreNumber or StoreString writes to it once the value is known.
// Malformed input ends in ReportScriptError, which does not return, so callers get no failure
// value to test. Since the position is shared, parameters have to be read in the order in which
// they stand in the script.
bool (*FileLogLookup)(std::string_view name) = nullptr;

static inline uint8_t At(int32_t p) { return ScriptBuffer[p]; }
static inline bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

std::string ScriptTextForMessage(std::string_view gbk) { return GbkToUtf8(gbk); }

// Bounds the recursion of nested terms; the guard restores the depth on the
// way out (errors end the run, so nothing else needs unwinding).
static int32_t g_depth = 0;
// Each running ReadNumberTerm and ReadStringTerm holds one guard, so numeric and string nesting
// share one count. "$%%3" reaches depth 4: the string term, two "%" terms and the digit. Depth 200
// still passes, 201 is the error.
struct DepthGuard {
  DepthGuard() {
    if (++g_depth > kMaxExpressionDepth) {
      g_depth = 0;
      ReportScriptError("错误", "表达式错误");
    }
  }
  ~DepthGuard() { g_depth--; }
};

// A line feed is not a blank, so a reader cannot slip into the next line while looking for a
// parameter.
uint8_t SkipBlanks() {
  uint8_t c = At(ScriptPosition);
  while (c == ' ' || c == '\t') c = At(++ScriptPosition);
  return c;
}

static inline bool IsWordByte(uint8_t c, bool first) {
  return IsLetter(c) || c == '_' || (!first && IsDigit(c));
}

// Works on a local position and moves ScriptPosition only at the end. When no word starts here, as
// at a digit or a comma, the result is empty and only blanks are consumed; the alias lookups then
// get an empty name.
std::string ReadCommandWord() {
  const uint8_t* b = ScriptBuffer;
  int32_t p = ScriptPosition;
  while (b[p] == ' ' || b[p] == '\t') p++;
  int32_t start = p;
  while (IsWordByte(b[p], p == start)) p++;
  if (p - start > kMaxCommandWord) {
    // Set before the report, so that the error location falls inside the overlong word.
    ScriptPosition = start + kMaxCommandWord;
    std::string w(reinterpret_cast<const char*>(b) + start, size_t(kMaxCommandWord + 1));
    for (auto& c : w) c = IsLetter(uint8_t(c)) ? char(c | 0x20) : c;
    ReportScriptError("命令错误", "令牌太长:" + ScriptTextForMessage(w));
  }
  std::string w(reinterpret_cast<const char*>(b) + start, size_t(p - start));
  for (auto& c : w)
    if (c >= 'A' && c <= 'Z') c = char(c | 0x20);
  while (b[p] == ' ' || b[p] == '\t') p++;
  ScriptPosition = p;
  return w;
}

void ExpectComma() {
  if (SkipBlanks() != ',') ReportScriptError("文本错误", "如果未指定代码页，则使用默认代码页。");
  ScriptPosition++;
  SkipBlanks();
}

bool NextIsComma() { return SkipBlanks() == ','; }

// Decimal digits with saturation at 2147483647; more than 18 digits is an error.
static int32_t ReadDecimal(int32_t sign) {
  int64_t v = 0;
  int32_t start = ScriptPosition, n = 0;
  while (IsDigit(At(ScriptPosition))) {
    // Counts digits, not magnitude, so leading zeros count too. 18 digits pass; the 19th raises
    // the error and is included in the text shown.
    if (n == 18) {
      std::string digits(reinterpret_cast<const char*>(ScriptBuffer) + start, 19);
      ReportScriptError("格式错误", "数字太长了。:" + digits);
    }
    // Once v is past the limit it stops growing, but the remaining digits are still consumed.
    // 3000000000 passes the limit with its tenth digit and is clamped below to 2147483647. The
    // sign comes after the clamp, so the lowest result is -2147483647.
    if (v <= 2147483647) v = v * 10 + (At(ScriptPosition) - '0');
    n++;
    ScriptPosition++;
  }
  SkipBlanks();
  if (v > 2147483647) v = 2147483647;
  return int32_t(v * sign);
}

// The index is a single term, not an expression: "%1+2" takes variable 1 and leaves "+2" unread,
// while "%[1+2]" takes variable 3. "%%3" uses the value of variable 3 as the index.
static int32_t ReadVariableIndex(const char* caption, const char* message) {
  int32_t i = ReadNumberTerm();
  if (i < 0 || i >= VariableCount()) ReportScriptError(caption, message);
  return i;
}

int32_t ReadNumberTerm() {
  DepthGuard guard;
  uint8_t c = SkipBlanks();
  switch (c) {
    case '%': {
      ScriptPosition++;
      int32_t i = ReadVariableIndex("错误", "变号码超出范围。");
      // Needed after a bracketed index, because the "[" case returns right behind the "]" without
      // passing blanks.
      SkipBlanks();
      return GetNum(i);
    }
    case '?': {
      ScriptPosition++;
      Target t = ReadArrayReference(ARRAY_ELEMENT);
      SkipBlanks();
      return GetArrayElement(t.array, t.indices, t.index_count);
    }
    case '[': {
      ScriptPosition++;
      int32_t v = ReadNumber();
      if (At(ScriptPosition) != ']') ReportScriptError("错误", "数值的记录有间断");
      ScriptPosition++;
      return v;
    }
    case '-': ScriptPosition++; return ReadDecimal(-1);
    case '+': ScriptPosition++; return ReadDecimal(1);
    default:
      if (IsDigit(c)) return ReadDecimal(1);
      break;
  }
  std::string name = ReadCommandWord();
  int32_t v = 0;
  if (!FindNumAlias(name, &v)) ReportScriptError("格式错误", "数字的位数与该处指定的数字位数不符。");
  SkipBlanks();
  return v;
}

// Expects ScriptPosition behind the "?". "?3[1][2]" gives array 3 with the indices 1 and 2.
Target ReadArrayReference(int mode) {
  Target t;
  t.kind = TargetKind::Array;
  t.array = ReadNumberTerm();
  SkipBlanks();
  while (At(ScriptPosition) == '[') {
    ScriptPosition++;
    int32_t v = ReadNumber();
    SkipBlanks();
    if (At(ScriptPosition) != ']') ReportScriptError("错误", "配列変数指定が間違っています。");
    ScriptPosition++;
    // Tested before the write, so a 21st group is refused instead of running past indices[20].
    if (t.index_count == 20) ReportScriptError("错误", "数组的索引指定错误。");
    t.indices[t.index_count++] = v;
  }
  // A declaration leaves here because its groups are sizes for an array that need not have
  // dimensions yet; the checks below compare with existing ones.
  if (mode == ARRAY_DECLARE) return t;
  int32_t dims = ArrayDimensionCount(t.array);
  int32_t want = mode == ARRAY_ROW ? dims - 1 : dims;
  if (dims <= 0 || t.index_count != want) ReportScriptError("错误", "数组的索引指定错误。");
  for (int32_t k = 0; k < t.index_count; k++) {
    int32_t size = ArrayDimensionSize(t.array, k);
    if (t.indices[k] < 0) ReportScriptError("错误", "数组的附加字符指定有误。");
    // An index equal to the size is accepted: with size 5, the indices 0 to 5 pass.
    if (t.indices[k] > size) {
      ReportScriptError("错误", "数组索引超出了声明的范围（第" + std::to_string(k) + "维 最大値" +
                                    std::to_string(size) + " 指定値" + std::to_string(t.indices[k]) + "）");
    }
  }
  return t;
}

// A string literal: the bytes up to the closing quote, taken unchanged.
static std::string ReadLiteral() {
  ScriptPosition++;
  int32_t start = ScriptPosition;
  for (;;) {
    uint8_t c = At(ScriptPosition);
    // Comparing single bytes is enough for GBK text, as the second byte of a two-byte character is
    // 0x40 or higher and so cannot be a quote or a line feed. The quote is tested before the
    // length, so a literal of exactly 8190 bytes is accepted.
    if (c == '"') break;
    // An unclosed literal at the end of the script runs into its end like a line.
    if (c == '\n' || c == 0) ReportScriptError("无效字符", "字符串中包含换行符。");
    if (ScriptPosition - start >= kMaxStringParam) {
      // The text shown ends on a whole character.
      size_t n = size_t(kMaxStringParam), k = 0;
      while (k < n) k += At(start + int32_t(k)) >= 0x81 ? 2 : 1;
      // The walk steps over whole characters; ending one past the limit means that the last one
      // was cut in half, so its first byte is dropped.
      if (k > n) n--;
      std::string so_far(reinterpret_cast<const char*>(ScriptBuffer) + start, n);
      ReportScriptError("无效字符", "字符串过长：" + ScriptTextForMessage(so_far));
    }
    ScriptPosition++;
  }
  std::string s(reinterpret_cast<const char*>(ScriptBuffer) + start, size_t(ScriptPosition - start));
  ScriptPosition++;
  SkipBlanks();
  return s;
}

std::string ReadStringTerm() {
  DepthGuard guard;
  uint8_t c = SkipBlanks();
  switch (c) {
    case '"': return ReadLiteral();
    case '$': {
      ScriptPosition++;
      int32_t i = ReadVariableIndex("错误", "字符串变数编号超出范围。");
      SkipBlanks();
      NoteStringVariableRead(i);   // outside text read here marks what is built from it
      return GetStr(i);
    }
    case '(': {
      ScriptPosition++;
      std::string file = ReadStringTerm();
      if (At(ScriptPosition) != ')') ReportScriptError("错误", "文件字符串指定应为(\"文件名\")格式。");
      ScriptPosition++;
      // Both alternatives are read before one is chosen, since ScriptPosition must end behind the
      // second whichever is used. They are single terms, so in ("f")"a""b"+"c" the "+" belongs to
      // the caller and "c" is joined to either choice.
      std::string a = ReadStringTerm();
      std::string b = ReadStringTerm();
      // Without a lookup installed the file counts as not logged, and the second string is chosen.
      bool logged = FileLogLookup && FileLogLookup(file);
      return logged ? a : b;
    }
    case '[': {
      ScriptPosition++;
      std::string label = ReadLabelName();
      if (At(ScriptPosition) != ']') ReportScriptError("错误", "文件字符串指定为(\"文件名\")的形式。");
      ScriptPosition++;
      std::string a = ReadStringTerm();
      std::string b = ReadStringTerm();
      return LabelLogContains(label) ? a : b;
    }
    default: break;
  }
  std::string name = ReadCommandWord();
  std::string v;
  if (!FindStrAlias(name, &v)) ReportScriptError("无效字符", "字符串长度不足，或者字符串不存在。");
  SkipBlanks();
  return v;
}

std::string ReadString() {
  std::string s = ReadStringTerm();
  // No blanks need skipping here, because every string term has already passed those behind it.
  while (At(ScriptPosition) == '+') {
    ScriptPosition++;
    if (s.size() > size_t(kMaxStringParam)) ReportScriptError("错误", "字符串过长。");
    s += ReadStringTerm();
    // Checked after each join, so the text cannot keep growing over a long chain: 8000 bytes plus
    // 191 makes 8191 and is refused.
    if (s.size() > size_t(kMaxStringParam)) ReportScriptError("错误", "字符串太长了。");
  }
  return s;
}

// A name written as *Name comes back in lower case through ReadCommandWord, whereas one taken from
// a string keeps its case and loses only the "*".
std::string ReadLabelName() {
  uint8_t c = SkipBlanks();
  if (c == '*') {
    ScriptPosition++;
    return ReadCommandWord();
  }
  if (c == '$' || c == '"') {
    std::string s = ReadString();
    if (s.empty() || s[0] != '*')
      ReportScriptError("运行时错误", "当指定文件名时，此处指定的字符串未以*开头。");
    return s.substr(1);
  }
  ReportScriptError("语法错误", "标签名称未出现在标签名称应该出现的地方。");
}

static int HexValue(uint8_t c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Six hex digits; stops at the first bad byte, so a terminating 0 is never passed.
static uint32_t ParseColour(const uint8_t* p, size_t available) {
  uint32_t v = 0;
  for (size_t i = 0; i < 6; i++) {
    int h = i < available ? HexValue(p[i]) : -1;
    if (h < 0) ReportScriptError("文本错误", "颜色指定有误。请以HTML相同格式（例如：#75fe1b）进行指定。");
    v = v * 16 + uint32_t(h);
  }
  return v;
}

// ScriptPosition must already stand on the "#", as blanks are not skipped before the test.
// "#75fe1b" gives 0x75FE1B and moves on by seven bytes.
uint32_t ReadColour() {
  if (At(ScriptPosition) == '#') {
    uint32_t v = ParseColour(ScriptBuffer + ScriptPosition + 1, 6);
    ScriptPosition += 7;
    return v;
  }
  std::string s = ReadString();
  // The first byte is taken to be "#" without a check.
  if (s.size() < 7) ParseColour(reinterpret_cast<const uint8_t*>(s.data()) + 1, s.empty() ? 0 : s.size() - 1);
  // Reached only with seven bytes or more. A shorter string fails in the call above when its
  // digits run out: "#12" offers two and stops at the third. Bytes behind the seventh are ignored.
  return ParseColour(reinterpret_cast<const uint8_t*>(s.data()) + 1, 6);
}

// Blanks are passed even when no target follows and the kind stays None, so the caller can go on
// at the byte reached.
Target ReadTarget(const char* range_caption, const char* range_message, const char* str_range_message) {
  Target t;
  uint8_t c = SkipBlanks();
  if (c == '%') {
    ScriptPosition++;
    t.kind = TargetKind::Number;
    // %n with a short literal n is by far the most common target.
    const uint8_t* b = ScriptBuffer + ScriptPosition;
    // b[1] is looked at only when b[0] is a digit, so the test never reads past the terminating 0.
    // "%5," is taken here, while "%12" goes the general way.
    if (IsDigit(b[0]) && !IsDigit(b[1]) && b[1] != '[') {
      int32_t i = b[0] - '0';
      // A number that is out of range falls through to ReadVariableIndex, which reports it with
      // the caller's texts.
      if (i < VariableCount()) {
        ScriptPosition++;
        SkipBlanks();
        t.index = i;
        return t;
      }
    }
    t.index = ReadVariableIndex(range_caption, range_message);
  } else if (c == '$') {
    ScriptPosition++;
    t.kind = TargetKind::String;
    t.index = ReadVariableIndex(range_caption, str_range_message ? str_range_message : range_message);
  } else if (c == '?') {
    ScriptPosition++;
    t = ReadArrayReference(ARRAY_ELEMENT);
  }
  return t;
}

// A target of kind None or String is ignored without an error, so a command that must store a
// number has to check the kind itself.
void StoreNumber(const Target& t, int32_t value) {
  if (t.kind == TargetKind::Number) {
    StoreNumVar(t.index, value);
  } else if (t.kind == TargetKind::Array) {
    SetArrayElement(t.array, t.indices, t.index_count, value);
  }
}

void StoreString(const Target& t, const std::string& value) {
  if (t.kind == TargetKind::String) SetStr(t.index, value);
}
