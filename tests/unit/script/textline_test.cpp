// Unit tests of the text path and the host wait: the modes that the text
// window's commands will switch (english, pagetag, linepage, linepage2,
// zenkakko), the marks on outside text as the display receives them, the
// page-change request, save points at text, and winexec's wait.
#include <gtest/gtest.h>

#include <signal.h>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/flow.h"
#include "script/host_commands.h"
#include "script/interpreter.h"
#include "script/outside_text.h"
#include "script/textline.h"
#include "script/variables.h"
#include "script_helpers.h"
#include "storage/savepoint.h"

static std::vector<AssembledLine> g_lines;
static void CaptureLine(const AssembledLine& line) { g_lines.push_back(line); }

struct TextRun {
  std::vector<std::string> texts;   // UTF-8
  std::vector<AssembledLine> lines;
  std::string error;                // message of a fatal error
};

// Runs the game phase of a script (UTF-8 here, GBK in the buffer) from
// *start, after `setup` has set the modes a definition block would set.
template <typename F>
static TextRun RunText(const std::string& script_utf8, F setup) {
  LoadScriptText(Utf8ToGbk(script_utf8));
  InstallInterpreterTextPath();
  ResetTextLineModes();
  ClearOutsideMarks();
  g_lines.clear();
  SetTextDisplayHook(CaptureLine);
  setup();
  Interp().pass_budget = 100000;
  TextRun r;
  try {
    JumpToLabel("start");
    RunInterpreter(PHASE_GAME);
  } catch (const EngineExitSignal& e) {
    if (e.status != 0) r.error = ExitMessage();
  }
  SetTextDisplayHook(nullptr);
  SetTextWindowQueries(TextWindowQueries{});
  SetNewPageHook(nullptr);
  ResetTextLineModes();
  r.lines = g_lines;
  for (const AssembledLine& l : g_lines) r.texts.push_back(GbkToUtf8(l.text));
  return r;
}

using Texts = std::vector<std::string>;
static int32_t g_cursor_line = 0, g_cursor_column = 0;
static void TestCursor(int32_t* column, int32_t* line) {
  *column = g_cursor_column;
  *line = g_cursor_line;
}
static int32_t TenColumns() { return 10; }
static int32_t FourRows() { return 4; }

TEST(TextlineAssembly, EnglishModeWritesAsciiAndLeavesQuestionMarks) {
  // The term readers take the blanks after a variable with it.
  TextRun r = RunText("*start\nmov %0,-12\n>val=%0 ?x, %1  left ?\nend\n", [] { Interp().english_mode = true; });
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.texts, (Texts{"val=-12?x, 0left ?"}));
}

TEST(TextlineAssembly, PagetagPadsRowsJoinsLinesAndEndsAtTheWait) {
  TextRun r = RunText("*start\n甲乙丙\n丁@戊\\\nend\n", [] {
    SetPagetagMode(true);
    SetTextWindowQueries(TextWindowQueries{nullptr, TenColumns, nullptr});
  });
  EXPECT_EQ(r.texts, (Texts{"甲乙丙　　　　　　　丁@", "戊\\"}));
}

TEST(TextlineAssembly, LinePageModesAddTheirWaits) {
  struct Case {
    bool linepage, linepage2;
    int32_t margin, cursor_line;
    const char* text;
  } cases[] = {
    {true, false, 0, 0, "甲\\"},
    {false, true, 1, 2, "甲@"},    // row 2 of 4 with one row kept: a click wait
    {false, true, 1, 3, "甲\\"},   // the last row: a page wait
    {false, true, 0, 3, "甲@"},
    {true, true, 1, 3, "甲\\\\"},
  };
  for (const Case& c : cases) {
    g_cursor_line = c.cursor_line;
    g_cursor_column = 1;
    TextRun r = RunText("*start\n甲\nend\n", [&] {
      SetLinepageMode(c.linepage);
      SetLinepage2Mode(c.linepage2);
      SetLineMargin(c.margin);
      SetTextWindowQueries(TextWindowQueries{TestCursor, nullptr, FourRows});
    });
    EXPECT_EQ(r.texts, (Texts{c.text})) << c.cursor_line << " " << c.margin;
  }
  g_cursor_line = g_cursor_column = 0;
}

