// The game-file resolver, writes confined to the game, whole-file reads with
// the failing-read hook, atomic writes, the save directory and the temporary
// directory.

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/options.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

std::string ReadText(const std::string& path) {
  std::string s;
  EXPECT_TRUE(ReadFileBytes(path, &s)) << path;
  return s;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh game directory for each test, removed afterwards.
class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelv-files-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    game_ = root_ + "/game";
    old_game_ = GameDir();
    fs::create_directory(game_);
    SetGameDir(game_);
    Options().save_dir.clear();
  }
  void TearDown() override {
    SetFailNthRead(0);
    SetAtomicWriteFailAfter(-1);
    Options().save_dir.clear();
    std::error_code ec;
    fs::permissions(game_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
    SetGameDir(old_game_);
  }
  std::string root_, game_, old_game_;
};

TEST_F(PlatformFiles, ResolverFoldsCaseAndSeparators) {
  fs::create_directories(game_ + "/a/sub");
  WriteText(game_ + "/a/b.bmp", "x");
  WriteText(game_ + "/a/sub/Voice01.WAV", "x");
  struct Case {
    const char* name;
    const char* expect;  // relative to the game, nullptr = not found
  } cases[] = {
      {"A\\B.BMP", "a/b.bmp"},
      {"a/b.bmp", "a/b.bmp"},
      {"a\\\\b.bmp", "a/b.bmp"},          // doubled separator
      {".\\a\\B.bmp", "a/b.bmp"},
      {"a\\SUB\\voice01.wav", "a/sub/Voice01.WAV"},
      {"a\\sub\\..\\b.bmp", "a/sub/../b.bmp"},
      {"a\\c.bmp", nullptr},               // missing file
      {"x\\b.bmp", nullptr},               // missing directory
      {"a\\b.bmp\\c", nullptr},            // a file is no directory
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto got = ResolveGamePath(c.name);
    if (!c.expect) {
      EXPECT_FALSE(got.has_value()) << c.name << " -> " << got.value_or("");
    } else {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(*got, game_ + "/" + c.expect) << c.name;
    }
  }
  EXPECT_FALSE(ResolveGamePath(std::string("a\\b.bmp\0x", 10)).has_value());
  // An absolute name is taken as it stands.
  EXPECT_EQ(ResolveGamePath(game_ + "/a/b.bmp").value_or(""), game_ + "/a/b.bmp");
  EXPECT_FALSE(ResolveGamePath(game_ + "/A/B.BMP").has_value());
}

TEST_F(PlatformFiles, ResolverFindsGbkNamesAsUtf8AndAsRawBytes) {
  // "图片\背景.bmp" stored with a UTF-8 name, "音乐.ogg" with its GBK bytes.
  fs::create_directory(game_ + "/\u56FE\u7247");
  WriteText(game_ + "/\u56FE\u7247/\u80CC\u666F.bmp", "x");
  std::string raw_music = Utf8ToGbk("\u97F3\u4E50") + ".ogg";
  WriteText(game_ + "/" + raw_music, "x");

  EXPECT_EQ(ResolveGamePath(Utf8ToGbk("\u56FE\u7247\\\u80CC\u666F.BMP")).value_or(""),
            game_ + "/\u56FE\u7247/\u80CC\u666F.bmp");
  EXPECT_EQ(ResolveGamePath(Utf8ToGbk("\u97F3\u4E50.OGG")).value_or(""), game_ + "/" + raw_music);

  // A trail byte 0x5C is part of its character, not a separator.
  uint32_t cp = GbkCharToUnicode(0x81, 0x5C);
  ASSERT_NE(cp, 0xFFFDu);
  std::string name;
  AppendUtf8(name, cp);
  WriteText(game_ + "/" + name + ".txt", "x");
  EXPECT_EQ(ResolveGamePath("\x81\x5C.txt").value_or(""), game_ + "/" + name + ".txt");

  // Raw names fold only real letters: trail bytes 0x41 and 0x61 are two
  // different characters, not two cases of one.
  WriteText(game_ + "/\x81\x41.dat", "x");
  EXPECT_EQ(ResolveGamePath("\x81\x41.DAT").value_or(""), game_ + "/\x81\x41.dat");
  EXPECT_FALSE(ResolveGamePath("\x81\x61.dat").has_value());
}

