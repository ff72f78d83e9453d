// The interpreter loop, the command dispatcher (user, Lua-bound and built-in
// commands, the voice shorthand), commands run from outside (KelvExecWord) and
// the fatal-error exit with its location line and script excerpt.
//
// Index
//   [SECTION] State
//   [SECTION] Dispatch
//   [SECTION] The loop
//   [SECTION] Commands from outside
//   [SECTION] Error reporting
//   [SECTION] Dump sections
#include "script/interpreter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/voice_request.h"
#include "extension/lua_interface.h"
#include "lifecycle/engine.h"
#include "platform/dump.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/flow.h"
#include "script/lexer.h"
#include "script/loader.h"
#include "script/values.h"
#include "storage/savepoint.h"

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

// Until a script is loaded the buffer is all zeros, so readers and the exec
// area work on something harmless.
static uint8_t g_no_script[2048] = {};
uint8_t* ScriptBuffer = g_no_script;
int32_t  ScriptLength = 0;
int32_t  ScriptPosition = 0;

static InterpreterState g_state;
static ClickTrap g_click_trap;
static TimerTrap g_timer_trap;
static std::vector<uint8_t> g_read_marks;
static TextPathFn g_text_path = nullptr;
static TextSinkFn g_text_sink = nullptr;
static bool g_quiet_errors = false;
static void (*g_error_save)() = nullptr;
static bool g_exec_running = false;

InterpreterState& Interp() { return g_state; }
ClickTrap& CurrentClickTrap() { return g_click_trap; }
TimerTrap& CurrentTimerTrap() { return g_timer_trap; }
std::vector<uint8_t>& ReadMarkBitmap() { return g_read_marks; }
void SetTextPath(TextPathFn fn) { g_text_path = fn; }
void SetTextSink(TextSinkFn fn) { g_text_sink = fn; }
void EmitTextLine(std::string_view gbk_line) {
  if (g_text_sink) g_text_sink(gbk_line);
}
void SetScriptErrorsQuiet(bool quiet) { g_quiet_errors = quiet; }
void SetErrorSaveHandler(void (*fn)()) { g_error_save = fn; }

//-----------------------------------------------------------------------------
// [SECTION] Dispatch
//-----------------------------------------------------------------------------

// Words that name no command: "v…", "dv…" and "mv…" play a voice file (the
// rest of the word may be empty). The message names the word without a
// leading "_".
static void VoiceShorthandOrUnknown(std::string_view w) {
  if (w.size() >= 2 && w[0] == 'd' && w[1] == 'v') {
    RequestVoice(VoicePlayer::DirectSound, "voice\\" + std::string(w.substr(2)) + ".wav");
  } else if (w.size() >= 2 && w[0] == 'm' && w[1] == 'v') {
    RequestVoice(VoicePlayer::Mp3, "voice\\" + std::string(w.substr(2)) + ".mp3");
  } else if (!w.empty() && w[0] == 'v') {
    RequestVoice(VoicePlayer::Wave, "voice\\" + std::string(w.substr(1)) + ".wav");
  } else {
    ReportScriptError("乱文错误", "不正确的命令\"" + ScriptTextForMessage(w) + "\"。");
  }
}

// The dispatcher on a word read by the loop; hash is the word's hash.
static int32_t Dispatch(std::string_view word, uint32_t hash, int32_t phase) {
  if (g_state.sysmenu_restart) {
    StartGame();
    return 0;
  }
  std::string_view w = word;
  bool builtin_only = !w.empty() && w[0] == '_';
  if (builtin_only) {
    w.remove_prefix(1);
    hash = CommandWordHash(w.data(), w.size());
  } else {
    if (LuaBridgeLoaded() && LuaCommandBound(w)) {
      if (!CallLuaCommand(w)) EngineExit(255, ExitReason::Error);
      return 0;
    }
    if (IsUserCommand(w)) {
      if (CallStackDepth() >= kCallStackLimit) ReportScriptError("数组错误", "defsub文本的数组溢出了。");
      CallStackPush(ScriptPosition);
      JumpToLabel(w);
      return 0;
    }
  }
  if (const CommandDef* row = FindCommandHashed(w, hash, phase)) {
    row->handler(phase);
    return 0;
  }
  VoiceShorthandOrUnknown(w);
  return 0;
}

