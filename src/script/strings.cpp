// The conversion and string commands: itoa, itoa2, atoi, asciichar, toplain,
// len, mid, cmp, split and splitnum. Lengths and offsets count bytes; a
// two-byte character (lead byte 0x81 … 0xFE) is never cut in two.
#include "script/strings.h"

#include "platform/encoding.h"
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/outside_text.h"
#include "script/values.h"
#include "script/variables.h"

// The length of the character at s[i]: 2 for a lead byte with a byte after it.
static inline size_t CharLen(std::string_view s, size_t i) {
  return IsLeadByte(uint8_t(s[i])) && i + 1 < s.size() ? 2 : 1;
}

std::string FullWidthNumber(int32_t n) {
  std::string ascii = std::to_string(n), out;
  for (char c : ascii) {
    if (c == '-') out += "\xA1\xAA";
    else out += {'\xA3', char(0xB0 + (c - '0'))};
  }
  return out;
}

int32_t ParseLeadingInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) i++;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) v = 2147483648LL;   // saturated: more digits change nothing
  }
  if (neg) return v >= 2147483648LL ? INT32_MIN : int32_t(-v);
  return v > 2147483647 ? INT32_MAX : int32_t(v);
}

std::string MidBytes(std::string_view s, int32_t start, int32_t count) {
  if (count <= 0 || start < 0 || size_t(start) > s.size()) return {};
  size_t end = size_t(start) + size_t(count);
  if (end > s.size()) end = s.size();
  size_t i = 0;
  while (i < size_t(start)) i += CharLen(s, i);   // a character cut by start is left out
  size_t from = i;
  while (i < end && i + CharLen(s, i) <= end) i += CharLen(s, i);
  return std::string(s.substr(from, i - from));
}

bool ToPlainText(std::string_view s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size();) {
    size_t n = CharLen(s, i);
    char c = s[i];
    if (n == 2) {
      out->append(s.substr(i, 2));
    } else if (c == '(') {
      // The base is copied; the ruby text up to ")" is dropped.
      size_t j = i + 1;
      std::string base;
      while (j < s.size() && s[j] != '/') {
        size_t m = CharLen(s, j);
        if (m == 1 && s[j] == ')') return false;
        if (!(m == 1 && s[j] == '\\')) base.append(s.substr(j, m));
        j += m;
      }
      if (j >= s.size()) return false;
      j++;
      while (j < s.size() && s[j] != ')') j += CharLen(s, j);
      if (j >= s.size()) return false;
      out->append(base);
      i = j + 1;
      continue;
    } else if (c != '\\') {
      out->push_back(c);
    }
    i += n;
  }
  return true;
}

std::vector<std::string> SplitAt(std::string_view s, char c) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < s.size();) {
    size_t n = CharLen(s, i);
    if (n == 1 && s[i] == c) pieces.emplace_back();
    else pieces.back().append(s.substr(i, n));
    i += n;
  }
  return pieces;
}

// A string target "$" term with its number checked; other first parameters
// are reported with the command's caption and message.
static int32_t ReadStrTarget(const char* caption, const char* wrong) {
  if (SkipBlanks() != '$') ReportScriptError(caption, wrong);
  ScriptPosition++;
  int32_t i = ReadNumberTerm();
  if (i < 0 || i >= VariableCount()) ReportScriptError("错误", "字符串变量编号超出范围。");
  return i;
}

// The numbers of atoi, len, cmp and split are stored as they are: these
// commands do not apply the variable limits.

// itoa $v, n
// $v = n in decimal, "-" before a negative value.
static void CmdItoa(int32_t) {
  int32_t i = ReadStrTarget("无效错误", "itoa的参数一是字符变量。");
  ExpectComma();
  SetStr(i, std::to_string(ReadNumber()));
}

// itoa2 $v, n
// As itoa in full-width digits, "—" for the minus sign.
static void CmdItoa2(int32_t) {
  int32_t i = ReadStrTarget("无效错误", "itoa的参数一是字符变量。");
  ExpectComma();
  SetStr(i, FullWidthNumber(ReadNumber()));
}

// atoi %v, s
// %v = the decimal number at the start of s (0 when there is none).
static void CmdAtoi(int32_t) {
  int32_t i = ReadNumTarget("语法错误", "atoi的参数一是数字变量。");
  ExpectComma();
  SetNum(i, ParseLeadingInt(ReadString()));
}

// asciichar $v, n
// $v = the one byte n mod 256 (empty for 0).
static void CmdAsciichar(int32_t) {
  int32_t i = ReadStrTarget("语法错误", "asciichar的参数一是字符串参数。");
  ExpectComma();
  uint8_t b = uint8_t(uint32_t(ReadNumber()) & 0xFF);
  SetStr(i, b ? std::string(1, char(b)) : std::string());
}

