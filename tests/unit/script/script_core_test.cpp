// Unit tests of the script core: the command table, readers that no command
// of this module exposes, text-mode reading, commands from outside, save-point
// change tracking, variable limits, error locations and the timer trap.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "platform/options.h"
#include "script/commands.h"
#include "script/define_group.h"
#include "script/flow.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/loader.h"
#include "script/scramble.h"
#include "script/variables.h"
#include "script_helpers.h"
#include "storage/savepoint.h"

// Catches the end of the run a reader reports.
template <typename F>
static std::string ErrorOf(F f) {
  try {
    f();
  } catch (const EngineExitSignal&) {
    return ExitMessage();
  }
  return "";
}

TEST(ScriptCommandTable, DefineOnlyFlagsMatchTheGroup) {
  std::set<std::string> names(std::begin(kDefineOnlyNames), std::end(kDefineOnlyNames));
  EXPECT_EQ(names.size(), 95u);
  EXPECT_EQ(kDefineOnlyCount, 95u);
  ASSERT_GT(CommandCount(), 40u);
  for (size_t i = 0; i < CommandCount(); i++) {
    const CommandDef& row = CommandAt(i);
    EXPECT_EQ(names.count(row.name) == 1, (row.flags & CMD_DEFINE_ONLY) != 0) << row.name;
    EXPECT_EQ(FindCommand(row.name, PHASE_DEFINE), &row) << row.name;
    EXPECT_EQ(FindCommand(row.name, PHASE_GAME) != nullptr, (row.flags & CMD_DEFINE_ONLY) == 0) << row.name;
  }
  EXPECT_EQ(FindCommand("mo", PHASE_GAME), nullptr);
  EXPECT_EQ(FindCommand("movx", PHASE_GAME), nullptr);
  EXPECT_EQ(FindCommand("", PHASE_GAME), nullptr);
}

