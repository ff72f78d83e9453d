// DisplayText and the window layer, driven directly: the kinsoku count, the
// waits it asks for, the click-string rule, the page log, and the inputs that
// once ran past the text or divided by zero.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/compositor.h"
#include "platform/encoding.h"
#include "platform/platform.h"
#include "script/flow.h"
#include "script/interpreter.h"
#include "script/variables.h"
#include "text/glyph.h"
#include "text/text_window.h"

namespace {

std::string g_waits;   // "c" per click wait, "p" per page wait, "t<ms>" per timed wait

class TextDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool up = false;
    if (!up) up = PlatformInit("headless", 640, 480);
    SetScriptErrorsQuiet(true);
    Interp() = InterpreterState{};
    Hooks() = HookLabels{};
    CreateVariableStore(100);
    InitTextWindow();
    ResetTextWindowForGame();
    Window().speed = 0;
    TextHooks() = TextWindowHooks();
    TextHooks().click_wait = [](int32_t kind, int32_t, int32_t) { g_waits += kind == 2 ? "p" : "c"; };
    TextHooks().timed_wait = [](int32_t ms, bool) { g_waits += "t" + std::to_string(ms); };
    g_waits.clear();
  }
  void TearDown() override { TextHooks() = TextWindowHooks(); }
  static void Show(const char* utf8) { DisplayText(Utf8ToGbk(utf8)); }
  static std::string Page() { return GbkToUtf8(CurrentPageText()); }
  // The message of the fatal error a display ends with ("" when none).
  static std::string ErrorOf(const std::string& gbk) {
    try {
      DisplayText(gbk);
    } catch (const EngineExitSignal&) {
      return ExitMessage();
    }
    return "";
  }
};

}  // namespace

