// The script loader: source selection (plain slot files, kvscene.zat,
// kvscene.dat with NN.np), text-mode reading and joining, the generated start
// script, the first-line directive and the storage creation.
//
// Index
//   [SECTION] State
//   [SECTION] Reading files
//   [SECTION] Sources
//   [SECTION] First-line directive
//   [SECTION] LoadScript
#include "script/loader.h"

#include <fcntl.h>
#include <sys/mman.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "extension/lua_interface.h"
#include "platform/files.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "script/flow.h"
#include "script/interpreter.h"
#include "script/scramble.h"
#include "script/variables.h"
#include "storage/savepoint.h"

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

static ScriptSettings g_settings;
ScriptSettings& Settings() { return g_settings; }

int32_t FileEndTable[100];
int32_t ExecAreaOffset = 512;
bool PlainTextScript = false;
bool LuaMainMode = false;

// The buffer is mapped directly: large scripts get huge pages (a 30 MB script
// would otherwise fault in 7,000 small pages while it is read).
struct MappedBuffer {
  uint8_t* data = nullptr;
  size_t   size = 0;
  void reset(size_t n = 0) {
    if (data) ::munmap(data, size);
    data = nullptr;
    size = 0;
    if (!n) return;
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) ReportDirectiveError("内存不足。");
    if (n >= (size_t(4) << 20)) ::madvise(p, n, MADV_HUGEPAGE);
    data = static_cast<uint8_t*>(p);
    size = n;
  }
  uint8_t* get() const { return data; }
};
static MappedBuffer g_buffer;
static std::vector<SourceFileEnd> g_scrambled_ends;
static std::optional<std::string> g_override;

const std::vector<SourceFileEnd>& ScrambledFileEnds() { return g_scrambled_ends; }
void SetScriptSourceOverride(std::optional<std::string> bytes) { g_override = std::move(bytes); }

void FreeScript() {
  static uint8_t empty[2048] = {};
  g_buffer.reset();
  std::memset(empty, 0, sizeof empty);
  ScriptBuffer = empty;
  ScriptLength = 0;
  ScriptPosition = 0;
  ExecAreaOffset = 512;
}

//-----------------------------------------------------------------------------
// [SECTION] Reading files
//-----------------------------------------------------------------------------

// A file of the game, found with the case-insensitive resolver.
struct GameFile {
  std::string path;
  int64_t     size = -1;   // -1: no such file
};

static GameFile FindGameFile(const std::string& name) {
  GameFile f;
  if (auto p = ResolveGamePath(name)) {
    struct stat st;
    if (::stat(p->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      f.path = *p;
      f.size = int64_t(st.st_size);
    }
  }
  return f;
}

// Reads up to `limit` bytes of the file into dst; -1 when it cannot be
// opened. The limit keeps a file that grew since its size was taken inside
// the buffer.
static int64_t ReadInto(const GameFile& f, uint8_t* dst, int64_t limit) {
  if (f.size < 0 || ShouldFailThisRead()) return -1;
  int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int64_t got = 0;
  while (got < limit) {
    ssize_t r = ::read(fd, dst + got, size_t(std::min<int64_t>(limit - got, 1 << 24)));
    if (r < 0) {
      ::close(fd);
      return -1;
    }
    if (r == 0) break;
    got += r;
  }
  ::close(fd);
  return got;
}

// Offsets of every "*" of a plain script, found while each file was still in
// the cache; the label scan visits only these. Invalid for other sources and
// for scripts with 0 bytes inside (the scan then goes line by line).
static std::vector<int32_t> g_stars;
static bool g_stars_valid = false;

struct ChunkFacts {
  int64_t eof = -1;      // offset of the first 0x1A, -1 when there is none
  bool    cr = false;
  bool    nul = false;
};

// One pass over a file just read: 0x1A, CR and 0 bytes, and the "*" offsets
// (base = the file's offset in ScriptBuffer).
static ChunkFacts ScanChunk(const uint8_t* d, int64_t n, int32_t base) {
  ChunkFacts f;
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i eof = _mm_set1_epi8(0x1A), cr = _mm_set1_epi8('\r'), zero = _mm_setzero_si128(),
                star = _mm_set1_epi8('*');
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    int me = _mm_movemask_epi8(_mm_cmpeq_epi8(v, eof));
    int ms = _mm_movemask_epi8(_mm_cmpeq_epi8(v, star));
    int mo = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, zero)));
    if (me | mo) break;   // the rare bytes: the scalar loop below sorts them out
    while (ms) {
      g_stars.push_back(base + int32_t(i) + __builtin_ctz(unsigned(ms)));
      ms &= ms - 1;
    }
  }
