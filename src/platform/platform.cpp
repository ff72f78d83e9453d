// The platform core: backend choice, the end of a run, the clock, the event
// queue, input state and key names, the front buffer and its screenshots, the
// idle point of every wait, message boxes and the window calls that go to the
// backend. The backends (sdl.cpp, headless.cpp) only feed events in and show
// the front buffer.
//
// Index
//   [SECTION] Backend choice
//   [SECTION] Exit of the engine
//   [SECTION] Clock
//   [SECTION] Event queue
//   [SECTION] Input state and key names
//   [SECTION] Front buffer, presentation, screenshots
//   [SECTION] Idle
//   [SECTION] Message boxes
//   [SECTION] Cursor, pointer, clipboard, window
//   [SECTION] Dump sections of the platform
#include "platform/platform.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/audio_device.h"
#include "platform/automation.h"
#include "platform/dump.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/menu.h"
#include "platform/options.h"

//-----------------------------------------------------------------------------
// [SECTION] Backend choice
//-----------------------------------------------------------------------------

static const PlatformBackend kNoBackend = {"none"};
static const PlatformBackend* g_backend = &kNoBackend;
static bool g_headless = false;
static std::chrono::steady_clock::time_point g_start_time = std::chrono::steady_clock::now();
static uint32_t g_backend_ms_at_start = 0;

static bool g_exit_started = false;   // EngineExit ran: the destroy handling is under way

static void RegisterPlatformDumpSections();
static void RestartIdleTicks();
static void ForgetRunState();
static void SetFullScreenState(bool on);

const PlatformBackend& Backend() { return *g_backend; }
bool IsHeadless() { return g_headless; }

bool PlatformInit(const char* backend_name, int32_t w, int32_t h) {
  const PlatformBackend* chosen = nullptr;
  if (std::strcmp(backend_name, kHeadlessBackend.name) == 0) chosen = &kHeadlessBackend;
  else if (std::strcmp(backend_name, kSdlBackend.name) == 0) chosen = &kSdlBackend;
  if (!chosen) return false;
  // The front buffer and the menu exist before the backend starts (it shows
  // them); nothing is dispatched to a backend before its init.
  g_backend = &kNoBackend;
  g_headless = false;
  g_exit_started = false;
  SetScreenSize(w, h);
  if (MainMenu().menus.empty()) BuildDefaultMenu();
  RegisterPlatformDumpSections();
  if (chosen->init && !chosen->init(w, h)) return false;
  g_backend = chosen;
  g_headless = chosen == &kHeadlessBackend;
  g_start_time = std::chrono::steady_clock::now();
  g_backend_ms_at_start = chosen->now_ms ? chosen->now_ms() : 0;
  RestartIdleTicks();
  RestartScriptedInputClock();
  if (!g_headless && Options().fullscreen) {   // the backend opened in full screen
    SetFullScreenState(true);
    CheckMenuPair(40002, 40003);
  }
  return true;
}

void PlatformShutdown() {
  if (g_backend->shutdown) g_backend->shutdown();
  g_backend = &kNoBackend;
  g_headless = false;
  ForgetRunState();
}

//-----------------------------------------------------------------------------
// [SECTION] Exit of the engine
//-----------------------------------------------------------------------------

static std::string g_exit_caption, g_exit_message;

const char* ExitReasonName(ExitReason r) {
  switch (r) {
    case ExitReason::End: return "end";
    case ExitReason::Error: return "error";
    case ExitReason::InputExhausted: return "input-exhausted";
    case ExitReason::Timeout: return "timeout";
    case ExitReason::Close: return "close";
    // A usage error met while running and a first-line directive error are
    // errors to a reader of the dump; the exit status tells them apart.
    case ExitReason::Usage: return "error";
    case ExitReason::Directive: return "error";
  }
  return "error";
}

void EngineExit(int status, ExitReason reason) {
  g_exit_started = true;
  throw EngineExitSignal{status, reason};
}

