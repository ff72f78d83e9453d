// The file commands and the CSV reader and writer. File names are the game's
// (GBK, "\" or "/", case-insensitive, relative to the game directory unless
// absolute). One CSV file is open at a time; a scrambled one has every byte
// XORed with the key of the .dat script form.
//
// Index
//   [SECTION] Files
//   [SECTION] CSV
//   [SECTION] Command table
#include "script/files_csv.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "lifecycle/engine.h"
#include "platform/files.h"
#include "platform/options.h"
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/outside_text.h"
#include "script/strings.h"
#include "script/values.h"
#include "script/variables.h"

bool (*ArchiveResourceExists)(std::string_view name) = nullptr;
bool (*ArchiveResourceBytes)(std::string_view name, std::string* out) = nullptr;

//-----------------------------------------------------------------------------
// [SECTION] Files
//-----------------------------------------------------------------------------

// A regular file of the game (a directory of that name does not count),
// and its size.
static std::optional<std::string> GameFile(std::string_view name, int64_t* size = nullptr) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  std::optional<std::string> path = ResolveGamePath(name);
  if (!path) return std::nullopt;
  struct stat st;
  if (stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (size) *size = int64_t(st.st_size);
  return path;
}

bool ReadGameResource(std::string_view name, std::string* out) {
  if (std::optional<std::string> path = GameFile(name)) return ReadFileBytes(*path, out);
  return ArchiveResourceBytes && ArchiveResourceBytes(name, out);
}

// Where a file named by the script is written: absolute names are allowed
// (the script is the game's own program), missing directories are not made.
static std::optional<std::string> WritePath(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  return GamePathForWrite(name, false);
}

// fileexist %v, s
// %v = 1 when s is a file of the game or a resource in the archives.
static void CmdFileexist(int32_t) {
  int32_t i = ReadNumTarget("错误", "fileexist的参数一必须是数字变量。");
  ExpectComma();
  std::string name = ReadString();
  bool found = GameFile(name) || (ArchiveResourceExists && ArchiveResourceExists(name));
  SetNum(i, found ? 1 : 0);
}

// filecreate s
// Creates s empty (an existing file is emptied); a failure is not reported.
static void CmdFilecreate(int32_t) {
  std::string name = ReadString();
  if (std::optional<std::string> path = WritePath(name)) {
    if (std::FILE* f = std::fopen(path->c_str(), "wb")) std::fclose(f);
    InvalidateDirCache();
  }
}

// fileremove s
// Deletes s; a missing file is no error.
static void CmdFileremove(int32_t) {
  std::string name = ReadString();
  if (std::optional<std::string> path = GameFile(name)) {
    std::remove(path->c_str());
    InvalidateDirCache();
  }
}

// readfile $v, s
// $v = the whole file s (a file of the game, else an archive resource), up
// to its first 0 byte; nothing happens when it cannot be read.
static void CmdReadfile(int32_t) {
  if (SkipBlanks() != '$') ReportScriptError("语法错误", "readfile的参数一是字符串变量。");
  ScriptPosition++;
  int32_t i = ReadNumberTerm();
  if (i < 0 || i >= VariableCount()) ReportScriptError("错误", "字符串变量编号超出范围。");
  ExpectComma();
  std::string name = ReadString(), bytes;
  int64_t size = 0;
  // A large file is refused before it is read (it may also grow meanwhile).
  if (GameFile(name, &size) && size >= 8192) ReportScriptError("错误", "包含多个语音的文件太大，无法处理。");
  if (!ReadGameResource(name, &bytes)) return;
  if (bytes.size() >= 8192) ReportScriptError("错误", "包含多个语音的文件太大，无法处理。");
  size_t nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  StoreOutsideString(i, bytes);
}

//-----------------------------------------------------------------------------
// [SECTION] CSV
//-----------------------------------------------------------------------------

// The open CSV file. Reading works on the whole file in memory (so a
// resource from an archive needs no temporary copy); writing goes straight
// to the file.
struct CsvFile {
  bool        open = false;
  bool        writing = false;
  bool        scrambled = false;
  std::string data;          // reading: the file's bytes, unscrambled
  size_t      pos = 0;       // reading: the next byte
  std::FILE*  out = nullptr; // writing
};
static CsvFile g_csv;
static bool g_close_hook_registered = false;

void CloseCsvFile() {
  if (g_csv.out) {
    std::fclose(g_csv.out);
    InvalidateDirCache();
  }
  g_csv = CsvFile{};
}

static void CloseCsvAtExit() {
  g_close_hook_registered = false;
  CloseCsvFile();
}

static void Unscramble(std::string* s) {
  uint8_t key = Options().key_dat;
  for (char& c : *s) c = char(uint8_t(c) ^ key);
}

