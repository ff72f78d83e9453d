// The platform layer: everything the engine needs from the outside world goes
// through here. One interface, two backends ("sdl": a real window, "headless":
// no window, a virtual clock, scripted input). The engine owns the event queue,
// the input state, the front buffer and the menu model; a backend only feeds
// events in and shows the front buffer.
//
// Index
//   [SECTION] Exit of the engine
//   [SECTION] Clock
//   [SECTION] Events and the event queue
//   [SECTION] Input state and key names
//   [SECTION] Front buffer and presentation
//   [SECTION] Idle: the one place where waits sleep
//   [SECTION] Message boxes
//   [SECTION] Cursor, pointer, clipboard, window
//   [SECTION] Backend record
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_device.h"

//-----------------------------------------------------------------------------
// [SECTION] Exit of the engine
//-----------------------------------------------------------------------------

// Why the run ended; written as "exit.reason" in the dump.
enum class ExitReason { End, Error, InputExhausted, Timeout, Close, Usage, Directive };
const char* ExitReasonName(ExitReason r);

// Thrown by EngineExit and caught by the program start, which then runs the
// destroy handling (kept files, sound shutdown, dump) and returns the status.
// Nothing between a command handler and main() may swallow it.
struct EngineExitSignal {
  int        status;
  ExitReason reason;
};

// Ends the run: unwinds to the program start with the given exit status.
[[noreturn]] void EngineExit(int status, ExitReason reason);

// Caption and message of the fatal error that ended the run (UTF-8), for the dump.
void SetExitMessage(const std::string& caption_utf8, const std::string& message_utf8);
const std::string& ExitCaption();
const std::string& ExitMessage();

//-----------------------------------------------------------------------------
// [SECTION] Clock
//-----------------------------------------------------------------------------

// Wrapping 32-bit millisecond count. Headless: virtual, moves only when the
// engine sleeps. Every clock reading of the engine goes through here.
uint32_t NowMs();
// Plain sleep (no event handling). Headless: advances the virtual clock.
void SleepMs(uint32_t ms);
// Virtual milliseconds since the run began (for the dump and --max-virtual-ms).
uint64_t ElapsedMs();

//-----------------------------------------------------------------------------
// [SECTION] Events and the event queue
//-----------------------------------------------------------------------------

enum class EventKind : uint8_t {
  MouseMove,   // x, y
  ButtonDown,  // button, x, y
  ButtonUp,    // button, x, y
  Wheel,       // delta: +1 per step up, -1 per step down
  KeyDown,     // key
  KeyUp,       // key
  Char,        // code: the character in the script code page: a byte < 0x80
               // (space, 13 Enter, 27 Esc, 9 Tab, 8 Backspace, letters, digits),
               // or a GBK double-byte character as lead << 8 | trail (0xC4E3)
  Command,     // code: a menu command number (40001 …, font items below 40001)
  Close,       // the window's close button
  User,        // code: engine-defined messages (1034 end of a winexec wait, …)
};

enum class MouseButton : uint8_t { Left = 0, Right = 1, Middle = 2 };

struct Event {
  EventKind   kind;
  MouseButton button = MouseButton::Left;
  int32_t     key    = 0;   // Key value for KeyDown / KeyUp
  int32_t     code   = 0;   // Char code, Command id, User message
  int32_t     x = 0, y = 0; // game pixels
  int32_t     delta  = 0;   // wheel steps
};

void PostEvent(const Event& e);              // append to the queue
bool TakeEvent(Event* out);                  // take the oldest; false when empty
bool PeekEvent(Event* out);                  // look at the oldest without taking it
bool TakeEventOfKind(EventKind kind, Event* out, MouseButton button = MouseButton::Left);
// Removes every pending event of a kind (for ButtonUp/ButtonDown only those of `button`).
void RemovePendingEvents(EventKind kind, MouseButton button = MouseButton::Left);
// Removes every pending event of a kind, whatever the button.
void RemovePendingEventsAnyButton(EventKind kind);
size_t PendingEventCount();
void ClearEventQueue();

//-----------------------------------------------------------------------------
// [SECTION] Input state and key names
//-----------------------------------------------------------------------------

// Keys the engine can name. Letters and digits use their upper-case ASCII code.
enum Key : int32_t {
  KEY_NONE = 0,
  KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_RETURN = 13, KEY_ESC = 27, KEY_SPACE = 32,
  // '0'..'9' = 48..57, 'A'..'Z' = 65..90
  KEY_CTRL = 256, KEY_SHIFT, KEY_ALT,
  KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT,
  KEY_PAGEUP, KEY_PAGEDOWN, KEY_HOME, KEY_END, KEY_INSERT, KEY_DELETE,
  KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12,
  KEY_COUNT
};

// The key for a name of the key table ("a", "F5", "SPACE", "return", " " …),
// case-insensitive; KEY_NONE for an unknown name (never down).
Key KeyFromName(std::string_view name);
// Also the keys outside the game's key table (ALT, TAB, BACKSPACE, HOME, END,
// INSERT, DELETE), for input files and tools; games never see these names.
Key KeyFromAnyName(std::string_view name);
// The canonical name of a key ("A", "F5", "SPACE" …); "" for KEY_NONE.
std::string KeyName(Key key);

struct InputState {
  bool    key_down[KEY_COUNT] = {};  // held keys
  bool    button_down[3]      = {};  // held mouse buttons
  int32_t pointer_x = 0, pointer_y = 0; // game pixels
  bool    focused = true;           // the game window is in front
};
InputState& Input();                 // the one input state, written by the backends

//-----------------------------------------------------------------------------
// [SECTION] Front buffer and presentation
//-----------------------------------------------------------------------------