TEST_F(PlatformFiles, CacheSeesFilesCreatedAfterInvalidation) {
  fs::create_directory(game_ + "/a");
  WriteText(game_ + "/a/old.txt", "x");
  ASSERT_TRUE(GameFileExists("A\\OLD.TXT"));   // the listing of a/ is cached now
  EXPECT_FALSE(GameFileExists("a\\New.txt"));
  WriteText(game_ + "/a/new.txt", "x");
  InvalidateDirCache();
  EXPECT_EQ(ResolveGamePath("a\\New.txt").value_or(""), game_ + "/a/new.txt");
  // A file another program makes changes the directory: a miss looks again.
  WriteText(game_ + "/a/later.txt", "x");
  EXPECT_TRUE(GameFileExists("a\\LATER.txt"));
  // Removed files are forgotten after invalidation too.
  fs::remove(game_ + "/a/old.txt");
  InvalidateDirCache();
  EXPECT_FALSE(GameFileExists("a\\old.txt"));
}

TEST_F(PlatformFiles, WritePathsStayInsideTheGameWhenConfined) {
  fs::create_directory(game_ + "/Save");
  WriteText(game_ + "/Save/SLOT1.DAT", "x");
  struct Case {
    const char* name;
    bool confined;
    const char* expect;  // relative to the game; nullptr = refused
  } cases[] = {
      {"save\\slot1.dat", true, "Save/SLOT1.DAT"},  // the existing file
      {"save\\slot2.dat", true, "Save/slot2.dat"},  // a new one
      {"nodir\\x.dat", true, nullptr},               // directories are not made
      {"..\\x.dat", true, nullptr},
      {"save\\..\\..\\x.dat", true, nullptr},
      {"/etc/x.dat", true, nullptr},
      {"save\\..", true, nullptr},
      {"save\\..\\y.dat", false, "Save/../y.dat"},
  };
  for (const Case& c : cases) {
    auto got = GamePathForWrite(c.name, c.confined);
    if (!c.expect) {
      EXPECT_FALSE(got.has_value()) << c.name << " -> " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or(""), game_ + "/" + c.expect) << c.name;
    }
  }
  EXPECT_EQ(GamePathForWrite(root_ + "/free.dat", false).value_or(""), root_ + "/free.dat");
  // A GBK name is created as UTF-8.
  EXPECT_EQ(GamePathForWrite(Utf8ToGbk("\u5B58\u6863.dat"), true).value_or(""),
            game_ + "/\u5B58\u6863.dat");
}

TEST_F(PlatformFiles, NthReadFails) {
  WriteText(game_ + "/f.bin", std::string("a\0b", 3));
  std::string s;
  SetFailNthRead(2);
  EXPECT_TRUE(ReadFileBytes(game_ + "/f.bin", &s));
  EXPECT_EQ(s, std::string("a\0b", 3));
  EXPECT_FALSE(ReadFileBytes(game_ + "/f.bin", &s));
  EXPECT_TRUE(ReadFileBytes(game_ + "/f.bin", &s));
  SetFailNthRead(0);
  EXPECT_FALSE(ReadFileBytes(game_ + "/missing", &s));
  EXPECT_FALSE(ReadFileBytes(game_, &s));  // a directory
}

TEST_F(PlatformFiles, AtomicWriteReplacesOrLeavesTheOldFileWhole) {
  const std::string path = game_ + "/gloval.sav";
  ASSERT_TRUE(AtomicWriteFile(path, "old contents"));
  chmod(path.c_str(), 0640);

  // The disk fills up halfway through a large write.
  std::string big(4 << 20, 'n');
  SetAtomicWriteFailAfter(1 << 20);
  EXPECT_FALSE(AtomicWriteFile(path, big));
  SetAtomicWriteFailAfter(-1);
  EXPECT_EQ(ReadText(path), "old contents");
  EXPECT_EQ(Entries(game_), std::vector<std::string>{"gloval.sav"});

  ASSERT_TRUE(AtomicWriteFile(path, big));
  EXPECT_EQ(ReadText(path), big);
  EXPECT_EQ(Entries(game_), std::vector<std::string>{"gloval.sav"});
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old file's mode is kept

  // Into a directory that does not exist: a failure, nothing made.
  EXPECT_FALSE(AtomicWriteFile(game_ + "/nodir/x", "x"));
}

TEST_F(PlatformFiles, AtomicWriteKilledMidwayNeverLeavesAPartFile) {
  const std::string path = game_ + "/envdata";
  ASSERT_TRUE(AtomicWriteFile(path, "old"));
  const std::string a(8 << 20, 'a'), b(8 << 20, 'b');
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Rewrites the file over and over until it is killed, at some point in
    // the middle of a write.
    close(ready[0]);
    char c = 'w';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    for (int i = 0;; ++i) AtomicWriteFile(path, i % 2 ? b : a);
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  usleep(30000);
  kill(pid, SIGKILL);
  int st;
  waitpid(pid, &st, 0);
  std::string now = ReadText(path);
  EXPECT_TRUE(now == "old" || now == a || now == b) << "a part file of " << now.size() << " bytes";
}