void SetExitMessage(const std::string& caption_utf8, const std::string& message_utf8) {
  g_exit_caption = caption_utf8;
  g_exit_message = message_utf8;
}
const std::string& ExitCaption() { return g_exit_caption; }
const std::string& ExitMessage() { return g_exit_message; }

//-----------------------------------------------------------------------------
// [SECTION] Clock
//-----------------------------------------------------------------------------

uint32_t NowMs() {
  uint32_t ticks;
  if (g_backend->now_ms) {
    ticks = g_backend->now_ms() - g_backend_ms_at_start;
  } else {
    ticks = uint32_t(ElapsedMs());
  }
  return Options().clock_start + ticks;   // wraps modulo 2^32 by design
}

void SleepMs(uint32_t ms) {
  if (g_backend->sleep_ms) g_backend->sleep_ms(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  AdvanceNullAudio();
}

uint64_t ElapsedMs() {
  if (g_backend->elapsed_ms) return g_backend->elapsed_ms();
  auto d = std::chrono::steady_clock::now() - g_start_time;
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

//-----------------------------------------------------------------------------
// [SECTION] Event queue
//-----------------------------------------------------------------------------

// Posted from the main thread by the backends and the automation; the lock is
// there for helper threads that post User messages.
static std::mutex g_queue_lock;
static std::deque<Event> g_queue;
static uint64_t g_queue_changes = 0;   // every post, take or removal counts one

static bool Matches(const Event& e, EventKind kind, MouseButton button) {
  if (e.kind != kind) return false;
  if (kind == EventKind::ButtonDown || kind == EventKind::ButtonUp) return e.button == button;
  return true;
}

void PostEvent(const Event& e) {
  std::lock_guard<std::mutex> lock(g_queue_lock);
  g_queue.push_back(e);
  g_queue_changes++;
}

bool TakeEvent(Event* out) {
  std::lock_guard<std::mutex> lock(g_queue_lock);
  if (g_queue.empty()) return false;
  *out = g_queue.front();
  g_queue.pop_front();
  g_queue_changes++;
  return true;
}

bool PeekEvent(Event* out) {
  std::lock_guard<std::mutex> lock(g_queue_lock);
  if (g_queue.empty()) return false;
  *out = g_queue.front();
  return true;
}

bool TakeEventOfKind(EventKind kind, Event* out, MouseButton button) {
  std::lock_guard<std::mutex> lock(g_queue_lock);
  for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
    if (Matches(*it, kind, button)) {
      *out = *it;
      g_queue.erase(it);
      g_queue_changes++;
      return true;
    }
  }
  return false;
}

void RemovePendingEvents(EventKind kind, MouseButton button) {
  std::lock_guard<std::mutex> lock(g_queue_lock);
  if (std::erase_if(g_queue, [&](const Event& e) { return Matches(e, kind, button); })) g_queue_changes++;
}

void RemovePendingEventsAnyButton(EventKind kind) {
  std::lock_guard<std::mutex> lock(g_queue_lock);
  if (std::erase_if(g_queue, [&](const Event& e) { return e.kind == kind; })) g_queue_changes++;
}

size_t PendingEventCount() {
  std::lock_guard<std::mutex> lock(g_queue_lock);
  return g_queue.size();
}

void ClearEventQueue() {
  std::lock_guard<std::mutex> lock(g_queue_lock);
  g_queue.clear();
  g_queue_changes++;
}

static uint64_t QueueChanges() {
  std::lock_guard<std::mutex> lock(g_queue_lock);
  return g_queue_changes;
}

//-----------------------------------------------------------------------------
// [SECTION] Input state and key names
//-----------------------------------------------------------------------------

InputState& Input() {
  static InputState state;
  return state;
}

namespace {
struct KeyNameRow {
  const char* name;
  Key         key;
  bool        game;   // part of the game's key table (checkkey, KeyDown)
};
}  // namespace

static const KeyNameRow kKeyNames[] = {
    {"SPACE", KEY_SPACE, true},       {"ESC", KEY_ESC, true},
    {"CTRL", KEY_CTRL, true},         {"UP", KEY_UP, true},
    {"DOWN", KEY_DOWN, true},         {"LEFT", KEY_LEFT, true},
    {"RIGHT", KEY_RIGHT, true},       {"F1", KEY_F1, true},
    {"F2", KEY_F2, true},             {"F3", KEY_F3, true},
    {"F4", KEY_F4, true},             {"F5", KEY_F5, true},
    {"F6", KEY_F6, true},             {"F7", KEY_F7, true},
    {"F8", KEY_F8, true},             {"F9", KEY_F9, true},
    {"F10", KEY_F10, true},           {"F11", KEY_F11, true},
    {"F12", KEY_F12, true},           {"RETURN", KEY_RETURN, true},
    {"ENTER", KEY_RETURN, true},      {"PAGEUP", KEY_PAGEUP, true},
    {"PAGEDOWN", KEY_PAGEDOWN, true}, {"SHIFT", KEY_SHIFT, true},
    {"ALT", KEY_ALT, false},          {"TAB", KEY_TAB, false},
    {"BACKSPACE", KEY_BACKSPACE, false}, {"HOME", KEY_HOME, false},
    {"END", KEY_END, false},          {"INSERT", KEY_INSERT, false},
    {"DELETE", KEY_DELETE, false},
};

static char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

static Key LookUpKey(std::string_view name, bool any) {
  if (name.size() == 1) {
    char c = AsciiUpper(name[0]);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return Key(c);
    if (c == ' ') return KEY_SPACE;
    return KEY_NONE;
  }
  if (name.empty() || name.size() > 63) return KEY_NONE;
  std::string upper(name);
  for (char& c : upper) c = AsciiUpper(c);
  for (const KeyNameRow& row : kKeyNames)
    if ((row.game || any) && upper == row.name) return row.key;
  return KEY_NONE;
}

Key KeyFromName(std::string_view name) { return LookUpKey(name, false); }
Key KeyFromAnyName(std::string_view name) { return LookUpKey(name, true); }

std::string KeyName(Key key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::string(1, char(key));
  for (const KeyNameRow& row : kKeyNames)
    if (row.key == key) return row.name;
  return "";
}

//-----------------------------------------------------------------------------
// [SECTION] Front buffer, presentation, screenshots
//-----------------------------------------------------------------------------

FrontBuffer& Front() {
  static FrontBuffer front;
  return front;
}

void SetScreenSize(int32_t w, int32_t h) {
  FrontBuffer& f = Front();
  f.width = std::max(w, 1);
  f.height = std::max(h, 1);
  f.stride = (f.width * 3 + 3) & ~3;
  f.pixels.assign(size_t(f.stride) * f.height, 0);
  if (g_backend->resize) g_backend->resize(f.width, f.height);
}

void PresentRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  const FrontBuffer& f = Front();
  int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  int32_t x1 = std::min<int64_t>(int64_t(x) + w, f.width);
  int32_t y1 = std::min<int64_t>(int64_t(y) + h, f.height);
  if (x1 <= x0 || y1 <= y0) return;
  if (g_backend->present) g_backend->present(x0, y0, x1 - x0, y1 - y0);
}

