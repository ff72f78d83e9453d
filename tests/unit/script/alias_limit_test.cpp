// The alias tables hold 10000 entries each: the 10001st definition is refused.
#include <gtest/gtest.h>

#include <string>

#include "script_helpers.h"

// Generates scripts with a chosen number of alias definitions and runs them on both sides of the
// limit, once for number aliases and once for string aliases. The names a0, a1 and so on are all
// distinct, so each line defines a new alias.
static std::string AliasScript(const char* command, const char* value, int count) {
  std::string s = "*define\n";
  for (int i = 0; i < count; i++) s += std::string(command) + " a" + std::to_string(i) + "," + value + "\n";
  return s + "game\n*start\nend\n";
}

TEST(ScriptAliasLimit, TenThousandFitTheNextIsRefused) {
  struct Case {
    const char* command;
    const char* value;
    const char* message;
  } cases[] = {
    {"numalias", "1", "数字地址过多。"},
    {"stralias", "\"x\"", "字符串地址过多。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The full table must run to a normal end, which shows that the later error comes from the one
    // extra definition.
    ScriptRun full = RunScriptText(AliasScript(c.command, c.value, 10000));
    EXPECT_EQ(full.reason, ExitReason::End) << full.message;
    ScriptRun over = RunScriptText(AliasScript(c.command, c.value, 10001));
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.caption, "错误");
    EXPECT_EQ(over.message, c.message);
  }
}
