// The host system: the single-instance lock, command-line splitting, starting
// programs with an argument vector, watching them, and opening documents with
// the desktop's opener (recorded instead in headless runs).
//
// Index
//   [SECTION] Single instance
//   [SECTION] Command lines
//   [SECTION] Child processes
//   [SECTION] Desktop opener

#include "platform/host.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/options.h"

extern char** environ;

//-----------------------------------------------------------------------------
// [SECTION] Single instance
//-----------------------------------------------------------------------------

static int g_lock_fd = -1;

static uint64_t HashPath(std::string_view s) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (char c : s) {
    h ^= uint8_t(c);
    h *= 1099511628211ull;
  }
  return h;
}

static std::string LockDir() {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (run && run[0] == '/' && stat(run, &st) == 0 && S_ISDIR(st.st_mode)) return run;
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && tmp[0] == '/' && stat(tmp, &st) == 0 && S_ISDIR(st.st_mode)) return tmp;
  return "/tmp";
}

// The same game reached through another spelling of its path is the same game.
static std::string CanonicalDir(const std::string& dir) {
  if (char* real = realpath(dir.c_str(), nullptr)) {
    std::string s = real;
    std::free(real);
    return s;
  }
  std::error_code ec;
  return std::filesystem::absolute(dir, ec).lexically_normal().string();
}

bool AcquireInstanceLock(const std::string& game_dir) {
  ReleaseInstanceLock();
  char name[80];
  std::snprintf(name, sizeof name, "/kelv-%u-%016llx.lock", unsigned(geteuid()),
                static_cast<unsigned long long>(HashPath(CanonicalDir(game_dir))));
  std::string path = LockDir() + name;
  // O_CLOEXEC: a program started by the game must not keep the lock alive.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;  // no place for a lock: run unguarded rather than not at all
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    // Someone else's file under our name in a shared directory: it proves
    // nothing about another instance of ours, and must not lock us out.
    close(fd);
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    return err != EWOULDBLOCK;
  }
  g_lock_fd = fd;
  return true;
}

void ReleaseInstanceLock() {
  // The file stays: removing it would let a third instance lock a new file
  // while a second still holds the old one.
  if (g_lock_fd >= 0) close(g_lock_fd);
  g_lock_fd = -1;
}

//-----------------------------------------------------------------------------
// [SECTION] Command lines
//-----------------------------------------------------------------------------

static bool Blank(char c) { return c == ' ' || c == '\t'; }

// Appends the character at line[*i] (a GBK pair whole) and advances.
static void TakeChar(const std::string& line, size_t* i, std::string* arg) {
  *arg += line[*i];
  if (IsLeadByte(uint8_t(line[*i])) && *i + 1 < line.size()) *arg += line[++*i];
  ++*i;
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  size_t i = 0, n = line.size();
  while (i < n && Blank(line[i])) ++i;
  if (i >= n) return args;

  // The program name: quotes group and vanish, backslashes are path separators.
  std::string arg;
  bool quoted = false;
  while (i < n && (quoted || !Blank(line[i]))) {
    if (line[i] == '"') quoted = !quoted, ++i;
    else TakeChar(line, &i, &arg);
  }
  args.push_back(std::move(arg));

  for (;;) {
    while (i < n && Blank(line[i])) ++i;
    if (i >= n) break;
    arg.clear();
    quoted = false;
    while (i < n && (quoted || !Blank(line[i]))) {
      if (line[i] == '\\') {
        size_t run = 0;
        while (i < n && line[i] == '\\') ++run, ++i;
        if (i < n && line[i] == '"') {
          arg.append(run / 2, '\\');
          if (run % 2) arg += '"', ++i;  // an escaped quote
        } else {
          arg.append(run, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') arg += '"', i += 2;
        else quoted = !quoted, ++i;
      } else {
        TakeChar(line, &i, &arg);
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

//-----------------------------------------------------------------------------
// [SECTION] Child processes
//-----------------------------------------------------------------------------

// Exit statuses of children already reaped (by the sweep below, so that
// programs nobody waits for do not stay as zombies).
static std::mutex g_child_mutex;
static std::unordered_map<int, int> g_child_status;
static std::unordered_set<int> g_children;  // spawned, not yet reaped

static int StatusOf(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// Caller holds g_child_mutex.
static void ReapFinishedChildren() {
  for (auto it = g_children.begin(); it != g_children.end();) {
    int st;
    pid_t r = waitpid(*it, &st, WNOHANG);
    if (r == *it) g_child_status[*it] = StatusOf(st);
    if (r == *it || (r < 0 && errno == ECHILD)) it = g_children.erase(it);
    else ++it;
  }
}

int SpawnProcess(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Relative names on the command line mean files of the game.
  const std::string& dir = GameDir();
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // The child starts with the signal state of a fresh program, whatever the
  // engine (or SDL) blocked or ignored.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::lock_guard<std::mutex> lock(g_child_mutex);
  ReapFinishedChildren();
  pid_t pid = -1;
  int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return -1;
  g_children.insert(pid);
  return pid;
}

bool ChildRunning(int pid, int* exit_status) {
  std::lock_guard<std::mutex> lock(g_child_mutex);
  auto done = g_child_status.find(pid);
  if (done != g_child_status.end()) {
    if (exit_status) *exit_status = done->second;
    return false;
  }
  int st = 0;
  pid_t r;
  do r = waitpid(pid, &st, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == 0) return true;
  int status = r == pid ? StatusOf(st) : -1;
  if (r == pid) g_child_status[pid] = status;
  g_children.erase(pid);
  if (exit_status) *exit_status = status;
  return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Desktop opener
//-----------------------------------------------------------------------------

std::vector<std::string>& HostRequests() {
  static std::vector<std::string> requests;
  return requests;
}

void OpenWithDesktop(const std::string& what) {
  if (Options().headless) {
    HostRequests().push_back("shell " + what);
    return;
  }
  // A name beginning with "-" is a file, never an option of the opener.
  std::string target = !what.empty() && what[0] == '-' ? "./" + what : what;
  if (SpawnProcess({"xdg-open", target}) < 0 && Options().verbose)
    std::fprintf(stderr, "kelv: cannot start xdg-open for %s\n", what.c_str());
}
