// Files of the game and of the engine: GAME_DIR and the case-insensitive
// resolver over cached directory listings, whole-file reads with the
// failing-read test hook, atomic writes, the save directory and the private
// temporary directory of the run.
//
// Index
//   [SECTION] Names and folding
//   [SECTION] Directory listings
//   [SECTION] Game directory and the resolver
//   [SECTION] Reading and atomic writing
//   [SECTION] Save directory
//   [SECTION] Temporary directory
//   [SECTION] Test hooks

#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/encoding.h"
#include "platform/options.h"

//-----------------------------------------------------------------------------
// [SECTION] Names and folding
//-----------------------------------------------------------------------------

// ASCII case folding of every byte: right for UTF-8 names, whose multibyte
// sequences never contain ASCII bytes.
static std::string FoldAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// ASCII case folding of a GBK name: a trail byte may be a letter ("A" is a
// valid second byte) and is part of its character, so it is left alone.
static std::string FoldGbk(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    uint8_t b = uint8_t(out[i]);
    if (IsLeadByte(b)) ++i;
    else if (b >= 'A' && b <= 'Z') out[i] = char(b - 'A' + 'a');
  }
  return out;
}

// Splits a GBK name at "/" and "\" (never at a trail byte, which may be 0x5C)
// into its non-empty components.
static std::vector<std::string> SplitGbkName(std::string_view name) {
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 0; i < name.size(); ++i) {
    uint8_t b = uint8_t(name[i]);
    if (IsLeadByte(b) && i + 1 < name.size()) {
      cur += name[i];
      cur += name[++i];
    } else if (b == '/' || b == '\\') {
      if (!cur.empty()) parts.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += char(b);
    }
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

static std::string JoinPath(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

static bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A name a script gives may not carry a 0 byte (it would cut the host path).
static bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

//-----------------------------------------------------------------------------
// [SECTION] Directory listings
//-----------------------------------------------------------------------------

struct DirListing {
  bool                     readable = false;
  struct timespec          mtime = {};    // of the directory when it was read
  struct timespec          read_at = {};  // wall time of the read
  std::vector<std::string> names;    // sorted, so the first of several case variants wins
  std::unordered_set<std::string> exact;
  std::unordered_map<std::string, std::vector<uint32_t>> by_ascii_fold;  // index into names
  std::unordered_map<std::string, std::vector<uint32_t>> by_gbk_fold;
};

// The sound thread may look files up too.
static std::mutex g_dir_mutex;
static std::unordered_map<std::string, DirListing> g_dirs;

static struct timespec DirMtime(const std::string& dir, bool* ok) {
  struct stat st;
  *ok = stat(dir.c_str(), &st) == 0;
  return *ok ? st.st_mtim : timespec{};
}

static void ReadListing(const std::string& dir, DirListing* l) {
  *l = DirListing{};
  bool ok;
  l->mtime = DirMtime(dir, &ok);
  clock_gettime(CLOCK_REALTIME, &l->read_at);
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  l->readable = true;
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    l->names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(l->names.begin(), l->names.end());
  for (uint32_t i = 0; i < l->names.size(); ++i) {
    l->exact.insert(l->names[i]);
    l->by_ascii_fold[FoldAscii(l->names[i])].push_back(i);
    l->by_gbk_fold[FoldGbk(l->names[i])].push_back(i);
  }
}

// Caller holds g_dir_mutex.
static DirListing& Listing(const std::string& dir) {
  auto it = g_dirs.find(dir);
  if (it != g_dirs.end()) return it->second;
  DirListing& l = g_dirs[dir];
  ReadListing(dir, &l);
  return l;
}

static std::optional<std::string> MatchIn(const DirListing& l, const std::string& dir,
                                          const std::string& candidate, bool gbk_fold,
                                          bool want_dir) {
  auto fits = [&](const std::string& n) { return !want_dir || IsDirectory(JoinPath(dir, n)); };
  if (l.exact.count(candidate) && fits(candidate)) return candidate;
  const auto& map = gbk_fold ? l.by_gbk_fold : l.by_ascii_fold;
  auto it = map.find(gbk_fold ? FoldGbk(candidate) : FoldAscii(candidate));
  if (it == map.end()) return std::nullopt;
  for (uint32_t i : it->second)
    if (fits(l.names[i])) return l.names[i];
  return std::nullopt;
}

// True when a listing may miss entries: the directory changed after it was
// read, or had changed so shortly before the read that a later change could
// carry the same time stamp (file times move in clock ticks of a few ms).
// The window is short, so that the misses of a game packed in archives (every
// resource is looked for loose first) do not re-read the directory each time.
static bool ListingMayBeStale(const std::string& dir, const DirListing& l) {
  bool ok;
  struct timespec now = DirMtime(dir, &ok);
  if (ok != l.readable) return true;
  if (!ok) return false;
  if (now.tv_sec != l.mtime.tv_sec || now.tv_nsec != l.mtime.tv_nsec) return true;
  int64_t since_change_ns = (int64_t(l.read_at.tv_sec) - l.mtime.tv_sec) * 1000000000 +
                            (l.read_at.tv_nsec - l.mtime.tv_nsec);
  return since_change_ns < 50 * 1000000;
}

// Finds the entry of `dir` that a GBK component names: as UTF-8 first, then as
// the raw bytes. A miss re-reads the listing when the directory may have
// changed since it was cached (files made by other programs or by the engine).
static std::optional<std::string> FindEntry(const std::string& dir, const std::string& gbk,
                                            bool want_dir) {
  if (gbk.size() > 255) return std::nullopt;
  std::string utf8 = GbkToUtf8(gbk);
  std::lock_guard<std::mutex> lock(g_dir_mutex);
  for (int round = 0; round < 2; ++round) {
    DirListing& l = Listing(dir);
    if (auto m = MatchIn(l, dir, utf8, false, want_dir)) return m;
    if (utf8 != gbk)
      if (auto m = MatchIn(l, dir, gbk, true, want_dir)) return m;
    if (round == 1 || !ListingMayBeStale(dir, l)) break;
    ReadListing(dir, &l);
  }
  return std::nullopt;
}

void InvalidateDirCache() {
  std::lock_guard<std::mutex> lock(g_dir_mutex);
  g_dirs.clear();
}

static void InvalidateListingOf(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_dir_mutex);
  g_dirs.erase(dir);
}

//-----------------------------------------------------------------------------
// [SECTION] Game directory and the resolver
//-----------------------------------------------------------------------------

static std::string g_game_dir;

static std::string AbsoluteNormal(const std::string& dir) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(dir.empty() ? "." : dir, ec);
  if (ec) p = dir;
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void SetGameDir(const std::string& dir) {
  g_game_dir = AbsoluteNormal(dir);
  InvalidateDirCache();
}

const std::string& GameDir() {
  if (g_game_dir.empty()) g_game_dir = AbsoluteNormal(Options().game_dir);
  return g_game_dir;
}

// An absolute name ("/" first; a leading "\" is a drive-rooted Windows path,
// which means nothing here, so it is taken from GAME_DIR) is used as it stands:
// separators made "/", the UTF-8 form tried first, then the raw bytes.
static bool IsAbsoluteName(std::string_view name) { return !name.empty() && name[0] == '/'; }

static std::optional<std::string> ResolveAbsolute(std::string_view name) {
  std::string raw = "/";
  for (const std::string& part : SplitGbkName(name)) raw = JoinPath(raw, part);
  std::string utf8 = GbkToUtf8(raw);
  if (PathExists(utf8)) return utf8;
  if (utf8 != raw && PathExists(raw)) return raw;
  return std::nullopt;
}

// Walks the components from `base`: "." stays, ".." goes up as it stands,
// every other component must match an entry (a directory, except the last).
static std::optional<std::string> ResolveUnder(const std::string& base,
                                               const std::vector<std::string>& parts) {
  std::string path = base;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      path = JoinPath(path, "..");
      continue;
    }
    auto entry = FindEntry(path, part, i + 1 < parts.size());
    if (!entry) return std::nullopt;
    path = JoinPath(path, *entry);
  }
  return path;
}