TEST(TextlineAssembly, LongLineKeepsRoomForTheLineEndWait) {
  std::string long_line;
  for (int i = 0; i < 300; i++) long_line += "汉";
  TextRun r = RunText("*start\n" + long_line + "\nend\n", [] { SetLinepageMode(true); });
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].text.size(), 506u);   // 253 characters, no wait: the line goes on
  EXPECT_EQ(r.lines[1].text.size(), 95u);    // 47 characters and the page wait
  EXPECT_EQ(r.lines[1].text.back(), '\\');
}

TEST(TextlineAssembly, OutsideTextIsFlaggedWhereverItIsCopied) {
  TextRun r = RunText(
      "*start\nmov $1,$0\nadd $2,$0\nmid $4,$0,1,3\nmov $3,\"a@\"\n甲$0乙\n丙$1$3\n丁$2$4\nmov $0,\"b@\"\n戊$0\nend\n",
      [] { StoreOutsideString(0, "{%1,9}@"); });
  ASSERT_EQ(r.texts, (Texts{"甲{%1,9}@乙", "丙{%1,9}@a@", "丁{%1,9}@%1,", "戊b@"}));
  EXPECT_EQ(r.lines[0].literal, std::string("\0\0\1\1\1\1\1\1\1\0\0", 11));
  EXPECT_EQ(r.lines[1].literal, std::string("\0\0\1\1\1\1\1\1\1\0\0", 11));
  EXPECT_EQ(r.lines[2].literal, std::string("\0\0\1\1\1\1\1\1\1\1\1\1", 12));
  EXPECT_EQ(r.lines[3].literal, std::string(4, '\0'));
}

TEST(TextlineAssembly, ResumeOffsetsPointAfterEachSource) {
  TextRun r = RunText("*start\n甲$0乙\nend\n", [] { SetStr(0, "ab"); });
  ASSERT_EQ(r.lines.size(), 1u);
  const std::vector<int32_t>& at = r.lines[0].resume;
  std::string buffer(reinterpret_cast<const char*>(ScriptBuffer), size_t(ScriptLength));
  int32_t line = int32_t(buffer.find(Utf8ToGbk("甲")));
  EXPECT_EQ(at, (std::vector<int32_t>{line + 2, line + 2, line + 4, line + 4, line + 6, line + 6}));
}

TEST(TextlineTags, BracketTagIsRewrittenAndGoesToTheRoutine) {
  TextRun r = RunText("*start\n【人名】台词\nend\n*pre\ngettag $0\nreturn\n", [] {
    Interp().tag_mode = true;
    Interp().zenkakko_mode = true;
    Hooks().pretextgosub = "pre";
  });
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.texts, (Texts{"台词"}));
  EXPECT_EQ(GbkToUtf8(GetStr(0)), "人名");
  EXPECT_EQ(GbkToUtf8(CurrentTagText()), "人名");
  std::string buffer = GbkToUtf8(std::string(reinterpret_cast<const char*>(ScriptBuffer), size_t(ScriptLength)));
  EXPECT_NE(buffer.find("[[人名]]台词"), std::string::npos);
}

static int g_new_pages = 0;
static int32_t g_new_page_at = -1;
static void CountNewPage() {
  g_new_pages++;
  g_new_page_at = ScriptPosition;
}