// csvopen s, mode
// Opens s for reading ("r", scrambled "rc") or writing ("w", "wc").
static void CmdCsvopen(int32_t) {
  std::string name = ReadString();
  ExpectComma();
  std::string mode = ReadString();
  if (g_csv.open) ReportScriptError("错误", "CSV文件不能同时打开。");
  bool writing = !mode.empty() && (mode[0] == 'w' || mode[0] == 'W');
  bool scrambled = mode.size() > 1 && (mode[1] == 'c' || mode[1] == 'C');
  CsvFile f;
  f.writing = writing;
  f.scrambled = scrambled;
  if (writing) {
    std::optional<std::string> path = WritePath(name);
    if (path) f.out = std::fopen(path->c_str(), "wb");
    if (!f.out) ReportScriptError("错误", "csv文件无法打开。");
    if (!g_close_hook_registered) {
      RegisterShutdownHook(CloseCsvAtExit);   // the file is complete when the run ends
      g_close_hook_registered = true;
    }
  } else {
    if (!ReadGameResource(name, &f.data)) ReportScriptError("错误", "csv文件无法打开。");
    if (scrambled) Unscramble(&f.data);
  }
  f.open = true;
  g_csv = std::move(f);
}

// One field: the bytes up to the next "," or line feed (both consumed),
// carriage returns dropped, two-byte characters whole.
static std::string ReadCsvField() {
  std::string field;
  const std::string& d = g_csv.data;
  size_t& p = g_csv.pos;
  while (p < d.size()) {
    uint8_t c = uint8_t(d[p]);
    if (c == ',' || c == '\n') {
      p++;
      break;
    }
    size_t n = c >= 0x81 && p + 1 < d.size() ? 2 : 1;
    if (c != '\r') field.append(d, p, n);
    p += n;
    if (field.size() > size_t(kMaxStringParam)) ReportScriptError("错误", "字符串过长。");
  }
  return field;
}

// csvread target1, target2, …
// Reads one field for each target: a string target takes the text, a
// numeric target its number.
static void CmdCsvread(int32_t) {
  if (!g_csv.open || g_csv.writing) ReportScriptError("错误", "csv文件正在打开。");
  for (;;) {
    Target t = ReadTarget("错误", "变量编号超出范围。", "字符串变量编号超出范围。");
    if (t.kind != TargetKind::String && t.kind != TargetKind::Number)
      ReportScriptError("错误", "csvread的指定不正确。");
    std::string field = ReadCsvField();
    if (t.kind == TargetKind::String) {
      StoreOutsideString(t.index, field);
    } else {
      std::string digits;
      for (char c : field)
        if (c != '\t' && c != ' ' && c != '\r') digits.push_back(c);
      SetNum(t.index, ParseLeadingInt(digits));   // no variable limits here
    }
    if (!NextIsComma()) break;
    ExpectComma();
  }
}

static void WriteCsvBytes(std::string bytes) {
  if (g_csv.scrambled) Unscramble(&bytes);
  std::fwrite(bytes.data(), 1, bytes.size(), g_csv.out);
}

// csvwrite value1, value2, …
// Writes the values separated by ","; a value starting with a quote or "$"
// is text, anything else a number. No line end is written.
static void CmdCsvwrite(int32_t) {
  if (!g_csv.open || !g_csv.writing) ReportScriptError("错误", "csv文件已打开。");
  for (bool first = true;; first = false) {
    uint8_t c = SkipBlanks();
    std::string alias;
    std::string value;
    // Text: a literal, a string variable, or a name that is a string alias.
    bool text = c == '"' || c == '$';
    if (!text && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) {
      int32_t at = ScriptPosition;
      text = FindStrAlias(ReadCommandWord(), &alias);
      ScriptPosition = at;
    }
    if (text) {
      value = ReadString();
    } else {
      // A leading "+" marks a number, but the expression reader takes no
      // unary plus: it is passed over.
      if (c == '+') ScriptPosition++;
      value = std::to_string(ReadNumber());
    }
    WriteCsvBytes(first ? value : "," + value);
    if (!NextIsComma()) break;
    ExpectComma();
  }
}

// csveof %v
// %v = 1 when every byte of the CSV file has been read, else 0.
static void CmdCsveof(int32_t) {
  int32_t i = ReadNumTarget("语法错误", "csveof的参数一是数字变数。");
  bool at_end = !g_csv.open || g_csv.writing || g_csv.pos >= g_csv.data.size();
  StoreNumVar(i, at_end ? 1 : 0);
}

// csvclose
// Closes the CSV file.
static void CmdCsvclose(int32_t) { CloseCsvFile(); }

//-----------------------------------------------------------------------------
// [SECTION] Command table
//-----------------------------------------------------------------------------

static const CommandDef kFileCommands[] = {
  {"fileexist",  CmdFileexist,  "fileexist %v, s",          0, "values"},
  {"filecreate", CmdFilecreate, "filecreate s",             0, "values"},
  {"fileremove", CmdFileremove, "fileremove s",             0, "values"},
  {"readfile",   CmdReadfile,   "readfile $v, s",           0, "values"},
  {"csvopen",    CmdCsvopen,    "csvopen s, mode",          0, "values"},
  {"csvread",    CmdCsvread,    "csvread target1, …",       0, "values"},
  {"csvwrite",   CmdCsvwrite,   "csvwrite value1, …",       0, "values"},
  {"csveof",     CmdCsveof,     "csveof %v",                0, "values"},
  {"csvclose",   CmdCsvclose,   "csvclose",                 0, "values"},
};
KELV_COMMANDS(kFileCommands);