#endif
  for (; i < n; i++) {
    uint8_t c = d[i];
    if (c == 0x1A) {
      f.eof = i;
      break;
    }
    if (c == '\r') f.cr = true;
    else if (c == 0) f.nul = true;
    else if (c == '*') g_stars.push_back(base + int32_t(i));
  }
  return f;
}

const std::vector<int32_t>* LabelCandidates() { return g_stars_valid ? &g_stars : nullptr; }

// Text-mode reading in place: CR LF becomes LF, a 0x1A byte ends the file.
static int64_t TextModeInPlace(uint8_t* d, int64_t n) {
  if (const void* eof = std::memchr(d, 0x1A, size_t(n))) n = static_cast<const uint8_t*>(eof) - d;
  const uint8_t* cr = static_cast<const uint8_t*>(std::memchr(d, '\r', size_t(n)));
  if (!cr) return n;
  int64_t w = cr - d;
  for (int64_t r = w; r < n; r++) {
    if (d[r] == '\r' && r + 1 < n && d[r + 1] == '\n') continue;
    d[w++] = d[r];
  }
  return w;
}

void AppendTextModeBytes(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
  size_t base = out.size();
  out.insert(out.end(), data, data + n);
  int64_t kept = TextModeInPlace(out.data() + base, int64_t(n));
  out.resize(base + size_t(kept));
}

//-----------------------------------------------------------------------------
// [SECTION] Sources
//-----------------------------------------------------------------------------

static void AllocateBuffer(int64_t s) {
  // Large enough for the sources, the exec area and its margin.
  g_buffer.reset(size_t(s) + 2048);
  ScriptBuffer = g_buffer.get();
  ScriptBuffer[0] = 0;
  ExecAreaOffset = int32_t(s + 512);
}

static void Finish(int64_t n, int64_t s) {
  std::memset(ScriptBuffer + n, 0, size_t(s + 2048 - n));
  ScriptLength = int32_t(n);
}

static bool Exists(const char* name) { return FindGameFile(name).size >= 0; }

// Source 1 and 2: every byte XORed with the key, CR and 0x1A bytes kept.
static void LoadScrambled(bool zat) {
  std::vector<std::pair<std::string, GameFile>> files;
  if (zat) {
    files.emplace_back("kvscene.zat", FindGameFile("kvscene.zat"));
  } else {
    files.emplace_back("kvscene.dat", FindGameFile("kvscene.dat"));
    char name[16];
    for (int i = 0; i < 100; i++) {
      std::snprintf(name, sizeof name, "%02d.np", i);
      GameFile f = FindGameFile(name);
      if (f.size >= 0) files.emplace_back(name, f);
    }
  }
  int64_t s = 0;
  for (size_t i = 0; i < files.size(); i++) {
    int64_t size = std::max<int64_t>(files[i].second.size, 0);
    s += (!zat && i > 0) ? size + 2 : size;
  }
  if (s > int64_t(INT32_MAX) - 4096) s = int64_t(INT32_MAX) - 4096;
  AllocateBuffer(s);
  uint8_t key = zat ? Options().key_zat : Options().key_dat;
  int64_t n = 0;
  g_scrambled_ends.clear();
  for (auto& [name, f] : files) {
    // The size estimate holds every byte of the files as measured; the line
    // ends and the final 0 go into the margin after it.
    int64_t got = ReadInto(f, ScriptBuffer + n, std::max<int64_t>(s - n, 0));
    if (got < 0) continue;   // cannot be opened: nothing appended, not even the line end
    XorBytes(ScriptBuffer + n, size_t(got), key);
    n += got;
    g_scrambled_ends.push_back({name, int32_t(n)});
    ScriptBuffer[n++] = '\n';
  }
  Finish(n, s);
}

static const char kGeneratedStart[] = "*define\ndeletemenu\nluasub main\ngame\n*start\nmain\n";