TEST(TextlineTags, PageChangeRequestStartsOnePage) {
  // The page starts at the first tag or text line after the request: a tag
  // starts it before its routine runs (ScriptPosition still on the "[").
  struct Case {
    const char* script;
    bool tags;
    const char* page_at;   // UTF-8 text at ScriptPosition when the page starts
  } cases[] = {
    {"*start\n甲\n乙\nend\n", false, "甲"},
    {"*start\n[a]甲\n乙\nend\n*pre\ngettag $0\nreturn\n", true, "[a]"},
  };
  for (const Case& c : cases) {
    g_new_pages = 0;
    g_new_page_at = -1;
    TextRun r = RunText(c.script, [&] {
      SetNewPageHook(CountNewPage);
      RequestPageChange();
      if (c.tags) {
        Interp().tag_mode = true;
        Hooks().pretextgosub = "pre";
      }
    });
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.texts, (Texts{"甲", "乙"})) << c.script;
    EXPECT_EQ(g_new_pages, 1) << c.script;
    EXPECT_FALSE(PageChangeRequested());
    std::string at = GbkToUtf8(std::string(reinterpret_cast<const char*>(ScriptBuffer) + g_new_page_at, 3));
    EXPECT_EQ(at.substr(0, std::string(c.page_at).size()), c.page_at) << c.script;
  }
}

TEST(TextlineTags, SavePointsAtTextOnlyAtThePageStart) {
  // Two text lines and the end command. Without tags a line at the page start
  // saves whatever saveon says. In tag mode the tag saves (saveon or
  // autosaveoff) and its routine clears saveon; the untagged second line
  // saves only under autosaveoff, and only at the page start.
  struct Case {
    bool tags, autosaveoff;
    int32_t column;
    uint64_t save_points;
  } cases[] = {
      {false, false, 0, 3},
      {false, false, 1, 1},
      {true, false, 0, 1},
      {true, true, 0, 2},
      {true, true, 1, 1},
  };
  for (const Case& c : cases) {
    g_cursor_column = c.column;
    g_cursor_line = 0;
    uint64_t before = 0;
    const char* script = c.tags ? "*start\n[a]甲\n乙\nend\n*pre\ngettag $0\nreturn\n" : "*start\n甲\n乙\nend\n";
    TextRun r = RunText(script, [&] {
      SetTextWindowQueries(TextWindowQueries{TestCursor, nullptr, nullptr});
      if (c.tags) {
        Interp().tag_mode = true;
        Hooks().pretextgosub = "pre";
      }
      Interp().autosaveoff = c.autosaveoff;
      before = SavePointCount();
    });
    EXPECT_EQ(r.texts, (Texts{"甲", "乙"}));
    EXPECT_EQ(SavePointCount() - before, c.save_points) << c.tags << c.autosaveoff << " " << c.column;
  }
  g_cursor_column = 0;
}

TEST(OutsideText, MarkLapsesWhenTheVariableIsOverwritten) {
  LoadScriptText("*start\nend\n");
  ClearOutsideMarks();
  StoreOutsideString(5, "x@");
  EXPECT_TRUE(IsOutsideString(5));
  SetStr(5, "y@");   // a module that knows nothing of marks
  EXPECT_FALSE(IsOutsideString(5));
  SetStr(5, "x@");
  EXPECT_FALSE(IsOutsideString(5));   // the mark is gone, not revived
  StoreOutsideString(6, "");
  EXPECT_FALSE(IsOutsideString(6));
}

TEST(HostWait, WaitEndsWithTheProgramOrWithClosing) {
  LoadScriptText("*start\nend\n");
  SetGameDir(TempDir());   // programs start in the game directory; an earlier test may have removed its own
  int pid = SpawnProcess({"sh", "-c", "exit 3"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitForProgram(pid), 3);
  EXPECT_FALSE(Interp().closing);

  pid = SpawnProcess({"sleep", "30"});
  ASSERT_GT(pid, 0);
  ClearEventQueue();
  PostEvent(Event{EventKind::Close});
  EXPECT_EQ(WaitForProgram(pid), -1);
  EXPECT_TRUE(Interp().closing);
  kill(pid, SIGKILL);
  int status = 0;
  while (ChildRunning(pid, &status)) SleepMs(1);
  Interp().closing = false;
}
