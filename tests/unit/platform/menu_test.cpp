// The menu-bar model "IDR_MENU".
#include "platform/dump.h"
#include "platform/menu.h"

#include <gtest/gtest.h>

// Rebuilds the default menu bar before each test, then changes it and reads it back, from lookup
// and check marks to insertion, removal and the JSON dump. The tests share one model, the one
// MainMenu() returns, so the rebuild in SetUp is what undoes an earlier test's changes. Items are
// addressed by command number, even inside nested submenus, while bar entries are addressed by
// zero-based position.
class PlatformMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildDefaultMenu(); }
};

// Lists one level only and does not descend, so a submenu is checked by a further call on its
// children.
static std::vector<std::string> Texts(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const MenuItem& m : items) out.push_back(m.text);
  return out;
}

TEST_F(PlatformMenuTest, DefaultTextsCommandsAndChecks) {
  const MenuBar& bar = MainMenu();
  EXPECT_TRUE(bar.attached);
  EXPECT_EQ(Texts(bar.menus), (std::vector<std::string>{"屏幕", "字体", "显示模式", "文字速度", "音量", "跳转到选项",
                                                        "自动模式", "CD-DA", "版本信息", "退出"}));
  struct Row { int32_t command; const char* text; bool checked; };
  // Texts repeat (40004 and 40008 are both "默认"), so only the command number identifies an item.
  const Row rows[] = {
      {40002, "全屏", false},   {40003, "窗口", true},     {40004, "默认", false},
      {40008, "默认", true},    {40007, "逐页显示", false}, {40014, "低速", false},
      {40015, "普通", true},    {40016, "高速", false},     {40017, "开启", true},
      {40018, "关闭", false},   {40024, "音量调节", false}, {40006, "跳转到选项", false},
      {40019, "自动模式", false}, {40020, "选择播放驱动器", false}, {40021, "开启", true},
      {40022, "关闭", false},   {40005, "版本信息", false}, {40001, "退出", false},
  };
  for (const Row& r : rows) {
    const MenuItem* m = FindMenuCommand(r.command);
    // Must be an ASSERT: the next two checks dereference the pointer.
    ASSERT_NE(m, nullptr) << r.command;
    EXPECT_EQ(m->text, r.text) << r.command;
    EXPECT_EQ(m->checked, r.checked) << r.command;
  }
  EXPECT_EQ(CheckedMenuCommands(), (std::vector<int32_t>{40003, 40008, 40015, 40017, 40021}));
  const MenuItem& cd = bar.menus[7];
  ASSERT_EQ(cd.children.size(), 2u);
  EXPECT_EQ(cd.children[1].text, "CD-DA播放");
  EXPECT_EQ(Texts(cd.children[1].children), (std::vector<std::string>{"开启", "关闭"}));
  EXPECT_EQ(FindMenuCommand(0), nullptr);
  EXPECT_EQ(FindMenuCommand(40025), nullptr);   // only in inserted menus
}

TEST_F(PlatformMenuTest, FontEntriesGoBeforeTheDefaultItem) {
  MenuItem a;
  a.text = "黑体";
  a.command = 1;
  MenuItem b;
  b.text = "宋体";
  b.command = 2;
  // Both calls use the same anchor. Each item lands directly before 40004, hence after the ones
  // inserted earlier, and the entries keep their insertion order.
  ASSERT_TRUE(InsertMenuItemBefore(40004, a));
  ASSERT_TRUE(InsertMenuItemBefore(40004, b));
  EXPECT_EQ(Texts(MainMenu().menus[1].children), (std::vector<std::string>{"黑体", "宋体", "默认"}));
  EXPECT_EQ(FindMenuCommand(2)->text, "宋体");
  // Without an item of the anchor's number there is no place to insert, and the call returns
  // false.
  EXPECT_FALSE(InsertMenuItemBefore(49999, a));
  EXPECT_FALSE(InsertMenuItemBefore(0, a));
}

TEST_F(PlatformMenuTest, CheckedPairsMoveTheMark) {
  // The first command gets the mark and the second loses it.
  CheckMenuPair(40002, 40003);
  EXPECT_TRUE(FindMenuCommand(40002)->checked);
  EXPECT_FALSE(FindMenuCommand(40003)->checked);
  CheckMenuPair(40022, 40021);   // inside the nested CD-DA submenu
  EXPECT_EQ(CheckedMenuCommands(), (std::vector<int32_t>{40002, 40008, 40015, 40017, 40022}));
  // This call changes only the item named, so moving a mark within the three speeds takes one call
  // for each.
  CheckMenuCommand(40016, true);
  CheckMenuCommand(40015, false);
  CheckMenuCommand(40014, false);
  EXPECT_EQ(CheckedMenuCommands(), (std::vector<int32_t>{40002, 40008, 40016, 40017, 40022}));
  CheckMenuCommand(12345, true);   // no such item: nothing
  EXPECT_EQ(CheckedMenuCommands().size(), 5u);
}

TEST_F(PlatformMenuTest, RemovingABarEntryPastTheEndChangesNothing) {
  RemoveMenuBarEntry(10);
  RemoveMenuBarEntry(-1);
  EXPECT_EQ(MainMenu().menus.size(), 10u);
  // The last entry goes first: removing position 0 before it would shift it to 8, and position 9
  // would then match nothing.
  RemoveMenuBarEntry(9);   // the last one: "退出"
  RemoveMenuBarEntry(0);   // "屏幕"
  EXPECT_EQ(Texts(MainMenu().menus), (std::vector<std::string>{"字体", "显示模式", "文字速度", "音量", "跳转到选项",
                                                               "自动模式", "CD-DA", "版本信息"}));
  EXPECT_EQ(FindMenuCommand(40001), nullptr);
}

TEST_F(PlatformMenuTest, DumpShowsTheModel) {
  SetMenuAttached(false);
  JsonWriter w;
  DumpMenu(w);
  const std::string& t = w.Text();
  // rfind with start position 0 is a prefix test: it gives 0 only if the dump begins with this
  // text.
  EXPECT_EQ(t.rfind("{\"attached\":false,\"checked\":[40003,40008,40015,40017,40021],\"bar\":[{\"text\":\"屏幕\","
                    "\"items\":[{\"text\":\"全屏\",\"command\":40002,\"checked\":false},", 0), 0u) << t;
  EXPECT_NE(t.find("{\"text\":\"退出\",\"command\":40001,\"checked\":false}]}"), std::string::npos) << t;
}