TEST_F(PlatformFiles, SaveDirectoryChoice) {
  // A writable game directory holds its own saves.
  EXPECT_EQ(SaveDir(), game_);
  WriteText(game_ + "/GLOVAL.SAV", "x");
  EXPECT_EQ(SavePath("gloval.sav"), game_ + "/GLOVAL.SAV");  // the existing file
  EXPECT_EQ(SavePath("kidoku.dat"), game_ + "/kidoku.dat");
  EXPECT_EQ(SavePath(std::string("x\0y", 3)), "");

  // --save-dir wins, and is created.
  Options().save_dir = root_ + "/chosen/saves";
  EXPECT_EQ(SaveDir(), root_ + "/chosen/saves");
  EXPECT_TRUE(fs::is_directory(root_ + "/chosen/saves"));
  EXPECT_EQ(SavePath("save1.dat"), root_ + "/chosen/saves/save1.dat");
  Options().save_dir.clear();
}

// Runs SaveDir() for a read-only game directory in a child that cannot write
// it (as root, a child that drops to an unprivileged user: root writes
// anywhere); returns what the child chose.
std::string SaveDirOfReadOnlyGame(const std::string& game, const std::string& data_home) {
  int out[2];
  if (pipe(out) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    SetGameDir(game);
    std::string dir = SaveDir();
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) dir = "missing:" + dir;
    else if ((st.st_mode & 0777) != 0700) dir = "mode:" + dir;
    if (write(out[1], dir.data(), dir.size()) != ssize_t(dir.size())) _exit(4);
    _exit(0);
  }
  close(out[1]);
  std::string got;
  char buf[512];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
  close(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  return got;
}

TEST_F(PlatformFiles, ReadOnlyGameSavesUnderXdgDataHome) {
  const std::string data_home = root_ + "/data";
  fs::create_directory(data_home);
  fs::create_directories(root_ + "/other/game");
  chmod(root_.c_str(), 0755);
  chmod(data_home.c_str(), 0777);
  chmod(game_.c_str(), 0555);
  chmod((root_ + "/other").c_str(), 0755);
  chmod((root_ + "/other/game").c_str(), 0555);

  std::string a = SaveDirOfReadOnlyGame(game_, data_home);
  std::regex form(std::regex_replace(data_home, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                  "/kelv/game-[0-9a-f]{8}");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  // Another game of the same name gets another directory; the same game the
  // same one again.
  std::string b = SaveDirOfReadOnlyGame(root_ + "/other/game", data_home);
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_NE(a, b);
  EXPECT_EQ(SaveDirOfReadOnlyGame(game_, data_home), a);
}

TEST_F(PlatformFiles, TemporaryDirectoryIsPrivateAndRemoved) {
  RemoveTempDir();
  const std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string a = MakeTempFile(".wav"), b = MakeTempFile(".wav"), c = MakeTempFile("jpg");
  EXPECT_NE(a, b);
  for (const std::string& f : {a, b}) {
    EXPECT_EQ(f.rfind(dir + "/", 0), 0u) << f;
    EXPECT_EQ(f.substr(f.size() - 4), ".wav");
    EXPECT_TRUE(fs::is_regular_file(f)) << f;
  }
  EXPECT_EQ(c.substr(c.size() - 4), ".jpg");
  // An extension cannot lead the name out of the directory.
  std::string d = MakeTempFile("/../../x.bmp");
  EXPECT_EQ(fs::path(d).parent_path().string(), dir);

  RemoveTempDir();
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(fs::exists(a));
  std::string again = TempDir();
  EXPECT_NE(again, dir);
  EXPECT_TRUE(fs::is_directory(again));
  RemoveTempDir();
}

// A run ended by SIGTERM or SIGINT still removes its temporary directory, and
// still ends by that signal.
TEST_F(PlatformFiles, TemporaryDirectoryIsRemovedWhenASignalEndsTheRun) {
  for (int sig : {SIGTERM, SIGINT}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      std::string dir = TempDir();
      bool made = !dir.empty() && !MakeTempFile(".wav").empty() && !MakeTempFile(".avi").empty();
      std::string line = made ? dir + "\n" : "\n";
      if (write(fds[1], line.data(), line.size()) < 0) _exit(3);
      for (;;) pause();
    }
    close(fds[1]);
    std::string dir;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') dir += c;
    close(fds[0]);
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    kill(child, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(fs::exists(dir)) << dir;
  }
}

}  // namespace