TEST(ScriptLexer, Colours) {
  struct Case {
    const char* text;
    uint32_t    value;
    const char* error;
  } cases[] = {
    {"#FF00aa", 0xFF00AA, ""},
    {"\"#75fe1b\"", 0x75FE1B, ""},
    {"#12345g", 0, "颜色指定有误。请以HTML相同格式（例如：#75fe1b）进行指定。"},
    {"#123", 0, "颜色指定有误。请以HTML相同格式（例如：#75fe1b）进行指定。"},
    {"\"#12\"", 0, "颜色指定有误。请以HTML相同格式（例如：#75fe1b）进行指定。"},
  };
  for (const Case& c : cases) {
    LoadScriptText(std::string(c.text) + "\n");
    ScriptPosition = 0;
    uint32_t v = 0;
    EXPECT_EQ(ErrorOf([&] { v = ReadColour(); }), c.error) << c.text;
    if (!*c.error) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(ScriptLexer, CommandWords) {
  LoadScriptText("  MoV_2x  \xc4\xe3:abc\n");
  ScriptPosition = 0;
  EXPECT_EQ(ReadCommandWord(), "mov_2x");
  EXPECT_EQ(ScriptBuffer[ScriptPosition], 0xC4);
  LoadScriptText("9abc\n");
  ScriptPosition = 0;
  EXPECT_EQ(ReadCommandWord(), "");
  EXPECT_EQ(ScriptPosition, 0);
}

TEST(ScriptLoader, TextModeReading) {
  struct Case {
    std::string in, out;
  } cases[] = {
    {"a\r\nb\r\n", "a\nb\n"},
    {"a\rb", "a\rb"},
    {"a\r\r\nb", "a\r\nb"},
    {"ab\x1a" "cd\r\n", "ab"},
    {"\r", "\r"},
    {"", ""},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out = {'x'};
    AppendTextModeBytes(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), out);
    EXPECT_EQ(std::string(out.begin() + 1, out.end()), c.out);
  }
}

TEST(ScriptLoader, ScrambleRoundTrip) {
  std::string s = "*define\r\n\x1a\xc4\xe3";
  std::string t = s;
  XorBytes(reinterpret_cast<uint8_t*>(t.data()), t.size(), RunOptions().key_dat);
  EXPECT_NE(t, s);
  XorBytes(reinterpret_cast<uint8_t*>(t.data()), t.size(), RunOptions().key_dat);
  EXPECT_EQ(t, s);
  EXPECT_NE(RunOptions().key_zat, RunOptions().key_dat);
}

TEST(ScriptExec, CommandsFromOutside) {
  LoadScriptText("*define\ngame\n*start\nmov %1,1\n*there\nmov %2,2\nend\n");
  ScriptPosition = 5;
  EXPECT_EQ(KelvExecWord("mov %0,42"), 0);
  EXPECT_EQ(GetNum(0), 42);
  EXPECT_EQ(ScriptPosition, 5);        // no jump: the position comes back
  EXPECT_EQ(KelvExecWord("goto *there"), 0);
  EXPECT_EQ(ScriptPosition, FindLabel("there"));   // the jump is kept
  EXPECT_EQ(KelvExecWord(std::string(1501, 'a').c_str()), -1);
  EXPECT_EQ(ErrorOf([] { KelvExecWord("mov %0,nosuch"); }), "数字的位数与该处指定的数字位数不符。");
  EXPECT_EQ(Interp().exec_saved_position, 0);
}

// The record of a save point stays what the state was then, whatever is
// stored, called or returned afterwards.
TEST(ScriptSavePoint, RecordKeepsTheStateOfItsMoment) {
  LoadScriptText(";$V300G50\n*define\ngame\n*start\nend\n");
  int32_t sizes[2] = {3, 4};
  DeclareArray(1, sizes, 2);
  DeclareArray(7, sizes, 1);
  std::mt19937 rng(7);
  ScriptSnapshot expected;
  bool taken = false;
  auto current = [] {
    ScriptSnapshot s;
    s.position = ScriptPosition;
    for (int32_t i = 0; i < 50; i++) {
      s.num.push_back(GetNum(i));
      s.str.push_back(GetStr(i));
    }
    s.call_stack = CallStackEntries();
    for (size_t a = 0; a < ArrayCount(); a++) s.arrays.push_back(ArrayElementsAt(a));
    return s;
  };
  for (int round = 0; round < 300; round++) {
    // Rounds that store every element of the arrays many times also cover
    // the copy the log falls back to.
    int ops = round % 50 == 49 ? 30000 : int(rng() % 20);
    for (int k = 0; k < ops; k++) {
      int32_t i = int32_t(rng() % 300);
      switch (rng() % 7) {
        case 0: SetNum(i, int32_t(rng())); break;
        case 1: SetStr(i, std::string(rng() % 20, char('a' + rng() % 26))); break;
        case 2:
        case 6: {
          int32_t idx[2] = {int32_t(rng() % 4), int32_t(rng() % 5)};
          SetArrayElement(1, idx, 2, int32_t(rng()));
          break;
        }
        case 3:
          if (CallStackDepth() < 900) CallStackPush(int32_t(rng() % 10));
          break;
        case 4:
          if (CallStackDepth() > 0) CallStackPop();
          break;
        case 5:
          if (rng() % 10 == 0) ClearLocalVariables();
          break;
      }
      ScriptPosition = int32_t(rng() % 20);
    }
    if (taken) {
      ScriptSnapshot got = LastScriptSnapshot();
      ASSERT_EQ(got.position, expected.position) << "round " << round;
      ASSERT_EQ(got.num, expected.num) << "round " << round;
      ASSERT_EQ(got.str, expected.str) << "round " << round;
      ASSERT_EQ(got.call_stack, expected.call_stack) << "round " << round;
      ASSERT_EQ(got.arrays, expected.arrays) << "round " << round;
    }
    if (rng() % 3 != 0) {
      RecordSavePoint();
      expected = current();
      taken = true;
    }
  }
}

// Limits applied to the variables written since the last application give
// the same values as clamping every limited variable each time.
TEST(ScriptVariables, LimitsMatchFullScan) {
  LoadScriptText(";$V64G8\n*define\ngame\n*start\nend\n");
  std::vector<int32_t> lower(64, -1), upper(64, -1), value(64, 0);
  std::mt19937 rng(11);
  for (int step = 0; step < 5000; step++) {
    int32_t i = int32_t(rng() % 64);
    int32_t v = int32_t(rng() % 400) - 200;
    switch (rng() % 4) {
      case 0:
        SetNum(i, v);
        value[size_t(i)] = v;
        break;
      case 1: {
        int32_t lo = int32_t(rng() % 100) - 50, hi = lo + int32_t(rng() % 100);
        if (rng() % 5 == 0) hi = -1;
        SetVariableLimits(i, lo, hi);
        lower[size_t(i)] = lo;
        upper[size_t(i)] = hi;
        break;
      }
      default:
        StoreNumVar(i, v);
        value[size_t(i)] = v;
        for (size_t k = 0; k < 64; k++) {
          if (upper[k] == -1) continue;
          value[k] = std::max(std::min(value[k], upper[k]), lower[k]);
        }
        for (int32_t k = 0; k < 64; k++) ASSERT_EQ(GetNum(k), value[size_t(k)]) << "step " << step;
        break;
    }
  }
}

// The label scan that visits only the "*" bytes finds what the line-by-line
// scan finds, on scripts made of the bytes that matter to it.
TEST(ScriptLabels, FastScanAgreesWithLineScan) {
  const char alphabet[] = {'*', 'a', 'b', ' ', '\t', '\n', ';', 'x', '\r', '*', '\n'};
  std::mt19937 rng(3);
  for (int round = 0; round < 3000; round++) {
    std::string text;
    int len = int(rng() % 60);
    for (int k = 0; k < len; k++) text.push_back(alphabet[rng() % sizeof alphabet]);
    if (round % 7 == 0) text += "\r\n*crlf\r\n";
    text += "\n";
    LoadScriptText(text, false);
    std::string fast_error = ErrorOf([] { ScanLabels(); });
    auto fast = LabelsInOrder();
    std::string slow_error = ErrorOf([] { ScanLabelsLineByLine(); });
    auto slow = LabelsInOrder();
    ASSERT_EQ(fast_error, slow_error) << text;
    ASSERT_EQ(fast, slow) << text;
  }
}

TEST(ScriptErrors, LocationAndExcerpt) {
  LoadScriptText("*define\nline2\nline3\nline4 here\n");
  ScriptPosition = 25;   // inside "line4"
  EXPECT_EQ(ErrorLocationText(ScriptPosition), "00.txt line:4\n\n|line2\n|line3\n>line4");
  // A very long line is cut to the tail before the error.
  LoadScriptText(std::string(10000, 'x') + "\n");
  std::string t = ErrorLocationText(9000);
  EXPECT_LT(t.size(), 2100u);
  EXPECT_EQ(t.substr(0, 14), "00.txt line:1\n");
  // An error position just after the first byte of a two-byte character
  // leaves that half character out.
  LoadScriptText("*define\nab\xBA\xBA\xD7\xD6\n");
  EXPECT_EQ(ErrorLocationText(13), "00.txt line:2\n*define\n>ab\u6c49");
  EXPECT_EQ(ErrorLocationText(14), "00.txt line:2\n*define\n>ab\u6c49\u5b57");
}

TEST(ScriptErrors, ErrorSaveOnlyAfterErrorsaveAndOnce) {
  static int saves = 0;
  saves = 0;
  SetErrorSaveHandler([] {
    saves++;
    ReportScriptError("错误", "保存失败");   // an error inside the error save
  });
  ScriptRun plain = RunScriptText("*define\ngame\n*start\nxyz\n");
  EXPECT_EQ(saves, 0);                      // no errorsave: nothing is saved
  EXPECT_EQ(plain.message, "不正确的命令\"xyz\"。");
  ScriptRun r = RunScriptText("*define\nerrorsave\ngame\n*start\nxyz\n");
  SetErrorSaveHandler(nullptr);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.reason, ExitReason::Error);
}