void PresentAll() { PresentRect(0, 0, Front().width, Front().height); }

namespace {
struct PngWriter {
  png_structp png = nullptr;
  png_infop   info = nullptr;
  std::string bytes;   // the encoded file
  ~PngWriter() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};
}  // namespace

static void AppendPngBytes(png_structp png, png_bytep data, png_size_t n) {
  static_cast<PngWriter*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char*>(data), n);
}

static void FlushPngBytes(png_structp) {}

// Writes rows top-down as RGB; the front buffer is BGR bottom-up.
static bool WritePngRows(PngWriter& p, const FrontBuffer& f, std::vector<uint8_t>& row) {
  if (setjmp(png_jmpbuf(p.png))) return false;
  png_set_write_fn(p.png, &p, AppendPngBytes, FlushPngBytes);
  png_set_IHDR(p.png, p.info, f.width, f.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p.png, p.info);
  for (int32_t y = 0; y < f.height; y++) {
    const uint8_t* src = f.Row(y);
    for (int32_t x = 0; x < f.width; x++) {
      row[x * 3 + 0] = src[x * 3 + 2];
      row[x * 3 + 1] = src[x * 3 + 1];
      row[x * 3 + 2] = src[x * 3 + 0];
    }
    png_write_row(p.png, row.data());
  }
  png_write_end(p.png, p.info);
  return true;
}