// toplain $v, s
// $v = s without backslashes, ruby groups replaced by their base text.
static void CmdToplain(int32_t) {
  int32_t i = ReadStrTarget("文字错误", "toplain的参数是文字变量。");
  ExpectComma();
  OutsideReadScope reads;
  std::string plain;
  if (!ToPlainText(ReadString(), &plain)) ReportScriptError("错误", "格式中存在非法字符。");
  SetStr(i, plain);
  MarkOutsideString(i, reads.Any());
}

// len %v, s
// %v = the byte length of s.
static void CmdLen(int32_t) {
  int32_t i = ReadNumTarget("语法错误", "len的参数一应为数字变量。");
  ExpectComma();
  SetNum(i, int32_t(ReadString().size()));
}

// mid $v, s, start, count
// $v = at most count bytes of s from byte offset start.
static void CmdMid(int32_t) {
  int32_t i = ReadStrTarget("语法错误", "mid的参数一是文字变量。");
  ExpectComma();
  OutsideReadScope reads;
  std::string s = ReadString();
  ExpectComma();
  int32_t start = ReadNumber();
  ExpectComma();
  int32_t count = ReadNumber();
  SetStr(i, MidBytes(s, start, count));
  MarkOutsideString(i, reads.Any());
}

// cmp %v, s, t
// %v = −1, 0 or 1 as s sorts before, equal to or after t (unsigned bytes).
static void CmdCmp(int32_t) {
  int32_t i = ReadNumTarget("语法错误", "cmp的参数一必须是数字。");
  ExpectComma();
  std::string a = ReadString();
  ExpectComma();
  std::string b = ReadString();
  int c = a.compare(b);   // std::string compares as unsigned char
  SetNum(i, c < 0 ? -1 : c > 0 ? 1 : 0);
}

// The targets of split and splitnum in order: each takes the next piece (a
// string target its text, a numeric target its number); targets left over
// take the empty text or 0.
static void SplitInto(const char* sep_message, const char* target_message, bool with_count) {
  OutsideReadScope reads;
  std::string s = ReadString();
  ExpectComma();
  std::string sep = ReadString();
  if (sep.size() != 1) ReportScriptError("错误", sep_message);
  bool outside = reads.Any();
  if (with_count) {
    ExpectComma();
    ReadNumber();   // read and not used
  }
  std::vector<std::string> pieces = SplitAt(s, sep[0]);
  size_t k = 0;
  while (NextIsComma()) {
    ExpectComma();
    Target t = ReadTarget("错误", "变量编号超出范围。", "字符串变量编号超出范围。");
    std::string piece = k < pieces.size() ? pieces[k] : std::string();
    k++;
    if (t.kind == TargetKind::String) {
      SetStr(t.index, piece);
      MarkOutsideString(t.index, outside);
    } else if (t.kind == TargetKind::Number) {
      SetNum(t.index, ParseLeadingInt(piece));
    } else {
      ReportScriptError("错误", target_message);
    }
  }
}

// split s, c, target1, target2, …
// Cuts s at each byte c and stores the pieces into the targets in order.
static void CmdSplit(int32_t) {
  SplitInto("split的分割文字为一文字。", "split中指定的是数字变量或文字变量（数组目前不可）。", false);
}

// splitnum s, c, n, target1, …
// As split; n is read and not used.
static void CmdSplitnum(int32_t) {
  SplitInto("split的分隔符是一个字符", "split中指定的是数字变量或字符串变量（数组目前不可）", true);
}

static const CommandDef kStringCommands[] = {
  {"itoa",      CmdItoa,      "itoa $v, n",                    0, "values"},
  {"itoa2",     CmdItoa2,     "itoa2 $v, n",                   0, "values"},
  {"atoi",      CmdAtoi,      "atoi %v, s",                    0, "values"},
  {"asciichar", CmdAsciichar, "asciichar $v, n",               0, "values"},
  {"toplain",   CmdToplain,   "toplain $v, s",                 0, "values"},
  {"len",       CmdLen,       "len %v, s",                     0, "values"},
  {"mid",       CmdMid,       "mid $v, s, start, count",       0, "values"},
  {"cmp",       CmdCmp,       "cmp %v, s, t",                  0, "values"},
  {"split",     CmdSplit,     "split s, c, target1, …",        0, "values"},
  {"splitnum",  CmdSplitnum,  "splitnum s, c, n, target1, …",  0, "values"},
};
KELV_COMMANDS(kStringCommands);