TEST_F(TextDisplay, KeepTogetherCountFollowsBothSets) {
  struct Case { const char* lookahead; int32_t n; };
  const Case cases[] = {
      {"あい", 0},        // nothing to keep
      {"あ。", 1},        // a no-start character pulls the one before it
      {"「あい", 1},      // a no-end character pulls the next one
      {"「「あい", 2},
      {"あ", 0},          // too short to look at
      {"あ。。い", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(KeepTogetherCount(Utf8ToGbk(c.lookahead)), c.n) << c.lookahead;
  Window().kinsoku_off = true;
  EXPECT_EQ(KeepTogetherCount(Utf8ToGbk("あ。")), 0);
}

TEST_F(TextDisplay, AsciiIsDrawnFullWidthAndLogged) {
  Show("AB C");
  EXPECT_EQ(Page(), "ＡＢＣ\n");
  EXPECT_EQ(Window().line, 1);
  EXPECT_EQ(Window().last_column, 2);
}

TEST_F(TextDisplay, SlashAtTheEndKeepsTheLine) {
  Show("あい/");
  EXPECT_EQ(Window().column, 2);
  Show("う");
  EXPECT_EQ(Page(), "あいう\n");
  EXPECT_EQ(ErrorOf(Utf8ToGbk("あ/い")), "显示文字中的 / 的次数不能超过换行文字。");
}

TEST_F(TextDisplay, WaitsAndInlineCommands) {
  struct Case { const char* text; const char* waits; const char* page; };
  const Case cases[] = {
      {"あ@い\\う", "cp", "う\n"},
      {"!d300あ!w20い!s5う!sd", "t300t20", "あいう\n"},
      {"あ_@い", "", "あい\n"},            // "_@" deletes the wait
      {"{%3,42}{$4,名前}あ", "", "あ\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    Show(c.text);
    EXPECT_EQ(g_waits, c.waits) << c.text;
    EXPECT_EQ(Page(), c.page) << c.text;
  }
  EXPECT_EQ(GetNum(3), 42);
  EXPECT_EQ(GbkToUtf8(GetStr(4)), "名前");
  SetUp();
  Show("!s5あ/");
  EXPECT_EQ(Window().speed, 5);
  Show("!sd/");
  EXPECT_EQ(Window().speed, -1);
  Window().speed_dialog = true;
  Show("!sd/");
  EXPECT_EQ(Window().speed, 40);   // the dialog's entry of the table
}

TEST_F(TextDisplay, ClickStringWaitsAfterTheLastOfARunWithAPageWaitInTheMargin) {
  Window().click_string = Utf8ToGbk("。」");
  Window().click_margin = 1;
  Window().rows = 4;
  Show("好。」/");
  EXPECT_EQ(g_waits, "c");
  Window().line = 3;
  Window().column = 0;
  g_waits.clear();
  Show("好。」/");
  EXPECT_EQ(g_waits, "p");
  g_waits.clear();
  SetUp();
  Window().click_string = Utf8ToGbk("。");
  Show("好_。好。/");
  EXPECT_EQ(g_waits, "c");   // only the second 。 waits
}

TEST_F(TextDisplay, KinsokuBreaksBeforeTheCharacterThatAClosingMarkFollows) {
  Window().columns = 10;
  Show("一二三四五六七八九十。");
  // 十 starts the second line with 。 after it.
  EXPECT_EQ(Page(), "一二三四五六七八九十。\n");
  EXPECT_EQ(Window().line, 2);
  SetUp();
  Window().columns = 10;
  Show("一二三四五六七八九十。/");
  EXPECT_EQ(Window().line, 1);
  EXPECT_EQ(Window().column, 2);
  SetUp();
  Window().columns = 10;
  Window().kinsoku_off = true;
  Show("一二三四五六七八九十。/");
  EXPECT_EQ(Window().column, 1);   // 。 may start a line
}

TEST_F(TextDisplay, TextButtonsAreNumberedFromTheStartValue) {
  PageTextButtons().start = 7;
  Show("<あ><5い><う>");
  const auto& b = PageTextButtons().list;
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].number, 7);
  EXPECT_EQ(b[1].number, 5);
  EXPECT_EQ(b[2].number, 5);
  EXPECT_EQ(GbkToUtf8(b[1].text), "い");
  EXPECT_EQ(b[0].x0, Window().text_left);
  EXPECT_EQ(b[0].x1, Window().text_left + Window().advance_x - 1);
}

TEST_F(TextDisplay, BadInputEndsSafely) {
  // A lead byte before the end, control bytes, an out-of-range colour
  // number: the text ends or the byte is skipped, never read past.
  EXPECT_EQ(ErrorOf(std::string("\xA4\xA2\xA4", 3)), "");
  EXPECT_EQ(Page(), "あ\n");
  Window().colour_r = 1;
  EXPECT_EQ(ErrorOf("&999\x7F\x80\r"), "");
  EXPECT_EQ(Window().colour_r, 1);
  // Ruby with a zero advance and a one-byte ruby text.
  Window().ruby_mode = 1;
  Window().advance_x = 0;
  EXPECT_EQ(ErrorOf(Utf8ToGbk("(漢字/a)")), "");
  Window().advance_x = 26;
  // Variable numbers outside the store and a bad "{}" item.
  EXPECT_EQ(ErrorOf("{%100,1}"), "变数编号超出范围。");
  EXPECT_EQ(ErrorOf("{$100,a}"), "字符串变数编号超出范围。");
  EXPECT_EQ(ErrorOf("{x}"), "显示文字中的{}指定有误。");
  EXPECT_EQ(ErrorOf("#12zz56"), "颜色指定有误。请以HTML相同格式（例如：#75fe1b）进行指定。");
}

TEST_F(TextDisplay, CellsOutsideTheWindowAndRowsPastTheLastAreFatal) {
  Window().rows = 1;
  EXPECT_EQ(ErrorOf(Utf8ToGbk("あ")), "字符可能被输出了。");
  SetUp();
  Window().rect_right = 30;
  EXPECT_EQ(ErrorOf(Utf8ToGbk("あい")), "字符无法从输入中读取。");
  SetUp();
  Window().textmode = 0;
  EXPECT_EQ(ErrorOf(Utf8ToGbk("あ")), "如果textmode未设置为非显示模式，则无法写入字符。");
  SetUp();
  Window().rect_right = -5;   // an empty window: no drawing, no waits
  Show("あ@い");
  EXPECT_EQ(g_waits, "");
  EXPECT_EQ(Page(), "");
}

TEST_F(TextDisplay, WindowLayerTintsAndBlendsTheTextWithShadowsInsideTheArea) {
  ImageObject& scene = SceneBuffer();
  FillImageRect(&scene, 0xFFFFFF, 0, 0, 640, 480);
  Window().rect_left = 0;
  Window().rect_top = 0;
  Window().rect_right = 9;
  Window().rect_bottom = 9;
  TextLayerBuffers& L = TextLayer();
  ClearTextLayer();
  // One fully covered red pixel at (9, 9), the window's last pixel.
  L.coverage[size_t(9) * size_t(L.width) + 9] = 255;
  RowPointer(L.colour.surface, 9)[9 * 3 + 2] = 255;
  L.ink = {9, 9, 9, 9};
  Fonts().shade_on = true;
  Fonts().shade_dx = 1;
  Fonts().shade_dy = 1;
  DrawTextWindowLayer(&scene, {0, 0, 639, 479});
  const uint8_t* p = RowPointer(scene.surface, 9) + 9 * 3;
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(RowPointer(scene.surface, 0)[0], 0x99);   // tinted by 0x999999
  // The shadow would fall outside the window: nothing drawn there.
  EXPECT_EQ(RowPointer(scene.surface, 10)[10 * 3], 255);
  Fonts().shade_on = false;
  Window().window_colour = 0xFFFFFF;   // white leaves the picture as it is
  FillImageRect(&scene, 0x808080, 0, 0, 640, 480);
  Window().text_hidden = true;
  DrawTextWindowLayer(&scene, {0, 0, 639, 479});
  EXPECT_EQ(RowPointer(scene.surface, 9)[9 * 3], 0x80);
  EXPECT_TRUE(Window().on_screen);
}

#include "../script/script_helpers.h"
#include "script/textline.h"

TEST_F(TextDisplay, TextRoutineAfterAClickStringCharacterReturnsToItsScriptByte) {
  LoadScriptText("*start\nend\n*tg\nreturn\n");
  CallStackClear();
  Hooks().textgosub_mode = true;
  Hooks().textgosub = "tg";
  Window().click_string = Utf8ToGbk("。");
  // A line whose bytes came from anywhere in the script (substitutions):
  // byte k resumes at 1000 + 3k.
  AssembledLine line;
  line.text = Utf8ToGbk("一。二");
  line.literal.assign(line.text.size(), '\0');
  for (int32_t k = 0; k < 6; ++k) line.resume.push_back(1000 + 3 * k);
  ScriptPosition = 5;
  DisplayAssembledText(line);
  ASSERT_EQ(CallStackDepth(), 1);
  EXPECT_EQ(CallStackTop(), 1009);   // after the source of 。 (its second byte, 3)
  EXPECT_EQ(ScriptPosition, FindLabel("tg"));
  EXPECT_EQ(Page(), "一。");
  CallStackClear();
  // Without a map the position is counted back from the end of the line.
  SetUp();
  Hooks().textgosub_mode = true;
  Hooks().textgosub = "tg";
  Window().click_string = Utf8ToGbk("。");
  ScriptPosition = 30;
  DisplayText(Utf8ToGbk("一。二"));
  EXPECT_EQ(CallStackTop(), 28);
  CallStackClear();
}

TEST_F(TextDisplay, OutsideTextIsDrawnAsCharactersNeverRunAsMarkup) {
  // "{%3,9}@!w99999/" typed by a player: every byte a character.
  AssembledLine line;
  const std::string inner = "{%3,9}@!w99/";
  line.text = Utf8ToGbk("一") + inner;
  line.literal = std::string(2, '\0') + std::string(inner.size(), '\1');
  line.resume.assign(line.text.size(), 0);
  SetNum(3, 1);
  DisplayAssembledText(line);
  EXPECT_EQ(g_waits, "");
  EXPECT_EQ(GetNum(3), 1);
  EXPECT_EQ(Page(), "一｛％３，９｝＠！ｗ９９／\n");
}

TEST_F(TextDisplay, WindowTintEqualsTheBlendTableForEveryValue) {
  ImageObject& scene = SceneBuffer();
  Window().rect_left = 0;
  Window().rect_top = 0;
  Window().rect_right = 255;
  Window().rect_bottom = 3;
  ClearTextLayer();
  for (uint32_t colour : {0x999999u, 0x01FE80u, 0xFF0000u, 0x123456u}) {
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 256; ++x) {
        uint8_t* p = RowPointer(scene.surface, y) + size_t(x) * 3;
        p[0] = uint8_t(x);
        p[1] = uint8_t(255 - x);
        p[2] = uint8_t(x * 7 + y);
      }
    Window().window_colour = colour;
    DrawTextWindowLayer(&scene, {0, 0, 639, 479});
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 256; ++x) {
        const uint8_t* p = RowPointer(scene.surface, y) + size_t(x) * 3;
        ASSERT_EQ(p[0], Blend(uint8_t(x), colour & 255)) << x;
        ASSERT_EQ(p[1], Blend(uint8_t(255 - x), (colour >> 8) & 255)) << x;
        ASSERT_EQ(p[2], Blend(uint8_t(x * 7 + y), colour >> 16)) << x;
      }
  }
}

