// The image-tag grammar: a table of tags and the fields they parse to, and a
// table of malformed tags and the errors they give.
#include <gtest/gtest.h>

#include "graphics/image_tag.h"

namespace {

// Checks ParseImageTag on strings alone, with no pictures loaded. Well-formed tags go through
// Parse, which hands back the filled spec for field checks, while malformed ones go to
// ParseImageTag directly so that its false result and TagError can be compared. A tag that Parse
// finds refused is reported with its message, but EXPECT_TRUE does not stop the test, so the field
// checks after it still run.
ImageTagSpec Parse(const std::string& tag, TransMode def = TransMode::LEFTUP) {
  ImageTagSpec t;
  TagError err;
  EXPECT_TRUE(ParseImageTag(tag, def, &t, &err)) << tag << ": " << err.message;
  return t;
}

TEST(GfxImageTag, FilesModesAndCells) {
  {
    auto t = Parse("bg\\room.bmp");
    EXPECT_EQ(t.source, TagSource::File);
    EXPECT_EQ(t.file, "bg\\room.bmp");
    EXPECT_EQ(t.mode, TransMode::LEFTUP);
    EXPECT_FALSE(t.cells_given);
  }
  EXPECT_EQ(Parse("a.bmp", TransMode::alpha).mode, TransMode::alpha);
  struct ModeRow { const char* tag; TransMode mode; const char* file; };
  // Parsed with RIGHTUP as the default, which no other test here uses, so a fallback shows: ":x",
  // ":" and a block of blanks all end in RIGHTUP. Blanks before the mode letter are skipped, and
  // text after it, as in ":c junk", is ignored up to the semicolon.
  const ModeRow modes[] = {
      {":l;a.bmp", TransMode::LEFTUP, "a.bmp"},     {":r;a.bmp", TransMode::RIGHTUP, "a.bmp"},
      {":c;a.bmp", TransMode::COPY, "a.bmp"},       {":a;a.bmp", TransMode::alpha, "a.bmp"},
      {": \ta;b.png", TransMode::alpha, "b.png"},   {":x;c.bmp", TransMode::RIGHTUP, "c.bmp"},
      {":#00ff80;d.bmp", TransMode::SELECT, "d.bmp"}, {":!7;e.bmp", TransMode::SELECT, "e.bmp"},
      {":c junk;f.bmp", TransMode::COPY, "f.bmp"},
      {":;g.bmp", TransMode::RIGHTUP, "g.bmp"},     {": \t;h.bmp", TransMode::RIGHTUP, "h.bmp"},
  };
  for (const ModeRow& r : modes) {
    auto t = Parse(r.tag, TransMode::RIGHTUP);
    EXPECT_EQ(t.mode, r.mode) << r.tag;
    EXPECT_EQ(t.file, r.file) << r.tag;
  }
  // The key colour keeps the order of the digits, red in the high byte.
  EXPECT_EQ(Parse(":#00ff80;d.bmp").key_colour, 0x00ff80u);
  EXPECT_EQ(Parse(":!7;e.bmp").key_index, 7);

  auto cursor = Parse(":l/3,160,2;cursor0.bmp");
  EXPECT_EQ(cursor.mode, TransMode::LEFTUP);
  EXPECT_EQ(cursor.cells, 3);
  EXPECT_EQ(cursor.delay, 160);
  EXPECT_EQ(cursor.animation_mode, 2);
  EXPECT_EQ(cursor.file, "cursor0.bmp");

  // A cell count alone is enough: the delay becomes kNoAnimationDelay and the animation mode 3.
  auto still = Parse(":a/2;btn.bmp");
  EXPECT_EQ(still.cells, 2);
  EXPECT_EQ(still.delay, kNoAnimationDelay);
  EXPECT_EQ(still.animation_mode, 3);

  // Mode 3 overrides a delay that was given, so the 50 is dropped.
  auto mode3 = Parse(":c/4,50,3;x.bmp");
  EXPECT_EQ(mode3.delay, kNoAnimationDelay);

  // A bracketed list gives one delay per cell, split by blanks or commas. The single delay is then
  // -1 and the values are in delays; two values for three cells are refused in the Errors table.
  auto list = Parse(":a/3,<100 200,300>,1;x.bmp");
  EXPECT_EQ(list.delay, -1);
  EXPECT_EQ(list.delays, (std::vector<int32_t>{100, 200, 300}));
  EXPECT_EQ(list.animation_mode, 1);

  EXPECT_EQ(Parse(":c/0;x.bmp").cells, 1);   // never zero cells

  // The mask name ends at the slash, and the mode is COPY although the default passed in is
  // LEFTUP.
  auto mask = Parse(":mmask.bmp/1;pic.bmp");
  EXPECT_EQ(mask.mask_name, "mask.bmp");
  EXPECT_EQ(mask.mode, TransMode::COPY);
  EXPECT_EQ(mask.file, "pic.bmp");
}

TEST(GfxImageTag, ModifiersSolidTextAndPlugin) {
  // Modifier names may be lower case, and blanks are allowed before a name and before its first
  // number.
  auto m = Parse("<B128, rgb 10,20,30>:c;x.bmp");
  EXPECT_TRUE(m.brightness_given);
  EXPECT_EQ(m.brightness, 128);
  EXPECT_TRUE(m.rgb_given);
  EXPECT_EQ(m.scale_r, 10);
  EXPECT_EQ(m.scale_g, 20);
  EXPECT_EQ(m.scale_b, 30);
  EXPECT_EQ(m.file, "x.bmp");

  auto s = Parse(":c/2;>200,40,#ff0000#0000FF");
  EXPECT_EQ(s.source, TagSource::Solid);
  EXPECT_EQ(s.solid_w, 200);
  EXPECT_EQ(s.solid_h, 40);
  EXPECT_EQ(s.solid_colours, (std::vector<uint32_t>{0xff0000, 0x0000ff}));
  EXPECT_EQ(s.cells, 2);

  // Each leading colour adds a cell, so two colours give two cells. The text starts after the last
  // one and keeps its own comma and blank.
  auto txt = Parse(":s/24,26,-2,1;#ffffff#808080Hello, world");
  EXPECT_EQ(txt.source, TagSource::Text);
  EXPECT_EQ(txt.mode, TransMode::alpha);
  EXPECT_TRUE(txt.glyph_given);
  EXPECT_EQ(txt.glyph_w, 24);
  EXPECT_EQ(txt.glyph_h, 26);
  EXPECT_EQ(txt.pitch, -2);
  EXPECT_EQ(txt.text_type, 1);
  EXPECT_EQ(txt.text_colours, (std::vector<uint32_t>{0xffffff, 0x808080}));
  EXPECT_EQ(txt.cells, 2);
  EXPECT_EQ(txt.delay, 268435455);
  EXPECT_EQ(txt.text, "Hello, world");

  // Without a slash there are no glyph sizes and the type stays -1; "$12" is stored as a variable
  // number.
  auto var = Parse(":s#000000$12");
  EXPECT_FALSE(var.glyph_given);
  EXPECT_EQ(var.text_type, -1);
  EXPECT_EQ(var.text_var, 12);

  auto plugin = Parse("*3");
  EXPECT_EQ(plugin.source, TagSource::Plugin);
  EXPECT_EQ(plugin.mode, TransMode::COPY);
  EXPECT_EQ(Parse("*<:;").source, TagSource::Plugin);   // nothing after "*" is read
}

TEST(GfxImageTag, Errors) {
  struct ErrRow { const char* tag; const char* caption; const char* message; };
  // Captions and messages are compared whole, so the final "。" counts: a missing first comma in
  // RGB gives the message without it, a missing second comma the one with it.
  const ErrRow rows[] = {
      {"<Rx 1,2,3>a.bmp", "日志错误", "未指定日志"},
      {"<RGB1 2,3>a.bmp", "日志错误", "未指定日志"},
      {"<RGB1,2 3>a.bmp", "日志错误", "未指定日志。"},
      {"<Q>a.bmp", "日志错误", "未指定日志。"},
      {"<B10", "日志错误", "未指定日志。"},
      {":s/24,24;#ffffffA", "日志错误", "未指定日志。"},
      {":s/24,24,0#ffffffA", "日志错误", "未指定日志。"},
      {":sText", "错误", "图像日志:s 的颜色指定为#rrggbb。"},
      {":a/3", "日志错误", "未指定日志。"},
      {":a/3,<10,20>,1;a.bmp", "日志错误", "未指定日志。"},
      {":a/2,<10,20,1;a.bmp", "日志错误", "未指定日志。"},
      {":a/2,100;a.bmp", "日志错误", "未指定日志。"},
      {":a/2,100,;a.bmp", "日志错误", "未指定日志。"},
      {":a", "日志错误", "未指定日志。"},
      {">200 40,#ffffff", "错误", "图形库日志指定错误。"},
      {">200,40#ffffff", "错误", "图形库日志指定错误。"},
      {">200,40,ffffff", "错误", "图形文件标记>不正确。"},
      {">99999,1,#ffffff", "错误", "图形库日志指定错误。"},
      {">16384,16384,#ffffff", "错误", "图形库日志指定错误。"},
      {":#12345g;a.bmp", "文本错误", "颜色指定有误。请以HTML相同格式（例如：#75fe1b）进行指定。"},
      {">2,2,#12", "文本错误", "颜色指定有误。请以HTML相同格式（例如：#75fe1b）进行指定。"},
  };
  for (const ErrRow& r : rows) {
    // A new spec and error for each row keep one row's message from satisfying the next.
    ImageTagSpec t;
    TagError err;
    EXPECT_FALSE(ParseImageTag(r.tag, TransMode::LEFTUP, &t, &err)) << r.tag;
    EXPECT_EQ(err.caption, r.caption) << r.tag;
    EXPECT_EQ(err.message, r.message) << r.tag;
  }
  std::string many = ">64,1,";
  for (int i = 0; i < 33; ++i) many += "#000000";
  ImageTagSpec t;
  TagError err;
  EXPECT_FALSE(ParseImageTag(many, TransMode::LEFTUP, &t, &err));
  EXPECT_EQ(err.message, "矩形填充的数量最多为32个");
  // Each colour is seven characters, so this cuts exactly one and leaves 32, the most allowed. The
  // spec is reused from the refused parse, so a count of 32 also shows that no colours carry over.
  many.resize(many.size() - 7);
  EXPECT_TRUE(ParseImageTag(many, TransMode::LEFTUP, &t, &err));
  EXPECT_EQ(t.solid_colours.size(), 32u);
}

}  // namespace
