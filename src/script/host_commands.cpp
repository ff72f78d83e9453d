// The host commands: getreg reads a value of the registry file, getini a
// value of an INI file, shell opens a document with the desktop's opener and
// winexec starts a program. Programs are started with an argument vector,
// never through a shell; headless runs record shell and winexec instead.
#include "script/host_commands.h"

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/outside_text.h"
#include "script/variables.h"

void (*StopAllPlayback)() = nullptr;

static constexpr size_t kMaxHostValue = 255;

static bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    uint8_t x = uint8_t(a[i]), y = uint8_t(b[i]);
    if (x >= 'A' && x <= 'Z') x |= 0x20;
    if (y >= 'A' && y <= 'Z') y |= 0x20;
    if (x != y) return false;
  }
  return true;
}

static std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The longest prefix of at most n bytes made of whole characters.
static std::string_view CutToBytes(std::string_view s, size_t n) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len = IsLeadByte(uint8_t(s[i])) ? 2 : 1;
    if (i + len > n || i + len > s.size()) break;   // never half a character
    i += len;
  }
  return s.substr(0, i);
}

bool FindIniValue(std::string_view text, std::string_view section, std::string_view key, std::string* value) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  section = Trim(section);
  key = Trim(key);
  bool in_section = false, seen_section = false;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = Trim(text.substr(0, lf));
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
      if (in_section) return false;   // only the first section of that name counts
      in_section = !seen_section && EqualNoCase(name, section);
      seen_section = seen_section || in_section;
      continue;
    }
    if (!in_section) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || !EqualNoCase(Trim(line.substr(0, eq)), key)) continue;
    std::string_view v = Trim(line.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    *value = std::string(CutToBytes(v, kMaxHostValue));
    return true;
  }
  return false;
}

// "$" and the variable number as an expression.
static int32_t ReadHostTarget(const char* caption, const char* wrong) {
  if (SkipBlanks() != '$') ReportScriptError(caption, wrong);
  ScriptPosition++;
  int32_t i = ReadNumber();
  if (i < 0 || i >= VariableCount()) ReportScriptError("错误", "字符串变量编号超出范围。");
  return i;
}

static std::string IniValueOfFile(const std::string& host_path, std::string_view section, std::string_view key) {
  std::string text, value;
  if (host_path.empty() || !ReadFileBytes(host_path, &text)) return {};
  return FindIniValue(text, section, key, &value) ? value : std::string();
}

// getreg $v, key, value
// $v = the value named value under the key path key, read from
// "registry.ini" in the save directory (section = key path); empty when
// there is none.
static void CmdGetreg(int32_t) {
  int32_t i = ReadHostTarget("无效字符串", "getreg的参数一应为字符串变量。");
  ExpectComma();
  std::string key = ReadString();
  ExpectComma();
  std::string name = ReadString();
  StoreOutsideString(i, IniValueOfFile(SavePath("registry.ini"), key, name));
}

// getini $v, file, section, key
// $v = the value of key in section of the INI file (empty when missing).
static void CmdGetini(int32_t) {
  int32_t i = ReadHostTarget("格式错误", "getini的参数一应为字符串参数。");
  ExpectComma();
  std::string file = ReadString();
  ExpectComma();
  std::string section = ReadString();
  ExpectComma();
  std::string key = ReadString();
  std::optional<std::string> path = file.find('\0') == std::string::npos ? ResolveGamePath(file) : std::nullopt;
  StoreOutsideString(i, path ? IniValueOfFile(*path, section, key) : std::string());
}

// Headless runs record what shell and winexec would do, never start
// anything (tests and the fuzzer run untrusted scripts); a bound keeps a
// script that loops over them from filling the memory.
static bool RecordHostRequest(const std::string& request) {
  if (!IsHeadless() && !Options().headless) return false;
  if (HostRequests().size() < 1000) HostRequests().push_back(request);
  return true;
}

// shell s
// Opens a document, folder or address with the desktop's opener; does not wait.
static void CmdShell(int32_t) {
  std::string what = GbkToUtf8(ReadString());
  if (!RecordHostRequest("shell " + what)) OpenWithDesktop(what);
}

int WaitForProgram(int pid) {
  for (;;) {
    int status = 0;
    if (!ChildRunning(pid, &status)) return status;
    Event e;
    while (TakeEvent(&e)) {
      // The window's close button or the exit item ends the wait and the run;
      // other input meant for the game is not kept for later.
      if (e.kind == EventKind::Close || (e.kind == EventKind::Command && e.code == 40001)) {
        Interp().closing = true;
        return -1;
      }
    }
    if (Interp().closing) return -1;
    PlatformIdle(IdleKind::Other, 10);
  }
}

// winexec s, wait
// Stops sound and movies and starts the command line s as a program (split
// into arguments, no shell); with wait != 0 the engine waits until it ends.
static void CmdWinexec(int32_t) {
  std::string line = ReadString();
  ExpectComma();
  int32_t wait = ReadNumber();
  if (StopAllPlayback) StopAllPlayback();
  if (RecordHostRequest("winexec " + GbkToUtf8(line))) return;
  std::vector<std::string> argv;
  for (const std::string& a : SplitCommandLine(line)) argv.push_back(GbkToUtf8(a));
  int pid = SpawnProcess(argv);
  if (pid < 0) {
    if (Options().verbose) std::fprintf(stderr, "kelv: winexec cannot start %s\n", GbkToUtf8(line).c_str());
    return;
  }
  if (wait != 0) WaitForProgram(pid);
}

static const CommandDef kHostCommands[] = {
  {"getreg",  CmdGetreg,  "getreg $v, key, value",            0, "values"},
  {"getini",  CmdGetini,  "getini $v, file, section, key",    0, "values"},
  {"shell",   CmdShell,   "shell s",                          0, "values"},
  {"winexec", CmdWinexec, "winexec s, wait",                  0, "values"},
};
KELV_COMMANDS(kHostCommands);