// Encoded in memory and written through a temporary file renamed over the
// old one: a reader never sees half a picture, and a failed write keeps the
// previous screenshot of that name whole.
bool WriteFrontBufferPng(const std::string& path) {
  const FrontBuffer& f = Front();
  if (f.width <= 0 || f.height <= 0) return false;
  PngWriter p;
  p.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!p.png) return false;
  p.info = png_create_info_struct(p.png);
  if (!p.info) return false;
  std::vector<uint8_t> row(size_t(f.width) * 3);
  if (!WritePngRows(p, f, row)) return false;
  return AtomicWriteFile(path, p.bytes);
}

//-----------------------------------------------------------------------------
// [SECTION] Idle
//-----------------------------------------------------------------------------

namespace {
struct IdleTick {
  IdleTickFn fn;
  uint32_t   interval_ms;
  uint64_t   next_due;       // ElapsedMs() value
};
}  // namespace
static std::vector<IdleTick> g_ticks;

void RegisterIdleTick(IdleTickFn fn, uint32_t interval_ms) {
  g_ticks.push_back({fn, std::max<uint32_t>(interval_ms, 1), ElapsedMs() + interval_ms});
}

// The clock starts anew at PlatformInit.
static void RestartIdleTicks() {
  for (IdleTick& t : g_ticks) t.next_due = ElapsedMs() + t.interval_ms;
}

static void RunDueTicks() {
  uint64_t now = ElapsedMs();
  for (size_t i = 0; i < g_ticks.size(); i++) {   // a tick may register another
    IdleTick& t = g_ticks[i];
    if (now < t.next_due) continue;
    // A long sleep (a window run that was blocked) runs the tick once, not once
    // per missed interval.
    t.next_due = std::max(t.next_due + t.interval_ms, now + 1);
    IdleTickFn fn = t.fn;
    fn();
  }
}

static int64_t Earlier(int64_t bound, int64_t other) {
  if (other < 0) return bound;
  return bound < 0 ? other : std::min(bound, other);
}

// The queue as the previous headless input wait without deadline left it.
static uint64_t g_queue_changes_at_last_wait = UINT64_MAX;

// Headless, at an input wait that only input can end: true when no input will
// come and the wait has nothing left to read. Events that stay in the queue
// untouched from one such round to the next are ones the wait ignores.
static bool NothingMoreToRead() {
  uint64_t changes = QueueChanges();
  bool untouched = changes == g_queue_changes_at_last_wait;
  g_queue_changes_at_last_wait = changes;
  return PendingEventCount() == 0 || untouched;
}