std::optional<std::string> ResolveGamePath(std::string_view name) {
  if (name.empty() || HasNul(name)) return std::nullopt;
  if (IsAbsoluteName(name)) return ResolveAbsolute(name);
  std::vector<std::string> parts = SplitGbkName(name);
  if (parts.empty()) return std::nullopt;
  return ResolveUnder(GameDir(), parts);
}

bool GameFileExists(std::string_view name) { return ResolveGamePath(name).has_value(); }

// The path of a file to create under `base`: the directories must exist (found
// case-insensitively); the last component is the existing entry that matches,
// or the UTF-8 form of the name.
static std::optional<std::string> PathForWriteUnder(const std::string& base,
                                                    const std::vector<std::string>& parts) {
  if (parts.empty()) return std::nullopt;
  const std::string& last = parts.back();
  if (last == "." || last == "..") return std::nullopt;
  auto dir = ResolveUnder(base, std::vector<std::string>(parts.begin(), parts.end() - 1));
  if (!dir || !IsDirectory(*dir)) return std::nullopt;
  if (auto entry = FindEntry(*dir, last, false)) return JoinPath(*dir, *entry);
  return JoinPath(*dir, GbkToUtf8(last));
}

std::optional<std::string> GamePathForWrite(std::string_view name, bool confined) {
  if (name.empty() || HasNul(name)) return std::nullopt;
  std::vector<std::string> parts = SplitGbkName(name);
  if (confined) {
    if (IsAbsoluteName(name)) return std::nullopt;
    for (const std::string& p : parts)
      if (p == "..") return std::nullopt;
  }
  if (IsAbsoluteName(name)) {
    if (auto existing = ResolveAbsolute(name)) return existing;
    if (parts.empty()) return std::nullopt;
    std::string dir = "/";
    for (size_t i = 0; i + 1 < parts.size(); ++i) dir = JoinPath(dir, parts[i]);
    std::string udir = GbkToUtf8(dir);
    if (!IsDirectory(udir)) {
      if (!IsDirectory(dir)) return std::nullopt;
      udir = dir;
    }
    return JoinPath(udir, GbkToUtf8(parts.back()));
  }
  return PathForWriteUnder(GameDir(), parts);
}