int32_t DispatchCommand(const std::string& word, int32_t phase) {
  return Dispatch(word, CommandWordHash(word.data(), word.size()), phase);
}

//-----------------------------------------------------------------------------
// [SECTION] The loop
//-----------------------------------------------------------------------------

// The timer trap fires once the interval has passed since it was armed; the
// unsigned difference also covers a clock that wrapped.
bool TimerTrapDue(const TimerTrap& t, uint32_t now) { return uint32_t(now - t.start) >= t.interval; }

static void CheckTimerTrap() {
  TimerTrap& t = g_timer_trap;
  if (t.label.empty()) return;
  if (!TimerTrapDue(t, NowMs())) return;
  if (t.state == 2) return;
  if (t.state == 1) {
    t.state = 2;
    return;
  }
  std::string label = std::move(t.label);
  t.label.clear();
  JumpToLabel(label);
}

static void FireClickTrap(bool from_flags) {
  ClickTrap& t = g_click_trap;
  if (t.state == 2) return;
  if (t.state == 1) {
    t.state = 2;
    g_state.left_click = g_state.right_click = false;
    return;
  }
  std::string label = std::move(t.label);
  t.label.clear();
  JumpToLabel(label);
  if (from_flags) g_state.left_click = g_state.right_click = false;
}

static void CheckClickTrap() {
  ClickTrap& t = g_click_trap;
  if (!t.right_only) {
    Event e;
    if (TakeEventOfKind(EventKind::ButtonUp, &e, MouseButton::Left)) {
      FireClickTrap(false);
      return;
    }
  }
  if (t.label.empty()) return;
  bool fire = (t.on_skip && !t.right_only && g_state.skip_mode) || (!t.right_only && g_state.left_click) ||
              (g_state.right_click && (t.both_buttons || t.right_only));
  if (fire) FireClickTrap(true);
}