TEST(ScriptTraps, TimerTrapDue) {
  struct Case {
    uint32_t start, interval, now;
    bool     due;
  } cases[] = {
    {1000, 100, 1000, false},          // armed this very millisecond
    {1000, 100, 1099, false},
    {1000, 100, 1100, true},
    {4294967200u, 200, 4294967295u, false},
    {4294967200u, 200, 104, true},     // across the wrap
    {5, 0, 5, true},
  };
  for (const Case& c : cases) {
    TimerTrap t;
    t.start = c.start;
    t.interval = c.interval;
    EXPECT_EQ(TimerTrapDue(t, c.now), c.due) << c.start << " " << c.interval << " " << c.now;
  }
}

TEST(ScriptRuns, PassBudgetEndsEndlessLoops) {
  ScriptRun r = RunScriptText("*define\ngame\n*start\n*l\ngoto *l\n", 1000);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.reason, ExitReason::Timeout);
}

TEST(ScriptRuns, LabelLogHoldsCapacityNames) {
  // Three labels, label capacity 3: passing all three fills the log to L.
  ScriptRun r = RunScriptText(";$L3\n*define\ngame\n*start\n*third\nend\n");
  EXPECT_EQ(r.reason, ExitReason::End) << r.message;
  EXPECT_EQ(LabelLogNames().size(), 3u);
}