void PlatformIdle(IdleKind kind, int32_t max_ms) {
  bool scripted = HasScriptedInput();
  const size_t events_left = scripted ? ScriptedEventsLeft() : 0;
  // An unbounded input wait was told that only input can end it. When an
  // event that leaves nothing to read (a screenshot) brings a timed event
  // next, return too: the caller bounds its next round by that event and by
  // its animation steps, where sleeping on here would skip the steps.
  const bool rebound = kind == IdleKind::InputWait && max_ms < 0;
  if (scripted && (DeliverScriptedInput(kind) ||
                   (rebound && ScriptedEventsLeft() != events_left && ScriptedInputDueIn() >= 0))) {
    RunDueTicks();
    return;   // a wait has something to look at: no sleep
  }
  RunDueTicks();
  int64_t bound = max_ms < 0 ? -1 : max_ms;
  if (scripted) bound = Earlier(bound, ScriptedInputDueIn());
  if (g_headless && kind == IdleKind::InputWait && bound < 0) {
    if (NothingMoreToRead()) {
      // Either the input is used up, or what is left is an answer for a
      // message box nobody shows.
      if (scripted && ScriptedEventsLeft() > 0) ReportScriptedInputStuck();
      EngineExit(0, ExitReason::InputExhausted);
    }
  } else {
    g_queue_changes_at_last_wait = UINT64_MAX;
  }
  uint64_t now = ElapsedMs();
  for (const IdleTick& t : g_ticks)
    bound = Earlier(bound, t.next_due > now ? int64_t(t.next_due - now) : 0);
  if (g_backend->idle) {
    g_backend->idle(kind, int32_t(std::min<int64_t>(bound, INT32_MAX)));
  } else {
    SleepMs(uint32_t(bound < 0 ? 5 : std::clamp<int64_t>(bound, 1, 5)));
  }
  if (scripted) DeliverScriptedInput(kind);
  RunDueTicks();
  AdvanceNullAudio();
}

//-----------------------------------------------------------------------------
// [SECTION] Message boxes
//-----------------------------------------------------------------------------

namespace {
struct MessageBoxRecord {
  std::string caption, text;
  std::string answer;
};
}  // namespace
static std::vector<MessageBoxRecord> g_message_boxes;

static const char* AnswerName(MsgAnswer a) {
  switch (a) {
    case MsgAnswer::Ok: return "ok";
    case MsgAnswer::Cancel: return "cancel";
    case MsgAnswer::Yes: return "yes";
    case MsgAnswer::No: return "no";
  }
  return "ok";
}

MsgAnswer ShowMessageBox(const std::string& caption_utf8, const std::string& text_utf8,
                         MsgButtons buttons, MsgIcon icon) {
  g_message_boxes.push_back({caption_utf8, text_utf8, ""});
  size_t index = g_message_boxes.size() - 1;
  if (Options().verbose) std::fprintf(stderr, "kelv: message box: %s: %s\n", caption_utf8.c_str(), text_utf8.c_str());
  MsgAnswer answer = buttons == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
  if (g_exit_started && g_headless) {
    // The run is ending (destroy handling): nobody answers, take the default.
  } else if (HasScriptedInput() && ScriptedMessageBoxAnswer(buttons, g_headless, &answer)) {
  } else if (g_headless) {
    EngineExit(0, ExitReason::InputExhausted);   // a message box waits for input
  } else if (g_backend->message_box) {
    answer = g_backend->message_box(caption_utf8, text_utf8, buttons, icon);
  } else if (g_backend == &kNoBackend && !Options().headless && kSdlBackend.message_box) {
    // Start-up checks before the window exists: SDL's own box.
    answer = kSdlBackend.message_box(caption_utf8, text_utf8, buttons, icon);
  }
  g_message_boxes[index].answer = AnswerName(answer);
  return answer;
}

//-----------------------------------------------------------------------------
// [SECTION] Cursor, pointer, clipboard, window
//-----------------------------------------------------------------------------

namespace {
struct WindowState {
  std::string title;
  std::string clipboard;       // when the backend has no clipboard
  bool        fullscreen = false;
  bool        cursor_visible = true;
  bool        shown = true;
  bool        text_input = false;
};
}  // namespace
static WindowState g_window;

// What one run left behind (the ticks, the boxes shown, the window state).
static void ForgetRunState() {
  g_queue_changes_at_last_wait = UINT64_MAX;
  g_ticks.clear();
  g_message_boxes.clear();
  g_window = WindowState();
  g_exit_caption.clear();
  g_exit_message.clear();
}

void SetCursorVisible(bool visible) {
  g_window.cursor_visible = visible;
  if (g_backend->set_cursor_visible) g_backend->set_cursor_visible(visible);
}

void SetCursorImage(const std::vector<uint8_t>& bgra, int32_t w, int32_t h, int32_t hot_x, int32_t hot_y) {
  if (!bgra.empty() && (w <= 0 || h <= 0 || bgra.size() < size_t(w) * h * 4)) return;  // malformed picture
  if (g_backend->set_cursor_image) g_backend->set_cursor_image(bgra, w, h, hot_x, hot_y);
}