static inline bool IsWordStart(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

static void RunText(TextStart kind, int32_t phase) {
  if (g_text_path) {
    g_text_path(kind, phase);
  } else {
    // Without a text path the line is passed over.
    while (ScriptBuffer[ScriptPosition] != '\n' && ScriptBuffer[ScriptPosition] != 0) ScriptPosition++;
  }
}

void RunInterpreter(int32_t phase) {
  InterpreterState& s = g_state;
  if (phase == PHASE_DEFINE) {
    SeedRandomNumbers();   // program start and every definereset
    JumpToLabel("define");
    g_click_trap.label.clear();
    s.leave_define = false;
  }
  s.phase = phase;
  SkipBlanks();
  while (!s.reset_flag) {
    if (s.pass_budget >= 0 && s.pass_budget-- == 0) EngineExit(3, ExitReason::Timeout);
    if (s.menu_restart) {
      StartGame();
      s.menu_restart = false;
    }
    if (g_timer_trap.armed && !g_timer_trap.label.empty()) CheckTimerTrap();
    else if (!g_click_trap.label.empty()) CheckClickTrap();

    const uint8_t* b = ScriptBuffer;
    int32_t p = ScriptPosition;
    uint8_t c = b[p];
    if (s.lua_text_hook && s.saveon && (p == 0 || b[p - 1] == '\n') && c != 0 && c != '\t' && c != ' ' &&
        c != ':' && c != '~' && c != '*' && c != ';') {
      RecordSavePoint();
    }
    if (!g_read_marks.empty() && p >= 0) {
      size_t byte = size_t(p) / 8;
      uint8_t bit = uint8_t(1u << (p % 8));
      // Skip mode stops at text not read before.
      if (s.kidoku_mode && (byte >= g_read_marks.size() || !(g_read_marks[byte] & bit))) s.skip_mode = false;
      if (byte < g_read_marks.size()) g_read_marks[byte] |= bit;
    }

    switch (c) {
      case 0:
        if (LuaMainMode) {
          if (!g_quiet_errors) std::fprintf(stderr, "错误\nLua的 KVCOM_main 函数已终止。\n");
          SetExitMessage("错误", "Lua的 KVCOM_main 函数已终止。");
          if (!IsHeadless()) ShowMessageBox("错误", "Lua的 KVCOM_main 函数已终止。", MsgButtons::Ok, MsgIcon::Error);
          EngineExit(255, ExitReason::Error);
        }
        ReportScriptError("脚本错误", "到达文件末尾。");
      case '\t':
      case '\n':
      case ' ':
      case ':':
      case '~':
        ScriptPosition = p + 1;
        break;
      case '*':
        AddToLabelLog(ReadLabelName());
        break;
      case ';': {
        const void* lf = std::memchr(b + p, '\n', size_t(ScriptLength > p ? ScriptLength - p : 0));
        ScriptPosition = lf ? int32_t(static_cast<const uint8_t*>(lf) - b) : p + int32_t(std::strlen(reinterpret_cast<const char*>(b + p)));
        break;
      }
      case '>':
        if (s.english_mode) {
          ScriptPosition = p + 1;
          RunText(TextStart::English, phase);
          break;
        }
        goto other;
      case '[':
        if (s.tag_mode) {
          RunText(TextStart::Tag, phase);
          break;
        }
        if (s.english_mode) {
          ScriptPosition = p + 1;
          RunText(TextStart::English, phase);
          break;
        }
        goto other;
      default:
      other:
        if (s.tag_mode && s.zenkakko_mode && c == 0xA1 && b[p + 1] == 0xBE) {
          RunText(TextStart::BracketTag, phase);
        } else if (IsWordStart(c)) {
          s.command_start = p;
          // The word as ReadCommandWord reads it, lower-cased into a local
          // buffer and hashed on the way.
          char word[kMaxCommandWord + 1];
          uint32_t h = 2166136261u;
          int32_t q = p, n = 0;
          for (;;) {
            uint8_t d = b[q];
            bool letter = (d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z');
            if (!(letter || d == '_' || (n > 0 && d >= '0' && d <= '9'))) break;
            if (n == kMaxCommandWord) {
              ReadCommandWord();   // reports the over-long word
              break;
            }
            d = letter ? uint8_t(d | 0x20) : d;
            word[n++] = char(d);
            h = (h ^ d) * 16777619u;
            q++;
          }
          while (b[q] == ' ' || b[q] == '\t') q++;
          ScriptPosition = q;
          if (!s.autosaveoff && s.saveon) RecordSavePoint();
          Dispatch(std::string_view(word, size_t(n)), h, phase);
          if (phase == PHASE_DEFINE && s.leave_define) return;
          if (s.closing) return;
        } else {
          RunText(TextStart::Text, phase);
        }
        break;
    }
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Commands from outside
//-----------------------------------------------------------------------------

// Puts the state of an outer command from outside back, also when the
// command ends the run (tests and the fuzzer go on after that).
struct ExecScope {
  bool        nested = g_exec_running;
  int32_t     outer_saved = g_state.exec_saved_position;
  std::string outer;
  uint8_t*    area;
  explicit ExecScope(uint8_t* a) : area(a) {
    if (nested) outer.assign(reinterpret_cast<const char*>(area), kExecTextMax + 1);
  }
  ~ExecScope() {
    g_exec_running = nested;
    g_state.exec_saved_position = outer_saved;
    if (nested) std::memcpy(area, outer.data(), outer.size());
  }
};

int32_t KelvExecWord(const char* text) {
  size_t n = std::strlen(text);
  if (n > size_t(kExecTextMax)) return -1;
  uint8_t* area = ScriptBuffer + ExecAreaOffset;
  // A command from outside may run another one (a Lua command calling KVExec):
  // the outer text and state come back afterwards.
  ExecScope scope(area);
  std::memcpy(area, text, n + 1);
  int32_t saved = ScriptPosition;
  g_state.exec_saved_position = saved;
  g_exec_running = true;
  ScriptPosition = ExecAreaOffset;
  std::string word = ReadCommandWord();
  int32_t r = DispatchCommand(word, g_state.phase);
  if (ScriptPosition >= ExecAreaOffset) ScriptPosition = saved;
  return r;
}

//-----------------------------------------------------------------------------
// [SECTION] Error reporting
//-----------------------------------------------------------------------------

struct ScriptLocation {
  std::string file;
  int32_t     line = 1;
};

static ScriptLocation LocateOffset(int32_t p) {
  ScriptLocation loc;
  if (p < 0) p = 0;
  if (p > ScriptLength) p = ScriptLength;
  const uint8_t* b = ScriptBuffer;
  if (!PlainTextScript) {
    const auto& ends = ScrambledFileEnds();
    int32_t start = 0;
    size_t k = 0;
    while (k < ends.size() && p > ends[k].end) start = ends[k++].end + 1;
    loc.file = k < ends.size() ? ends[k].name : (ends.empty() ? "" : ends.back().name);
    for (int32_t j = start; j < p; j++) loc.line += b[j] == '\n';
    return loc;
  }
  int32_t s = 0, n = 0, f = 0;
  for (int32_t j = 0; j < p; j++) {
    if (s < 99 && j > FileEndTable[s]) {
      s++;
      f = n;
    }
    if (b[j] == '\n') n++;
  }
  loc.line = n - f + 1;
  std::string name = std::to_string(s) + ".txt";
  loc.file = GameFileExists(name) ? name : "0" + name;
  return loc;
}

// Bound on the excerpt: the tail of the three lines before the error.
static constexpr int32_t kMaxExcerpt = 2048;

std::string ErrorLocationText(int32_t p) {
  if (p < 0) p = 0;
  if (p > ScriptLength) p = ScriptLength;
  ScriptLocation loc = LocateOffset(p);
  std::string text = loc.file + " line:" + std::to_string(loc.line) + "\n";
  const uint8_t* b = ScriptBuffer;
  int32_t lfs[3] = {-1, -1, -1};   // latest, second, third line feed before p
  int found = 0;
  for (int32_t j = p - 1; j >= 0 && found < 3; j--) {
    if (b[j] == '\n') lfs[found++] = j;
  }
  int32_t start = found == 3 ? lfs[2] : 0;
  std::string excerpt;
  if (p - start > kMaxExcerpt) {
    // Cut on a character boundary, found by walking from the start of the
    // line the cut falls in: a cut inside a two-byte character would shift
    // every character after it. The cut line keeps its marker.
    int32_t line = 0;
    for (int32_t j = p - kMaxExcerpt - 1; j >= 0; j--) {
      if (b[j] == '\n') {
        line = j + 1;
        break;
      }
    }
    int32_t j = line;
    while (j < p - kMaxExcerpt) j += b[j] >= 0x81 ? 2 : 1;
    start = j;
    if (b[start] != '\n') excerpt.push_back(start > lfs[0] ? '>' : '|');
  }
  // An error position inside a two-byte character (a literal cut at its
  // length limit) ends the excerpt before that character.
  int32_t end = p;
  int32_t k = std::max(lfs[0] + 1, start);
  while (k < p) k += b[k] >= 0x81 ? 2 : 1;
  if (k > p) end = p - 1;
  for (int32_t j = start; j < end; j++) {
    excerpt.push_back(char(b[j]));
    if (b[j] == '\n') excerpt.push_back(j == lfs[0] ? '>' : '|');
  }
  return text + GbkToUtf8(excerpt);
}

// An error while an error is being reported (the errorsave save failing, say)
// ends the run at once instead of reporting again.
static bool g_reporting = false;
struct ReportingGuard {
  ReportingGuard() { g_reporting = true; }
  ~ReportingGuard() { g_reporting = false; }
};

void ReportScriptError(const std::string& title, const std::string& message) {
  if (g_reporting) EngineExit(1, ExitReason::Error);
  ReportingGuard guard;
  ReleaseInstanceLock();
  if (Lifecycle().errorsave && g_error_save) g_error_save();   // only after errorsave
  std::string text;
  if (g_exec_running) {
    std::string command(reinterpret_cast<const char*>(ScriptBuffer + ExecAreaOffset),
                        strnlen(reinterpret_cast<const char*>(ScriptBuffer + ExecAreaOffset), kExecTextMax));
    text = message + "\n\nKVExec调用:" + GbkToUtf8(command);
  } else if (ScriptLength > 0) {
    text = message + "\n\n" + ErrorLocationText(ScriptPosition);
  } else {
    text = message;   // no script is loaded: there is no location to show
  }
  RunLifecycleStep(LifecycleStep::LayerPluginsFinalize);   // the layer plugins end before the box
  if (!g_quiet_errors) std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
  SetExitMessage(title, message);
  if (!IsHeadless() && !g_quiet_errors) ShowMessageBox(title, text, MsgButtons::Ok, MsgIcon::Error);
  EngineExit(1, ExitReason::Error);
}

void ReportDirectiveError(const std::string& message) {
  if (!g_quiet_errors) std::fprintf(stderr, "错误\n%s\n", message.c_str());
  SetExitMessage("错误", message);
  if (!IsHeadless() && !g_quiet_errors) ShowMessageBox("错误", message, MsgButtons::Ok, MsgIcon::Error);
  EngineExit(255, ExitReason::Directive);
}

//-----------------------------------------------------------------------------
// [SECTION] Dump sections
//-----------------------------------------------------------------------------

static void DumpPosition(JsonWriter& w) {
  ScriptLocation loc = LocateOffset(ScriptPosition);
  w.BeginObject();
  w.Key("file");
  w.String(loc.file);
  w.Key("line");
  w.Int(loc.line);
  w.Key("offset");
  w.Int(ScriptPosition);
  w.EndObject();
}

static void DumpPhase(JsonWriter& w) { w.String(g_state.phase == PHASE_DEFINE ? "define" : "game"); }

// The script core's own state: where the script came from, the directive
// settings, the call stack and the label log.
static void DumpScript(JsonWriter& w) {
  const ScriptSettings& st = Settings();
  w.BeginObject();
  w.Key("source");
  w.String(LuaMainMode ? "lua" : PlainTextScript ? "plain" : ScrambledFileEnds().empty() ? "none" : ScrambledFileEnds()[0].name);
  w.Key("length");
  w.Int(ScriptLength);
  w.Key("variables");
  w.Int(st.variables);
  w.Key("global_border");
  w.Int(st.global_border);
  w.Key("label_capacity");
  w.Int(st.labels);
  w.Key("width");
  w.Int(st.width);
  w.Key("height");
  w.Int(st.height);
  w.Key("labels");
  w.Int(LabelCount());
  w.Key("call_stack");
  w.BeginArray();
  for (int32_t e : CallStackEntries()) w.Int(e);
  w.EndArray();
  w.Key("label_log");
  w.BeginArray();
  const auto& log = LabelLogNames();
  for (size_t i = 0; i < log.size() && i < 1000; i++) w.String(GbkToUtf8(log[i]));
  w.EndArray();
  w.Key("save_points");
  w.Int(int64_t(SavePointCount()));
  w.EndObject();
}

void RegisterInterpreterDump() {
  RegisterDumpSection("position", DumpPosition);
  RegisterDumpSection("phase", DumpPhase);
  RegisterDumpSection("script", DumpScript);
}