// A W×H 24-bit picture that *is* what the window shows: BGR, bottom-up rows,
// each row padded to a multiple of 4 bytes (the layout of the engine's surfaces,
// so a paint is a row copy).
struct FrontBuffer {
  int32_t              width = 0, height = 0;
  int32_t              stride = 0;   // bytes per row
  std::vector<uint8_t> pixels;       // stride * height bytes; row 0 is the bottom row
  uint8_t*       Row(int32_t y)       { return pixels.data() + size_t(height - 1 - y) * stride; } // y from the top
  const uint8_t* Row(int32_t y) const { return pixels.data() + size_t(height - 1 - y) * stride; }
};
FrontBuffer& Front();
// Sets the game size (the front buffer is reallocated black; the window resized).
void SetScreenSize(int32_t w, int32_t h);
// Marks a rectangle of the front buffer changed; the backend shows it.
void PresentRect(int32_t x, int32_t y, int32_t w, int32_t h);
void PresentAll();
// Writes the front buffer as a PNG file (UTF-8 path). False on failure.
bool WriteFrontBufferPng(const std::string& path);

//-----------------------------------------------------------------------------
// [SECTION] Idle: the one place where waits sleep
//-----------------------------------------------------------------------------

enum class IdleKind : uint8_t {
  Other,      // timed waits, per-character delays, transitions, animation waits
  InputWait,  // click and page waits, button/choice waits, click/lrclick, dialogs
};

// Every wait loop calls this once per round. It moves external input into the
// event queue and sleeps at most max_ms (until the next event or deadline in a
// window; headless, straight to the deadline or the next scheduled event).
// max_ms < 0: no deadline, only input can end the wait. Headless, an input wait
// without deadline and without input left ends the run ("input-exhausted").
void PlatformIdle(IdleKind kind, int32_t max_ms);

// A periodic job run on the main thread inside PlatformIdle (the 30 ms audio
// and movie tick). The idle never sleeps past its next due time, so a headless
// run that sleeps straight to a far deadline still runs every tick. Ticks are
// counted from PlatformInit and forgotten at PlatformShutdown.
using IdleTickFn = void (*)();
void RegisterIdleTick(IdleTickFn fn, uint32_t interval_ms);

//-----------------------------------------------------------------------------
// [SECTION] Message boxes
//-----------------------------------------------------------------------------

enum class MsgButtons : uint8_t { Ok, OkCancel, YesNo };
enum class MsgIcon : uint8_t { None, Info, Warning, Error, Question };
enum class MsgAnswer : uint8_t { Ok, Cancel, Yes, No };

// Shows a modal message box (ImGui modal inside a nested pump once the window
// exists; headless: answered by the next "answer" line of the input file).
MsgAnswer ShowMessageBox(const std::string& caption_utf8, const std::string& text_utf8,
                         MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::None);

//-----------------------------------------------------------------------------
// [SECTION] Cursor, pointer, clipboard, window
//-----------------------------------------------------------------------------

void SetCursorVisible(bool visible);
// A cursor picture: 32-bit BGRA, top-down rows, hot spot; empty pixels = the arrow.
void SetCursorImage(const std::vector<uint8_t>& bgra, int32_t w, int32_t h, int32_t hot_x, int32_t hot_y);
void WarpPointer(int32_t x, int32_t y);     // game pixels
void SetClipboardText(const std::string& utf8);
std::string GetClipboardText();
void SetWindowTitle(const std::string& utf8);
void SetFullScreen(bool on);
bool IsFullScreen();
void ShowMainWindow(bool show);
// IME text input: on only while an input field is active.
void SetTextInputActive(bool on);

//-----------------------------------------------------------------------------
// [SECTION] Backend record
//-----------------------------------------------------------------------------

// A backend lacking a feature leaves its field empty; the core checks.
struct PlatformBackend {
  const char* name;
  bool      (*init)(int32_t w, int32_t h);         // create window / state
  void      (*shutdown)();
  uint32_t  (*now_ms)();
  void      (*sleep_ms)(uint32_t ms);
  void      (*idle)(IdleKind kind, int32_t max_ms);
  void      (*present)(int32_t x, int32_t y, int32_t w, int32_t h);
  void      (*resize)(int32_t w, int32_t h);
  MsgAnswer (*message_box)(const std::string& caption, const std::string& text, MsgButtons, MsgIcon);
  void      (*set_cursor_visible)(bool);
  void      (*set_cursor_image)(const std::vector<uint8_t>&, int32_t, int32_t, int32_t, int32_t);
  void      (*warp_pointer)(int32_t x, int32_t y);
  void      (*set_clipboard)(const std::string&);
  std::string (*get_clipboard)();
  void      (*set_title)(const std::string&);
  void      (*set_fullscreen)(bool);
  void      (*show_window)(bool);
  void      (*menu_changed)();                     // the menu model changed: redraw the bar
  void      (*text_input)(bool on);                // IME text input while a field is active
  // Optional: milliseconds since init as a 64-bit count (empty: the core
  // measures with the steady clock).
  uint64_t  (*elapsed_ms)();
  // Audio device (empty, or open_audio returning false: the core uses the
  // null sink). The pull function runs on the device's thread.
  bool      (*open_audio)(AudioPullFn fn, void* user, AudioDeviceInfo* info);
  void      (*close_audio)();
  void      (*lock_audio)();
  void      (*unlock_audio)();
};

extern const PlatformBackend kSdlBackend;
extern const PlatformBackend kHeadlessBackend;

// Chooses and initialises the backend by name ("sdl" or "headless"): the
// front buffer is made W×H black, then the backend's init runs.
bool PlatformInit(const char* backend_name, int32_t w, int32_t h);
void PlatformShutdown();
// The backend in use; before PlatformInit a record with every field empty.
const PlatformBackend& Backend();
bool IsHeadless();