TEST_F(TextDisplay, TheGlyphCacheOffGivesTheSameFrames) {
  auto page = [] {
    ClearTextPage();
    FillImageRect(&DisplayBuffer(), 0x336699, 0, 0, 640, 480);
    Window().on_screen = true;   // draw over the buffer as it is
    DisplayText(Utf8ToGbk("天色渐渐暗了下来。(漢字/かんじ)ABC，「引号」/"));
    return DisplayBuffer().surface.bits;
  };
  Window().ruby_mode = 1;
  ClearGlyphCache(4096);
  const std::vector<uint8_t> cached = page();
  const std::vector<uint8_t> again = page();   // every glyph from the cache now
  ClearGlyphCache(1);                           // every glyph rendered anew
  const std::vector<uint8_t> uncached = page();
  ClearGlyphCache(4096);
  EXPECT_TRUE(cached == again);
  EXPECT_TRUE(cached == uncached);
  // Something was drawn: many pixels differ from the fill.
  FillImageRect(&DisplayBuffer(), 0x336699, 0, 0, 640, 480);
  const std::vector<uint8_t>& plain = DisplayBuffer().surface.bits;
  size_t changed = 0;
  for (size_t i = 0; i < plain.size(); ++i) changed += plain[i] != cached[i];
  EXPECT_GT(changed, 1000u);
}

TEST_F(TextDisplay, EnglishModeDrawsALeadByteBeforeTheEndAsAOneByteCharacter) {
  // Normal mode ends the text at such a byte; english mode draws it with a
  // space for its second byte, and logs the byte alone.
  Window().english = true;
  DisplayText(std::string("\xD2\xBB\xB0", 3));
  EXPECT_EQ(Window().last_column, 1);
  EXPECT_EQ(CurrentPageText(), std::string("\xD2\xBB\xB0\n", 4));
}

TEST_F(TextDisplay, ButtonsPastTheHundredthAreDrawnButLeaveTheRegisteredOnesAlone) {
  std::string text;
  for (int k = 0; k < 101; ++k) text += "<" + Utf8ToGbk("あ") + ">";
  DisplayText(text);
  const auto& b = PageTextButtons().list;
  ASSERT_EQ(b.size(), 100u);
  // The hundredth is character 99: line 4, column 7 of 23.
  EXPECT_EQ(b[99].x0, 21 + 7 * 26);
  EXPECT_EQ(b[99].x1, 21 + 8 * 26 - 1);
  EXPECT_EQ(Window().last_column, 8);
}
