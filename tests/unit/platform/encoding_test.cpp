// Code-page tables against iconv, the Shift-JIS engine texts, truncated
// pairs and the UTF-8 helpers.

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/encoding.h"

namespace {

// One conversion straight through iconv, for comparison; false when iconv
// refuses the input.
bool IconvConvert(const char* to, const char* from, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return false;
  char buf[64];
  char* ip = const_cast<char*>(in.data());
  char* op = buf;
  size_t il = in.size(), ol = sizeof buf;
  bool ok = iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0;
  iconv_close(cd);
  out->assign(buf, sizeof buf - ol);
  return ok;
}

TEST(PlatformEncoding, GbkTableMatchesIconvForEveryPair) {
  int mapped = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      std::string gbk = {char(lead), char(trail)};
      std::string expect;
      bool ok = IconvConvert("UTF-8", "CP936", gbk, &expect);
      if (!ok || expect.empty()) {
        // iconv does not map it: neither does the table.
        ASSERT_EQ(GbkCharToUnicode(uint8_t(lead), uint8_t(trail)), 0xFFFDu)
            << std::hex << lead << " " << trail;
        continue;
      }
      ++mapped;
      ASSERT_EQ(GbkToUtf8(gbk), expect) << std::hex << lead << " " << trail;
      size_t i = 0;
      uint32_t cp = DecodeUtf8(expect, &i);
      ASSERT_EQ(GbkCharToUnicode(uint8_t(lead), uint8_t(trail)), cp);
      // Back again, and the same as iconv's reverse direction.
      uint8_t back[2];
      ASSERT_EQ(UnicodeToGbkChar(cp, back), 2) << std::hex << cp;
      ASSERT_EQ(back[0], lead);
      ASSERT_EQ(back[1], trail);
      std::string rev;
      ASSERT_TRUE(IconvConvert("CP936", "UTF-8", expect, &rev));
      ASSERT_EQ(Utf8ToGbk(expect), rev);
    }
  }
  EXPECT_GT(mapped, 21000);  // CP936 has 21791 two-byte characters
}

TEST(PlatformEncoding, AsciiAndSingleBytes) {
  std::string ascii;
  for (int c = 0; c < 0x80; ++c) ascii += char(c);
  EXPECT_EQ(GbkToUtf8(ascii), ascii);
  EXPECT_EQ(Utf8ToGbk(ascii), ascii);
  EXPECT_EQ(SjisToUtf8(ascii), ascii);
  EXPECT_EQ(Utf8ToSjis(ascii), ascii);
  // 0x80 is a single byte in CP936 (the euro sign), never a lead byte.
  EXPECT_EQ(GbkToUtf8("\x80" "A"), "\u20AC" "A");
  EXPECT_EQ(Utf8ToGbk("\u20AC"), "\x80");
}

TEST(PlatformEncoding, ShiftJisEngineTextsRoundTrip) {
  for (const char* text : {"スタックエラー", "パラメータエラー", "構文エラー",
                           "配列変数指定が間違っています。", "レイヤ番号が不正です",
                           "ＭＳ ゴシック"}) {
    std::string sjis = Utf8ToSjis(text);
    std::string expect;
    ASSERT_TRUE(IconvConvert("CP932", "UTF-8", text, &expect)) << text;
    EXPECT_EQ(sjis, expect) << text;
    EXPECT_EQ(sjis.find('?'), std::string::npos) << text;
    EXPECT_EQ(SjisToUtf8(sjis), text);
  }
  // Half-width katakana are single bytes.
  EXPECT_EQ(SjisToUtf8("\xB1"), "\uFF71");
}

TEST(PlatformEncoding, TruncatedPairsAndBadBytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\xB0", "a\uFFFD"},                         // lead byte at the end
      {std::string("\xB0\0x", 3), std::string("\uFFFD\0x", 5)},  // lead before the 0
      {"\xFF\x41", "\uFFFD"},                       // 0xFF takes its trail, as the interpreter does
      {"\xB0\xA1\xB0", "\u554A\uFFFD"},             // a whole pair, then a truncated one
  };
  for (const Case& c : cases) EXPECT_EQ(GbkToUtf8(c.in), c.out);
  EXPECT_EQ(SjisToUtf8("\x83"), "\uFFFD");
  EXPECT_EQ(SjisToUtf8("\x83\x0A"), "\uFFFD\n");  // a byte that cannot trail stays itself
}

TEST(PlatformEncoding, Utf8DecodeRejectsBadSequences) {
  struct Case {
    const char* in;
    uint32_t cp;
    size_t advance;
  } cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE5\x95\x8A", 0x554A, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC0\x80", 0xFFFD, 1},          // overlong
      {"\xE0\x80\x80", 0xFFFD, 1},      // overlong
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // past U+10FFFF
      {"\xE5\x95", 0xFFFD, 1},          // cut short
      {"\x80", 0xFFFD, 1},              // stray continuation byte
  };
  for (const Case& c : cases) {
    size_t i = 0;
    EXPECT_EQ(DecodeUtf8(c.in, &i), c.cp) << c.in;
    EXPECT_EQ(i, c.advance) << c.in;
  }
  std::string s;
  AppendUtf8(s, 0x1F600);
  AppendUtf8(s, 0xD800);  // not a character: the replacement
  EXPECT_EQ(s, "\xF0\x9F\x98\x80\uFFFD");
  // What GBK cannot hold becomes "?".
  EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80" "b"), "a?b");
  EXPECT_EQ(Utf8ToSjis("\u65E5\xF0\x9F\x98\x80"), "\x93\xFA?");  // 日 and an emoji
}

}  // namespace