//-----------------------------------------------------------------------------
// [SECTION] Reading and atomic writing
//-----------------------------------------------------------------------------

bool ReadFileBytes(const std::string& host_path, std::string* out) {
  out->clear();
  if (ShouldFailThisRead()) return false;
  int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  // The size is a hint only: the file may grow or shrink while it is read.
  out->reserve(size_t(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out->append(buf, size_t(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      close(fd);
      out->clear();
      return false;
    }
  }
  close(fd);
  return true;
}

static std::atomic<int64_t> g_write_fail_after{-1};

static bool WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  int64_t limit = g_write_fail_after.load();
  while (done < data.size()) {
    size_t chunk = std::min<size_t>(data.size() - done, 1 << 20);
    if (limit >= 0) {
      if (int64_t(done) >= limit) {
        errno = ENOSPC;
        return false;
      }
      chunk = std::min<size_t>(chunk, size_t(limit - int64_t(done)));
    }
    ssize_t n = write(fd, data.data() + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

static void SplitDirBase(const std::string& path, std::string* dir, std::string* base) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *base = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *base = path.substr(slash + 1);
  }
}

bool AtomicWriteFile(const std::string& host_path, std::string_view data) {
  if (host_path.empty() || HasNul(host_path)) return false;
  // Writing through a symbolic link replaces its target, not the link.
  std::string target = host_path;
  struct stat lst;
  if (lstat(host_path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = realpath(host_path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  std::string dir, base;
  SplitDirBase(target, &dir, &base);
  if (base.empty()) return false;

  static std::atomic<uint32_t> counter{0};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = JoinPath(dir, "." + base + ".tmp-" + std::to_string(getpid()) + "-" +
                            std::to_string(counter++));
    // Mode 0666 less the umask, as a plain create would give.
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  struct stat old;
  bool ok = true;
  if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ok = fchmod(fd, old.st_mode & 07777) == 0;
  ok = ok && WriteAll(fd, data) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    int saved = errno;
    unlink(tmp.c_str());
    errno = saved;
    return false;
  }
  // The rename itself must reach the disk too.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  InvalidateListingOf(dir);
  return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Save directory
//-----------------------------------------------------------------------------

static std::string g_save_dir;
static std::string g_save_dir_for_game;    // GameDir() the choice was made for
static std::string g_save_dir_for_option;  // Options().save_dir it was made for
static bool        g_save_dir_chosen = false;

static uint64_t Fnv1a64(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (char c : s) {
    h ^= uint8_t(c);
    h *= 1099511628211ull;
  }
  return h;
}

static std::string DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;  // relative values are to be ignored
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share";
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir)
    return std::string(res->pw_dir) + "/.local/share";
  return "/tmp";
}

// mkdir -p; the new directories get `mode` (less the umask).
static bool MakeDirs(const std::string& path, mode_t mode) {
  if (IsDirectory(path)) return true;
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      cur = path.substr(0, i);
      if (mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
  }
  return IsDirectory(path);
}

static bool DirWritable(const std::string& dir) {
  return faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

static std::string ChooseSaveDir() {
  const std::string& opt = Options().save_dir;
  if (!opt.empty()) {
    std::string dir = AbsoluteNormal(opt);
    if (!MakeDirs(dir, 0777))
      std::fprintf(stderr, "kelv: cannot create the save directory %s: %s\n", dir.c_str(),
                   std::strerror(errno));
    return dir;
  }
  const std::string& game = GameDir();
  if (IsDirectory(game) && DirWritable(game)) return game;
  std::string name = std::filesystem::path(game).filename().string();
  if (name.empty()) name = "game";
  char hash[16];
  std::snprintf(hash, sizeof hash, "%08x", unsigned(Fnv1a64(game) & 0xFFFFFFFFu));
  std::string dir = DataHome() + "/kelv/" + name + "-" + hash;
  if (!MakeDirs(dir, 0700))
    std::fprintf(stderr, "kelv: cannot create the save directory %s: %s\n", dir.c_str(),
                 std::strerror(errno));
  return dir;
}

const std::string& SaveDir() {
  if (!g_save_dir_chosen || g_save_dir_for_game != GameDir() ||
      g_save_dir_for_option != Options().save_dir) {
    g_save_dir_for_game = GameDir();
    g_save_dir_for_option = Options().save_dir;
    g_save_dir = ChooseSaveDir();
    g_save_dir_chosen = true;
  }
  return g_save_dir;
}

std::string SavePath(std::string_view file_name) {
  const std::string& dir = SaveDir();
  std::vector<std::string> parts = SplitGbkName(file_name);
  if (parts.empty() || HasNul(file_name)) return "";
  if (auto p = PathForWriteUnder(dir, parts)) return *p;
  // A directory on the way does not exist yet: the plain name, for the caller
  // to create.
  std::string path = dir;
  for (const std::string& part : parts) path = JoinPath(path, GbkToUtf8(part));
  return path;
}

//-----------------------------------------------------------------------------
// [SECTION] Temporary directory
//-----------------------------------------------------------------------------

static std::string g_temp_dir;
static pid_t       g_temp_owner = 0;   // a forked child must not remove its parent's
static std::mutex  g_temp_mutex;

// The directory is removed at exit, and also when a run is ended by SIGINT,
// SIGTERM or SIGHUP (Ctrl+C, a test harness, a closed terminal). The handler
// uses system calls only: it empties the flat directory, removes it and ends
// the process by the same signal.
static char g_temp_dir_for_signal[4096];
static volatile sig_atomic_t g_temp_pid_for_signal = 0;
static const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

static bool IsDotEntry(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

static void RemoveTempDirOnSignal(int sig) {
  int saved = errno;
  if (g_temp_pid_for_signal != 0 && g_temp_pid_for_signal == getpid() && g_temp_dir_for_signal[0]) {
    int dfd = open(g_temp_dir_for_signal, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      alignas(8) char buf[4096];
      for (int pass = 0; pass < 64; ++pass) {   // entries may shift while they go
        bool removed = false;
        lseek(dfd, 0, SEEK_SET);
        for (;;) {
          long n = syscall(SYS_getdents64, dfd, buf, sizeof buf);
          if (n <= 0) break;
          for (long off = 0; off < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
            unsigned short reclen;
            std::memcpy(&reclen, buf + off + 16, sizeof reclen);
            const char* name = buf + off + 19;
            if (!IsDotEntry(name) && unlinkat(dfd, name, 0) == 0) removed = true;
            off += reclen;
          }
        }
        if (!removed) break;
      }
      close(dfd);
      rmdir(g_temp_dir_for_signal);
    }
  }
  errno = saved;
  signal(sig, SIG_DFL);
  raise(sig);
}

// Only signals left at their default action: one the user ignores (nohup)
// stays ignored, and a handler someone else set stays theirs.
static void InstallTempDirSignalCleanup() {
  for (int sig : kCleanupSignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
    struct sigaction sa = {};
    sa.sa_handler = RemoveTempDirOnSignal;
    sigemptyset(&sa.sa_mask);
    for (int other : kCleanupSignals) sigaddset(&sa.sa_mask, other);
    sigaction(sig, &sa, nullptr);
  }
}

const std::string& TempDir() {
  std::lock_guard<std::mutex> lock(g_temp_mutex);
  if (!g_temp_dir.empty() && g_temp_owner == getpid()) return g_temp_dir;
  const char* env = std::getenv("TMPDIR");
  std::string base = env && env[0] == '/' && IsDirectory(env) ? env : "/tmp";
  std::string tmpl = JoinPath(base, "kelv-XXXXXX");
  if (!mkdtemp(tmpl.data())) {  // mkdtemp makes it 0700
    std::fprintf(stderr, "kelv: cannot create a temporary directory in %s: %s\n", base.c_str(),
                 std::strerror(errno));
    g_temp_dir.clear();
    return g_temp_dir;
  }
  static bool exit_hook = false;
  if (!exit_hook) {
    std::atexit(RemoveTempDir);
    exit_hook = true;
  }
  g_temp_dir = tmpl;
  g_temp_owner = getpid();
  g_temp_pid_for_signal = 0;
  if (tmpl.size() < sizeof g_temp_dir_for_signal) {
    std::memcpy(g_temp_dir_for_signal, tmpl.c_str(), tmpl.size() + 1);
    g_temp_pid_for_signal = g_temp_owner;
    InstallTempDirSignalCleanup();
  }
  return g_temp_dir;
}

std::string MakeTempFile(std::string_view extension) {
  const std::string& dir = TempDir();
  if (dir.empty()) return "";
  // Only the characters of a plain extension survive: the name stays inside.
  std::string ext;
  for (char c : extension)
    if (c != '/' && c != '\\' && c != '\0' && ext.size() < 32) ext += c;
  if (!ext.empty() && ext[0] != '.') ext.insert(ext.begin(), '.');
  std::string tmpl = JoinPath(dir, "t-XXXXXX") + ext;
  int fd = mkostemps(tmpl.data(), int(ext.size()), O_CLOEXEC);
  if (fd < 0) return "";
  close(fd);
  return tmpl;
}

void RemoveTempDir() {
  std::lock_guard<std::mutex> lock(g_temp_mutex);
  if (g_temp_dir.empty() || g_temp_owner != getpid()) return;
  g_temp_pid_for_signal = 0;
  std::error_code ec;
  std::filesystem::remove_all(g_temp_dir, ec);
  g_temp_dir.clear();
  g_temp_owner = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Test hooks
//-----------------------------------------------------------------------------

static std::atomic<uint64_t> g_fail_nth_read{0};
static std::atomic<uint64_t> g_reads_seen{0};

void SetFailNthRead(uint64_t n) {
  g_fail_nth_read = n;
  g_reads_seen = 0;
}

bool ShouldFailThisRead() {
  uint64_t n = g_fail_nth_read.load();
  if (n == 0) return false;
  return ++g_reads_seen == n;
}

void SetAtomicWriteFailAfter(int64_t bytes) { g_write_fail_after = bytes; }