// Source 3: slots 0 … 99, i.txt or (i < 10) 0i.txt, one line end after each.
static void LoadPlain() {
  // Slot i is i.txt; for i < 10, 0i.txt stands in when i.txt cannot be opened.
  GameFile slot[100], padded[10];
  int64_t s = 0;
  for (int i = 0; i < 100 && !g_override; i++) {
    slot[i] = FindGameFile(std::to_string(i) + ".txt");
    if (i < 10) padded[i] = FindGameFile("0" + std::to_string(i) + ".txt");
    s += std::max<int64_t>(slot[i].size, 0) + (i < 10 ? std::max<int64_t>(padded[i].size, 0) : 0);
  }
  if (g_override) s = int64_t(g_override->size());
  if (s > int64_t(INT32_MAX) - 4096) s = int64_t(INT32_MAX) - 4096;
  if (s == 0) {
    if (LuaBridgeLoaded() && Options().lua_bridge) {
      LuaMainMode = true;
      size_t len = std::strlen(kGeneratedStart);
      g_buffer.reset(len + 1 + 2048);   // mapped pages are zero-filled
      ScriptBuffer = g_buffer.get();
      std::memcpy(ScriptBuffer, kGeneratedStart, len);
      ScriptLength = int32_t(len + 1);
      ExecAreaOffset = ScriptLength + 512;
      return;
    }
    ReportScriptError("错误", "未找到安装程序文件。");
  }
  AllocateBuffer(s);
  PlainTextScript = true;
  g_stars.clear();
  g_stars.reserve(size_t(s / 64));
  g_stars_valid = true;
  int64_t n = 0, budget = s;
  for (int i = 0; i < 100; i++) {
    int64_t got = -1;
    if (g_override) {
      if (i == 0) {
        got = int64_t(g_override->size());
        std::memcpy(ScriptBuffer + n, g_override->data(), size_t(got));
      }
    } else {
      got = ReadInto(slot[i], ScriptBuffer + n, budget);
      if (got < 0 && i < 10) got = ReadInto(padded[i], ScriptBuffer + n, budget);
    }
    if (got > 0) {
      budget -= got;
      size_t stars_before = g_stars.size();
      ChunkFacts f = ScanChunk(ScriptBuffer + n, got, int32_t(n));
      if (f.nul) g_stars_valid = false;
      if (f.cr || f.eof >= 0) {
        // Lines shrink: find the stars again in what text mode leaves.
        g_stars.resize(stars_before);
        int64_t kept = TextModeInPlace(ScriptBuffer + n, f.eof >= 0 ? f.eof : got);
        for (int64_t k = 0; k < kept; k++)
          if (ScriptBuffer[n + k] == '*') g_stars.push_back(int32_t(n + k));
        n += kept;
      } else {
        n += got;
      }
    }
    FileEndTable[i] = int32_t(n);
    ScriptBuffer[n++] = '\n';
  }
  Finish(n, s);
}

//-----------------------------------------------------------------------------
// [SECTION] First-line directive
//-----------------------------------------------------------------------------

static bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Blanks, an optional sign, decimal digits; no digits give 0. Wraps silently.
static int32_t DirectiveNumber(const uint8_t* p) {
  while (*p == ' ' || *p == '\t') p++;
  uint32_t sign = 1;
  if (*p == '-' || *p == '+') sign = *p++ == '-' ? uint32_t(-1) : 1;
  uint32_t v = 0;
  while (IsDigit(*p)) v = v * 10 + uint32_t(*p++ - '0');
  return int32_t(v * sign);
}

static const uint8_t* SkipDigits(const uint8_t* p) {
  while (IsDigit(*p)) p++;
  return p;
}

static void CheckBorder(int32_t g, const char* message) {
  // In 64 bits: a directive may give any 32-bit count, the lowest included.
  if (int64_t(g) > int64_t(g_settings.variables) - 2) ReportDirectiveError(message);
}

