// The command-line parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/options.h"

// Feeds argument lists to ParseOptions and checks its three results: the returned outcome, the
// message text and the fields left in the global Options(). ParseArgs puts a program name in
// front, as in a real argv, so the lists below hold only what follows it. The fixture resets
// Options() after each test, which keeps one command line from showing through in the next.
static ParseOutcome ParseArgs(std::vector<const char*> args, std::string* msg) {
  args.insert(args.begin(), "kelv");
  return ParseOptions(int(args.size()), args.data(), msg);
}

class PlatformOptionsTest : public ::testing::Test {
 protected:
  void TearDown() override { Options() = RunOptions(); }
  std::string dir_ = ::testing::TempDir();
};

TEST_F(PlatformOptionsTest, EveryOptionSetsItsField) {
  std::string msg;
  // Values come both as a separate argument ("--input", "in.txt") and after an equals sign
  // ("--dump=d.json"); numbers may be decimal or 0x hexadecimal.
  ASSERT_EQ(ParseArgs({"--headless", "--input", "in.txt", "--dump=d.json", "--text-log", "t.log", "--screenshot-dir",
                 "shots", "--max-virtual-ms", "5000", "--clock-start", "4294967000", "--seed", "0x10",
                 "--save-dir", "saves", "--verbose", "--scale", "2", "--fullscreen", "--key-zat", "0x11",
                 "--key-dat", "255", "--audio-out", "a.wav", "--soundfont", "gm.sf2", "--no-lua",
                 "--fail-nth-read", "3", dir_.c_str()},
                &msg),
            ParseOutcome::Run)
      << msg;
  const RunOptions& o = Options();
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.input_file, "in.txt");
  EXPECT_EQ(o.dump_file, "d.json");
  EXPECT_EQ(o.text_log, "t.log");
  EXPECT_EQ(o.screenshot_dir, "shots");
  EXPECT_TRUE(o.screenshot_dir_given);
  EXPECT_EQ(o.max_virtual_ms, 5000);
  // This value is above the signed 32-bit maximum, so the field and the parser have to treat it as
  // unsigned.
  EXPECT_EQ(o.clock_start, 4294967000u);
  EXPECT_TRUE(o.seed_given);
  EXPECT_EQ(o.seed, 16u);
  EXPECT_EQ(o.save_dir, "saves");
  EXPECT_TRUE(o.verbose);
  EXPECT_EQ(o.scale, 2);
  EXPECT_TRUE(o.fullscreen);
  EXPECT_EQ(o.key_zat, 0x11);
  EXPECT_EQ(o.key_dat, 255);
  EXPECT_EQ(o.audio_out, "a.wav");
  EXPECT_EQ(o.soundfont, "gm.sf2");
  EXPECT_FALSE(o.lua_bridge);
  EXPECT_EQ(o.fail_nth_read, 3u);
  // The directory is stored in canonical form, so the expected path goes through the same
  // conversion.
  EXPECT_EQ(o.game_dir, std::filesystem::weakly_canonical(dir_).string());
}

TEST_F(PlatformOptionsTest, DefaultsWithoutOptions) {
  std::string msg;
  ASSERT_EQ(ParseArgs({dir_.c_str()}, &msg), ParseOutcome::Run);
  const RunOptions& o = Options();
  EXPECT_FALSE(o.headless);
  EXPECT_EQ(o.key_zat, 0x5A);
  EXPECT_EQ(o.key_dat, 0xA7);
  EXPECT_EQ(o.scale, 1);
  EXPECT_EQ(o.screenshot_dir, ".");
  // "." could also be passed by the user; only this flag tells a given directory from the default.
  EXPECT_FALSE(o.screenshot_dir_given);
  EXPECT_EQ(o.max_virtual_ms, -1);
  EXPECT_TRUE(std::filesystem::path(o.game_dir).is_absolute());
}

TEST_F(PlatformOptionsTest, BadCommandLinesSayWhatIsWrong) {
  // With add_dir a valid game directory is appended, so the tested mistake is the only one. It is
  // off where the directory is itself the subject, and for a bare "--input", which would take the
  // directory as its value.
  struct Case { std::vector<const char*> args; const char* says; bool add_dir = true; };
  std::string missing = dir_ + "/kelv-no-such-game-dir";
  // Numeric cases sit just outside the range: 256 and 0x100 for the keys, where 255 is accepted,
  // and 4294967296, which is 2^32, for the clock.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--scale", "0"}, "bad value '0' for --scale"},
      {{"--scale", "9"}, "bad value '9' for --scale"},
      {{"--key-zat", "256"}, "bad value '256' for --key-zat"},
      {{"--key-dat", "0x100"}, "bad value '0x100' for --key-dat"},
      {{"--key-dat", "-1"}, "bad value '-1' for --key-dat"},
      {{"--clock-start", "4294967296"}, "bad value '4294967296' for --clock-start"},
      {{"--max-virtual-ms", "12ms"}, "bad value '12ms'"},
      {{"--seed", "0x"}, "bad value '0x'"},
      {{"--dump="}, "option --dump needs a value"},
      {{"--headless=yes"}, "option --headless takes no value"},
      {{"--input"}, "option --input needs a value", false},
      {{missing.c_str()}, "does not exist", false},
      {{dir_.c_str(), dir_.c_str()}, "more than one game directory", false},
  };
  for (const Case& c : cases) {
    std::string msg;
    std::vector<const char*> args = c.args;
    if (c.add_dir) args.push_back(dir_.c_str());
    EXPECT_EQ(ParseArgs(args, &msg), ParseOutcome::Error) << c.says;
    EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
  }
}

TEST_F(PlatformOptionsTest, HelpVersionAndTheEndOfOptions) {
  std::string msg;
  // Help is returned before "--bogus" is judged, and without a game directory.
  EXPECT_EQ(ParseArgs({"--help", "--bogus"}, &msg), ParseOutcome::Help);
  EXPECT_NE(msg.find("--max-virtual-ms"), std::string::npos);
  EXPECT_EQ(ParseArgs({"--version"}, &msg), ParseOutcome::Version);
  // The adjacent literals are joined at compile time, so KELV_VERSION has to be a string literal.
  EXPECT_EQ(msg, "kelv " KELV_VERSION "\n");
  std::string odd = dir_ + "/--odd";
  // The directory must exist, since a missing one is an error of its own.
  std::filesystem::create_directories(odd);
  EXPECT_EQ(ParseArgs({"--", odd.c_str()}, &msg), ParseOutcome::Run) << msg;
  std::filesystem::remove(odd);
}
