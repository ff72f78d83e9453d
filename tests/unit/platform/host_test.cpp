// Command-line splitting, child processes, the single-instance lock and the
// desktop opener of headless runs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/host.h"
#include "platform/options.h"

namespace {

namespace fs = std::filesystem;

using Args = std::vector<std::string>;

TEST(PlatformHost, SplitCommandLine) {
  struct Case {
    std::string line;
    Args args;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"notepad.exe readme.txt", {"notepad.exe", "readme.txt"}},
      {"  a   b\tc  ", {"a", "b", "c"}},
      {"\"C:\\Program Files\\x.exe\" -f", {"C:\\Program Files\\x.exe", "-f"}},
      {"p \"two words\" x", {"p", "two words", "x"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \"\"", {"p", ""}},                       // an empty argument
      {"p \"a\"\"b\"", {"p", "a\"b"}},             // "" inside quotes is a quote
      {"p a\\\"b", {"p", "a\"b"}},                 // \" is a quote
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},         // \\" is a backslash, then quotes
      {"p a\\\\b \\x\\", {"p", "a\\\\b", "\\x\\"}}, // other backslashes stay
      {"p \"unclosed arg", {"p", "unclosed arg"}},
      {"dir\\p\\\" x", {"dir\\p\\ x"}},             // no escapes in the program name
      // GBK: a trail byte 0x5C before a quote is no backslash.
      {"p \"\x81\x5C\" y", {"p", "\x81\x5C", "y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

int WaitChild(int pid) {
  int status = -2;
  for (int i = 0; i < 5000 && ChildRunning(pid, &status); ++i) usleep(1000);
  return status;
}

class PlatformHostDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelv-host-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ + "/game");
    fs::create_directories(root_ + "/run");
    old_game_ = GameDir();
    SetGameDir(root_ + "/game");
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run) old_runtime_ = run, had_runtime_ = true;
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
  }
  void TearDown() override {
    ReleaseInstanceLock();
    Options().headless = false;
    HostRequests().clear();
    if (had_runtime_) setenv("XDG_RUNTIME_DIR", old_runtime_.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    fs::remove_all(root_, ec);
    SetGameDir(old_game_);
  }
  std::string root_, old_game_, old_runtime_;
  bool had_runtime_ = false;
};

TEST_F(PlatformHostDirs, SpawnedChildrenReportTheirExitStatus) {
  int t = SpawnProcess({"true"});
  int f = SpawnProcess({"false"});
  ASSERT_GT(t, 0);
  ASSERT_GT(f, 0);
  EXPECT_EQ(WaitChild(t), 0);
  EXPECT_EQ(WaitChild(f), 1);
  // Asking again after the end gives the same answer.
  int again = -2;
  EXPECT_FALSE(ChildRunning(f, &again));
  EXPECT_EQ(again, 1);

  EXPECT_EQ(SpawnProcess({"kelv-no-such-program"}), -1);
  EXPECT_EQ(SpawnProcess({}), -1);

  // Arguments reach the program untouched (no shell), and it runs in the game.
  int touch = SpawnProcess({"touch", "a b;$(x)"});
  ASSERT_GT(touch, 0);
  EXPECT_EQ(WaitChild(touch), 0);
  EXPECT_TRUE(fs::exists(root_ + "/game/a b;$(x)"));

  // A child ended by a signal.
  int sleeper = SpawnProcess({"sleep", "10"});
  ASSERT_GT(sleeper, 0);
  int st = -2;
  EXPECT_TRUE(ChildRunning(sleeper, &st));
  kill(sleeper, SIGKILL);
  EXPECT_EQ(WaitChild(sleeper), 128 + SIGKILL);
}

// Tries the lock from a forked child; returns what AcquireInstanceLock said.
bool AcquireInChild(const std::string& game) {
  pid_t pid = fork();
  if (pid == 0) _exit(AcquireInstanceLock(game) ? 10 : 20);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st));
  return WEXITSTATUS(st) == 10;
}

TEST_F(PlatformHostDirs, InstanceLockRefusesASecondHolder) {
  const std::string game = root_ + "/game";
  ASSERT_TRUE(AcquireInstanceLock(game));
  EXPECT_FALSE(AcquireInChild(game));
  EXPECT_FALSE(AcquireInChild(game + "/."));       // another spelling, the same game
  fs::create_directory(root_ + "/game2");
  EXPECT_TRUE(AcquireInChild(root_ + "/game2"));   // another game
  ReleaseInstanceLock();
  EXPECT_TRUE(AcquireInChild(game));

  // The lock file is private to the user.
  int files = 0;
  for (const auto& e : fs::directory_iterator(root_ + "/run")) {
    struct stat st;
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
    ++files;
  }
  EXPECT_EQ(files, 2);
}

TEST_F(PlatformHostDirs, HeadlessRunsRecordDesktopOpens) {
  Options().headless = true;
  OpenWithDesktop("readme.txt");
  OpenWithDesktop("https://example.org/");
  EXPECT_EQ(HostRequests(), (Args{"shell readme.txt", "shell https://example.org/"}));
}

}  // namespace