static void ReadDirective(const uint8_t* d) {
  const uint8_t* k = d;
  while (*k == ' ' || *k == '\t' || *k == '\n' || *k == '\r') k++;
  if (LuaMainMode) {
    if (k[0] != '-' || k[1] != '-') return;
    k += 2;
  } else {
    if (*k != ';') return;
    k++;
  }
  while (*k == ' ' || *k == '\t' || *k == '\n' || *k == '\r') k++;
  auto at = [&](const uint8_t* p, const char* word) {
    return std::strncmp(reinterpret_cast<const char*>(p), word, std::strlen(word)) == 0;
  };
  ScriptSettings& st = g_settings;
  if (at(k, "mode800")) st.width = 800, st.height = 600;
  else if (at(k, "mode400")) st.width = 400, st.height = 300;
  else if (at(k, "mode320")) st.width = 320, st.height = 240;

  if (at(k, "value")) {
    int32_t g = DirectiveNumber(k + 5);
    CheckBorder(g, "与变量设置相关的数字太大。");
    st.global_border = g;
  } else if (st.width != 640 && at(k + 7, ",value")) {
    int32_t g = DirectiveNumber(k + 13);
    CheckBorder(g, "与变量设置相关的数字太大。");
    st.global_border = g;
  }
  if (*k != '$') return;
  for (const uint8_t* p = k + 1; *p && *p != '\n' && *p != '\r';) {
    uint8_t letter = *p | 0x20;
    if (letter == 'v') {
      st.variables = DirectiveNumber(p + 1);
      p = SkipDigits(p + 1);
    } else if (letter == 's') {
      int32_t w = DirectiveNumber(p + 1);
      p = SkipDigits(p + 1);
      if (*p != ',') ReportDirectiveError("第一行设置错误。");
      st.width = w;
      st.height = DirectiveNumber(p + 1);
      p = SkipDigits(p + 1);
    } else if (letter == 'l') {
      st.labels = DirectiveNumber(p + 1);
      p = SkipDigits(p + 1);
    } else if (letter == 'g') {
      int32_t g = DirectiveNumber(p + 1);
      CheckBorder(g, "给全局变量设置的数字太大了。");
      st.global_border = g;
      p = SkipDigits(p + 1);
    } else {
      p++;
    }
  }
}

// The first 100 bytes of system.lua, carriage returns dropped (the directive
// of the generated start script is written there).
static std::string SystemLuaHead() {
  std::string head;
  GameFile f = FindGameFile("system.lua");
  uint8_t raw[100];
  int64_t got = ReadInto(f, raw, sizeof raw);
  for (int64_t i = 0; i < got; i++)
    if (raw[i] != '\r') head.push_back(char(raw[i]));
  return head;
}

//-----------------------------------------------------------------------------
// [SECTION] LoadScript
//-----------------------------------------------------------------------------

void LoadScript() {
  FreeScript();
  g_stars.clear();
  g_stars_valid = false;
  PlainTextScript = false;
  LuaMainMode = false;
  g_scrambled_ends.clear();
  for (int i = 0; i < 99; i++) FileEndTable[i] = 0;
  FileEndTable[99] = 16777215;

  bool plain_named = g_override || Exists("0.txt") || Exists("00.txt");
  if (!plain_named && Exists("kvscene.zat")) LoadScrambled(true);
  else if (!plain_named && Exists("kvscene.dat")) LoadScrambled(false);
  else LoadPlain();

  int32_t w = g_settings.width, h = g_settings.height;
  if (LuaMainMode) {
    std::string head = SystemLuaHead();
    uint8_t d[128] = {};
    std::memcpy(d, head.data(), std::min(head.size(), size_t(100)));
    ReadDirective(d);
  } else {
    ReadDirective(ScriptBuffer);
  }
  // Checked on every pass, not only when the directive sets them: a border
  // kept from an earlier pass must still fit the variable count now in effect.
  ScriptSettings& st = g_settings;
  if (st.variables < 2 || st.variables > kMaxVariables || st.labels < 1 || st.labels > kMaxLabels ||
      st.width < 1 || st.width > kMaxScreenSide || st.height < 1 || st.height > kMaxScreenSide) {
    ReportDirectiveError("第一行设置错误。");
  }
  if (!GlobalBorderFits(st.variables, st.global_border)) ReportDirectiveError("与变量设置相关的数字太大。");
  if (w != st.width || h != st.height || Front().width != st.width || Front().height != st.height)
    SetScreenSize(st.width, st.height);

  CreateVariableStore(st.variables);
  CreateLabelStorage(st.labels);
  InvalidateSavePoint();
}