void WarpPointer(int32_t x, int32_t y) {
  if (g_backend->warp_pointer) {
    g_backend->warp_pointer(x, y);
    return;
  }
  InputState& in = Input();
  in.pointer_x = x;
  in.pointer_y = y;
  Event e{EventKind::MouseMove};
  e.x = x;
  e.y = y;
  PostEvent(e);
}

void SetClipboardText(const std::string& utf8) {
  g_window.clipboard = utf8;
  if (g_backend->set_clipboard) g_backend->set_clipboard(utf8);
}

std::string GetClipboardText() {
  if (g_backend->get_clipboard) return g_backend->get_clipboard();
  return g_window.clipboard;
}

void SetWindowTitle(const std::string& utf8) {
  g_window.title = utf8;
  if (g_backend->set_title) g_backend->set_title(utf8);
}

void SetFullScreen(bool on) {
  g_window.fullscreen = on;
  if (g_backend->set_fullscreen) g_backend->set_fullscreen(on);
}

bool IsFullScreen() { return g_window.fullscreen; }
static void SetFullScreenState(bool on) { g_window.fullscreen = on; }

void ShowMainWindow(bool show) {
  g_window.shown = show;
  if (g_backend->show_window) g_backend->show_window(show);
}

void SetTextInputActive(bool on) {
  g_window.text_input = on;
  if (g_backend->text_input) g_backend->text_input(on);
}

//-----------------------------------------------------------------------------
// [SECTION] Dump sections of the platform
//-----------------------------------------------------------------------------

// The hash covers the picture as RGB rows top-down without padding: the same
// bytes as the pixels of a screenshot PNG.
static std::string FrontBufferSha256() {
  const FrontBuffer& f = Front();
  Sha256 h;
  Sha256Init(&h);
  std::vector<uint8_t> row(size_t(std::max(f.width, 0)) * 3);
  for (int32_t y = 0; y < f.height && !f.pixels.empty(); y++) {
    const uint8_t* src = f.Row(y);
    for (int32_t x = 0; x < f.width; x++) {
      row[x * 3 + 0] = src[x * 3 + 2];
      row[x * 3 + 1] = src[x * 3 + 1];
      row[x * 3 + 2] = src[x * 3 + 0];
    }
    Sha256Update(&h, row.data(), row.size());
  }
  return Sha256HexFinal(&h);
}

static void DumpScreen(JsonWriter& w) {
  w.BeginObject();
  w.Key("width");
  w.Int(Front().width);
  w.Key("height");
  w.Int(Front().height);
  w.Key("sha256");
  w.String(FrontBufferSha256());
  w.EndObject();
}

static void DumpWindow(JsonWriter& w) {
  w.BeginObject();
  w.Key("title");
  w.String(g_window.title);
  w.Key("fullscreen");
  w.Bool(g_window.fullscreen);
  w.Key("cursor_visible");
  w.Bool(g_window.cursor_visible);
  w.EndObject();
}

static void DumpHostRequests(JsonWriter& w) {
  w.BeginArray();
  for (const std::string& r : HostRequests()) w.String(r);
  w.EndArray();
}

static void DumpMessageBoxes(JsonWriter& w) {
  w.BeginArray();
  for (const MessageBoxRecord& m : g_message_boxes) {
    w.BeginObject();
    w.Key("caption");
    w.String(m.caption);
    w.Key("text");
    w.String(m.text);
    w.Key("answer");
    w.String(m.answer);
    w.EndObject();
  }
  w.EndArray();
}

static void RegisterPlatformDumpSections() {
  RegisterDumpSection("screen", DumpScreen);
  RegisterDumpSection("window", DumpWindow);
  RegisterDumpSection("menu", DumpMenu);
  RegisterDumpSection("host_requests", DumpHostRequests);
  RegisterDumpSection("message_boxes", DumpMessageBoxes);
}
