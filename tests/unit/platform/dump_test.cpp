// The state dump: JSON writing, the section table, SHA-256.
#include <string>

#include "platform/dump.h"
#include "platform_test_support.h"

// Compares exact output text, so a change in spacing, key order or escaping fails here. The JSON
// tests drive a JsonWriter directly. The dump tests first set up state through the platform calls,
// then search the string BuildDump returns, which also carries what registered section callbacks
// wrote. The digest tests check the one-shot hash against fixed values, then use it as the
// reference for the init, update, final sequence.
TEST(PlatformJson, StringsAreEscapedAndAlwaysValidUtf8) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\xe4\xbd\xa0\xe5\xa5\xbd", "\"\xe4\xbd\xa0\xe5\xa5\xbd\""},          // UTF-8 stays as it is
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"\xc4\xe3", "\"\\ufffd\\ufffd\""},                                    // GBK bytes are not UTF-8
      {"\xe4\xbd", "\"\\ufffd\\ufffd\""},                                    // truncated sequence
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                                    // overlong
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},                         // surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},              // above U+10FFFF
  };
  for (const Case& c : cases) {
    JsonWriter w;
    w.String(c.in);
    EXPECT_EQ(w.Text(), c.out);
  }
}

TEST(PlatformJson, NestedValuesGetTheirCommas) {
  JsonWriter w;
  w.BeginObject();
  w.Key("a");
  w.BeginArray();
  w.Int(-1);
  w.Bool(true);
  w.Null();
  w.Double(0.5);
  // The division gives infinity, which JSON cannot express as a number, so null is expected.
  w.Double(1.0 / 0.0);
  w.BeginObject();
  w.EndObject();
  w.EndArray();
  w.Key("k\"");
  w.String("");
  w.EndObject();
  EXPECT_EQ(w.Text(), "{\"a\":[-1,true,null,0.5,null,{}],\"k\\\"\":\"\"}");
}

static void SectionOne(JsonWriter& w) { w.Int(1); }
static void SectionTwo(JsonWriter& w) { w.String("two"); }
static void SectionTwoAgain(JsonWriter& w) { w.String("again"); }

using PlatformDumpTest = PlatformHeadlessTest;

TEST_F(PlatformDumpTest, ExitVirtualTimeThenSectionsInRegistrationOrder) {
  SetExitMessage("字符错误", "line\n\"x\"");
  SleepMs(1234);
  // The names sort in the opposite order to their registration, so a table ordered by name would
  // fail the position check below.
  RegisterDumpSection("zz_test_one", SectionOne);
  RegisterDumpSection("aa_test_two", SectionTwo);
  RegisterDumpSection("zz_test_one", SectionOne);
  RegisterDumpSection("aa_test_two", SectionTwoAgain);   // replaces, keeps its place
  std::string d = BuildDump(1, "error");
  // rfind with position 0 matches only at the start, which pins exit and virtual_ms as the first
  // keys.
  EXPECT_EQ(d.rfind("{\"exit\":{\"reason\":\"error\",\"status\":1,\"caption\":\"字符错误\","
                    "\"message\":\"line\\n\\\"x\\\"\"},\"virtual_ms\":1234,", 0), 0u) << d;
  size_t one = d.find("\"zz_test_one\":1");
  size_t two = d.find("\"aa_test_two\":\"again\"");
  ASSERT_NE(one, std::string::npos);
  ASSERT_NE(two, std::string::npos);
  EXPECT_LT(one, two);
  // The opening quote keeps this from matching the tail of the key aa_test_two; only the replaced
  // callback's value would.
  EXPECT_EQ(d.find("\"two\""), std::string::npos);
  for (const char* key : {"\"screen\":{", "\"menu\":{", "\"host_requests\":[", "\"message_boxes\":[", "\"window\":{"})
    EXPECT_NE(d.find(key), std::string::npos) << key;
  EXPECT_EQ(d.back(), '\n');
}

TEST_F(PlatformDumpTest, MessageBoxesAndTheirAnswersAreRecorded) {
  // With an empty script the box finds no answer, so it ends in the exit signal and is recorded
  // with an empty one.
  SetScriptedInput({});
  EngineExitSignal s = ExitOf([] { ShowMessageBox("结束确认", "确定要退出吗？", MsgButtons::YesNo); });
  EXPECT_EQ(s.reason, ExitReason::InputExhausted);
  std::string d = BuildDump(0, "input-exhausted");
  EXPECT_NE(d.find("\"message_boxes\":[{\"caption\":\"结束确认\",\"text\":\"确定要退出吗？\",\"answer\":\"\"}]"),
            std::string::npos) << d;
}

TEST(PlatformSha256, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave no room for the padding byte and 8-byte length in one 64-byte block, so a
  // second is needed.
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(PlatformSha256, PiecewiseUpdatesGiveTheSameDigest) {
  std::string data;
  for (int i = 0; i < 1000; i++) data += char(i * 7 + 3);
  std::string whole = Sha256Hex(data);
  // The sizes sit on both sides of the 56-byte padding limit and the 64-byte block.
  for (size_t piece : {1, 3, 55, 56, 63, 64, 65, 200}) {
    Sha256 h;
    Sha256Init(&h);
    // The last piece may be short: with 65, fifteen pieces cover 975 bytes and 25 remain.
    for (size_t i = 0; i < data.size(); i += piece) Sha256Update(&h, data.data() + i, std::min(piece, data.size() - i));
    EXPECT_EQ(Sha256HexFinal(&h), whole) << piece;
  }
}
