// Scripted input and the text log: the input-file parser, the delivery of the
// scripted events at the engine's idle points, answers to message boxes, and
// the --text-log writer.
//
// Delivery rule. Events are taken in order. An event without a preceding wait
// line goes to the next input wait (a click wait, a button wait, a message
// box …): that is how a person answers a game, and it keeps input files
// independent of text speed and animation timing. An event after "wait MS"
// goes to the first idle point of any kind once MS virtual ms have passed
// since the previous delivered event. keydown, keyup and move go to the next
// idle point of any kind. At most one event that a wait consumes (a click, a
// key, a menu command …) is delivered per idle point, so that each wait gets
// its own.
//
// Index
//   [SECTION] Parser
//   [SECTION] Delivery
//   [SECTION] Message boxes
//   [SECTION] Text log
#include "platform/automation.h"

#include <cstdio>
#include <cstring>

#include <algorithm>

#include "platform/encoding.h"
#include "platform/options.h"

//-----------------------------------------------------------------------------
// [SECTION] Parser
//-----------------------------------------------------------------------------

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The words are views into s, not copies, so they are valid only as long as the text they were cut
// from. Runs of blanks count as one separator and no empty word is stored: " 10  20 " gives "10"
// and "20".
static std::vector<std::string_view> SplitWords(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) i++;
    size_t start = i;
    while (i < s.size() && !IsBlank(s[i])) i++;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// Changes the ASCII letters only. The bytes of a multi-byte UTF-8 character lie outside A to Z and
// pass through unchanged.
static std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Takes plain digits without a sign. The limit of ten characters keeps v at 9999999999 or less, so
// the 64-bit sum cannot overflow before the range check: "2147483647" passes, "2147483648" fails.
// *out is written only on success.
static bool ParseCount(std::string_view s, int32_t* out) {
  if (s.empty() || s.size() > 10) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > INT32_MAX) return false;
  *out = int32_t(v);
  return true;
}

static bool ParseButton(std::string_view word, MouseButton* out) {
  std::string w = Lower(word);
  if (w == "left") *out = MouseButton::Left;
  else if (w == "right") *out = MouseButton::Right;
  else if (w == "middle") *out = MouseButton::Middle;
  else return false;
  return true;
}

// Converts the text of a "type" line to Char codes; false at the first
// character the script code page cannot hold.
static bool TypeChars(std::string_view utf8, std::vector<int32_t>* out, std::string* bad) {
  for (size_t i = 0; i < utf8.size();) {
    size_t start = i;
    uint32_t cp = DecodeUtf8(utf8, &i);
    // DecodeUtf8 moves i past what it read; this step guarantees progress when it did not.
    if (i == start) i++;   // never stall on a broken sequence
    if (cp < 0x80) {
      out->push_back(int32_t(cp));
      continue;
    }
    uint8_t gbk[2];
    // U+FFFD, the replacement character, is refused without a lookup and so ends up in the error
    // below.
    int n = (cp == 0xFFFD) ? 0 : UnicodeToGbkChar(cp, gbk);
    if (n == 1) {
      out->push_back(gbk[0]);
    } else if (n == 2) {
      // The lead byte goes into the high half: the bytes B0 A1 become the single code 0xB0A1.
      out->push_back(int32_t(gbk[0]) << 8 | gbk[1]);
    } else {
      *bad = std::string(utf8.substr(start, i - start));
      return false;
    }
  }
  return true;
}

// Parses one line that is not blank or a comment; false with *what on error.
static bool ParseLine(std::string_view line, ScriptedEvent* e, int64_t* wait, bool* is_wait, std::string* what) {
  *is_wait = false;
  size_t p = 0;
  while (p < line.size() && !IsBlank(line[p])) p++;
  std::string word = Lower(line.substr(0, p));
  // "type" is handled before the '#' cut and the word split, because its text is taken literally:
  // inner and trailing blanks and a '#' are typed too.
  if (word == "type") {
    if (p < line.size()) p++;   // one blank separates the word from the text
    std::string_view text = line.substr(p);
    if (text.empty()) { *what = "type needs the text to type"; return false; }
    e->kind = ScriptedKind::Type;
    std::string bad;
    if (!TypeChars(text, &e->chars, &bad)) {
      *what = "the character '" + bad + "' cannot be typed (the game's code page lacks it)";
      return false;
    }
    return true;
  }
  std::string_view rest = line.substr(p);
  // The rest of the line from a '#' on is a comment, even directly after a word: "click 10
  // 20#here" still has the arguments 10 and 20.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::vector<std::string_view> a = SplitWords(rest);
  auto count = [&](size_t lo, size_t hi, const char* syntax) {
    if (a.size() >= lo && a.size() <= hi) return true;
    *what = std::string("expected: ") + syntax;
    return false;
  };
  // Indexes a[first] and a[first + 1] unchecked, so each caller must have checked the number of
  // words first.
  auto position = [&](size_t first, const char* syntax) {
    if (!ParseCount(a[first], &e->x) || !ParseCount(a[first + 1], &e->y)) {
      *what = std::string("bad position (game pixels, 0 or more); expected: ") + syntax;
      return false;
    }
    e->has_pos = true;
    return true;
  };
  // Shared by the three key events; the key lands in e->value, from where Perform casts it back to
  // Key.
  auto key = [&](const char* syntax) {
    if (!count(1, 1, syntax)) return false;
    Key k = KeyFromAnyName(a[0]);
    if (k == KEY_NONE) { *what = "unknown key name '" + std::string(a[0]) + "'"; return false; }
    e->value = k;
    return true;
  };

  if (word == "click" || word == "rclick" || word == "mclick") {
    e->kind = word == "click" ? ScriptedKind::Click : word == "rclick" ? ScriptedKind::RClick : ScriptedKind::MClick;
    std::string syntax = word + " [X Y]";
    if (a.size() != 0 && a.size() != 2) { *what = "expected: " + syntax; return false; }
    // Without a position has_pos stays as it was, and the click lands wherever the pointer already
    // is.
    return a.empty() || position(0, syntax.c_str());
  }
  if (word == "press" || word == "release") {
    e->kind = word == "press" ? ScriptedKind::Press : ScriptedKind::Release;
    std::string syntax = word + " left|right|middle X Y";
    // The size test comes first so that a[0] exists when ParseButton reads it.
    if (a.size() != 3 || !ParseButton(a[0], &e->button)) { *what = "expected: " + syntax; return false; }
    return position(1, syntax.c_str());
  }
  if (word == "move") {
    e->kind = ScriptedKind::Move;
    // The order of the two calls matters: position may read the words only after count has
    // accepted them.
    return count(2, 2, "move X Y") && position(0, "move X Y");
  }
  if (word == "wheel") {
    e->kind = ScriptedKind::Wheel;
    if (!count(1, 1, "wheel up|down")) return false;
    std::string dir = Lower(a[0]);
    if (dir != "up" && dir != "down") { *what = "expected: wheel up|down"; return false; }
    // The sign becomes the delta of the wheel event in Perform: 1 is up, -1 is down.
    e->value = dir == "up" ? 1 : -1;
    return true;
  }
  if (word == "key") { e->kind = ScriptedKind::Key; return key("key NAME"); }
  if (word == "keydown") { e->kind = ScriptedKind::KeyDown; return key("keydown NAME"); }
  if (word == "keyup") { e->kind = ScriptedKind::KeyUp; return key("keyup NAME"); }
  if (word == "answer") {
    e->kind = ScriptedKind::Answer;
    if (!count(1, 1, "answer yes|no|ok|cancel")) return false;
    std::string v = Lower(a[0]);
    if (v == "yes") e->answer = MsgAnswer::Yes;
    else if (v == "no") e->answer = MsgAnswer::No;
    else if (v == "ok") e->answer = MsgAnswer::Ok;
    else if (v == "cancel") e->answer = MsgAnswer::Cancel;
    else { *what = "expected: answer yes|no|ok|cancel"; return false; }
    return true;
  }
  if (word == "menu") {
    e->kind = ScriptedKind::Menu;
    if (!count(1, 1, "menu ID")) return false;
    if (!ParseCount(a[0], &e->value) || e->value == 0) { *what = "bad menu command number '" + std::string(a[0]) + "'"; return false; }
    return true;
  }
  if (word == "close") {
    e->kind = ScriptedKind::Close;
    return count(0, 0, "close");
  }
  if (word == "screenshot") {
    e->kind = ScriptedKind::Screenshot;
    if (!count(1, 1, "screenshot NAME")) return false;
    // n[0] below needs a non-empty name, which holds because SplitWords stores no empty words.
    std::string_view n = a[0];
    // A plain file name: the input file chooses a name, never a directory.
    if (n[0] == '.' || n.find('/') != std::string_view::npos || n.find('\\') != std::string_view::npos) {
      *what = "a screenshot name is a plain file name (no '/', '\\' or leading '.')";
      return false;
    }
    e->name = std::string(n);
    return true;
  }
  if (word == "wait") {
    // Consecutive waits add up: "wait 100" and "wait 200" make 300. The value -1 means that no
    // wait line came before, which differs from "wait 0": that one makes the next event due at
    // once, at an idle point of any kind.
    int32_t ms;
    if (!count(1, 1, "wait MS")) return false;
    if (!ParseCount(a[0], &ms)) { *what = "bad wait time '" + std::string(a[0]) + "' (milliseconds, 0 or more)"; return false; }
    *wait = (*wait < 0 ? 0 : *wait) + ms;
    *is_wait = true;
    return true;
  }
  *what = "unknown event '" + std::string(line.substr(0, p)) + "'";
  return false;
}

// Fills *out in file order and stops at the first bad line, with an error of the form "file:line:
// reason". On failure *out may hold the events read so far, so a caller should not use it then.
bool ParseInputScript(std::string_view text, const std::string& file_name,
                      std::vector<ScriptedEvent>* out, std::string* error) {
  out->clear();
  // A UTF-8 byte order mark would otherwise stick to the first word and make it unknown.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int64_t wait = -1;
  int32_t line_no = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    // Without a newline nl is npos, and substr then takes all that is left, so a last line without
    // a line end is still read.
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Counted before blank and comment lines are skipped, so that the numbers in messages match
    // those of an editor.
    line_no++;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (line.empty() || line[0] == '#') continue;
    if (line.find('\0') != std::string_view::npos) {
      *error = file_name + ":" + std::to_string(line_no) + ": a NUL byte in the line";
      return false;
    }
    // The kind is a placeholder; ParseLine sets the real one for each event it accepts.
    ScriptedEvent e{ScriptedKind::Close};
    e.line = line_no;
    bool is_wait = false;
    std::string what;
    if (!ParseLine(line, &e, &wait, &is_wait, &what)) {
      *error = file_name + ":" + std::to_string(line_no) + ": " + what;
      return false;
    }
    if (is_wait) continue;
    // The collected wait belongs to this event alone; resetting it to -1 makes the next event
    // start without one.
    e.wait_ms = wait;
    wait = -1;
    out->push_back(std::move(e));
  }
  return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Delivery
//-----------------------------------------------------------------------------

namespace {
// The state of the running script. Delivered events stay in the vector and next moves past them,
// so next never exceeds events.size(). loaded stays true after the last event, which lets a
// message box tell an exhausted script from no script.
struct Automation {
  bool                       loaded = false;
  std::string                file_name = "input";
  std::vector<ScriptedEvent> events;
  size_t                     next = 0;
  uint64_t                   last_delivery_ms = 0;  // ElapsedMs() of the previous delivery
  std::vector<Key>           release_next;          // "key" lines: released at the next idle point
};
}  // namespace
static Automation g_auto;

bool LoadInputFile(const std::string& path, std::string* error) {
  // Read directly: the input file is not a file of the game, and must not
  // count for --fail-nth-read.
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  bool ok = f != nullptr;
  if (f) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    // fread returns 0 both at the end of the file and on a read error; ferror tells them apart and
    // must be asked before the file is closed.
    ok = !std::ferror(f);
    std::fclose(f);
  }
  if (!ok) {
    *error = "cannot read the input file " + path;
    return false;
  }
  // Parsed into a local list first, so that a file with an error leaves the script already in
  // place untouched.
  std::vector<ScriptedEvent> events;
  if (!ParseInputScript(text, path, &events, error)) return false;
  SetScriptedInput(std::move(events));
  // Set after SetScriptedInput, which replaces the whole state and with it the file name.
  g_auto.file_name = path;
  return true;
}

void SetScriptedInput(std::vector<ScriptedEvent> events) {
  g_auto = Automation();
  g_auto.loaded = true;
  g_auto.events = std::move(events);
  g_auto.last_delivery_ms = ElapsedMs();
}

void ClearScriptedInput() { g_auto = Automation(); }

// Makes the pending wait count from now, without changing which event comes next.
void RestartScriptedInputClock() { g_auto.last_delivery_ms = ElapsedMs(); }
bool HasScriptedInput() { return g_auto.loaded; }
size_t ScriptedEventsLeft() { return g_auto.events.size() - g_auto.next; }

// A screenshot is not in this group: without a wait line it holds until an input wait, although it
// too lets the delivery go on to the next event.
static bool StateOnly(ScriptedKind k) {
  return k == ScriptedKind::Move || k == ScriptedKind::KeyDown || k == ScriptedKind::KeyUp;
}

static bool IsDue(const ScriptedEvent& e, uint64_t now) {
  // The time counts from the actual previous delivery, not from when that was due. With a delivery
  // at 1000 and a wait of 250 the event is due from 1250 on; if it goes out at 1300, the next wait
  // starts at 1300.
  return e.wait_ms >= 0 && now >= g_auto.last_delivery_ms + uint64_t(e.wait_ms);
}

static bool Deliverable(const ScriptedEvent& e, IdleKind kind, uint64_t now) {
  // A wait line overrides the kind of idle point, so even a click can be delivered outside an
  // input wait.
  if (e.wait_ms >= 0) return IsDue(e, now);
  return StateOnly(e.kind) || kind == IdleKind::InputWait;
}

// The character a key types, or 0.
static int32_t KeyChar(Key k) {
  // Letter keys have the codes of the capitals: 'A' gives 'A' with shift held and 'a' without.
  // Shift is read from the key state, so a "keydown" of it affects the keys after it. Digits
  // ignore it.
  if (k >= 'A' && k <= 'Z') return Input().key_down[KEY_SHIFT] ? k : k - 'A' + 'a';
  if (k >= '0' && k <= '9') return k;
  switch (k) {
    case KEY_SPACE: case KEY_RETURN: case KEY_ESC: case KEY_TAB: case KEY_BACKSPACE: return k;
    default: return 0;
  }
}

static void MovePointer(const ScriptedEvent& e) {
  InputState& in = Input();
  // An event without a position, or with the one the pointer already has, posts no MouseMove.
  if (!e.has_pos || (in.pointer_x == e.x && in.pointer_y == e.y)) return;
  in.pointer_x = e.x;
  in.pointer_y = e.y;
  Event m{EventKind::MouseMove};
  m.x = e.x;
  m.y = e.y;
  PostEvent(m);
}

// Uses the current pointer position, so MovePointer has to run first for an event that brings its
// own.
static void PostButton(EventKind kind, MouseButton b) {
  Event ev{kind};
  ev.button = b;
  ev.x = Input().pointer_x;
  ev.y = Input().pointer_y;
  PostEvent(ev);
}

static void PostKey(EventKind kind, Key k) {
  Event ev{kind};
  ev.key = k;
  PostEvent(ev);
}

static void PostChar(int32_t code) {
  Event ev{EventKind::Char};
  ev.code = code;
  PostEvent(ev);
}

static void PressKey(Key k) {
  // The state is set before the messages are posted, then KeyDown comes before the Char it
  // produces. Keys without a character post KeyDown alone.
  Input().key_down[k] = true;
  PostKey(EventKind::KeyDown, k);
  if (int32_t c = KeyChar(k)) PostChar(c);
}

static void ReleaseKey(Key k) {
  Input().key_down[k] = false;
  PostKey(EventKind::KeyUp, k);
}

static void TakeScreenshot(const ScriptedEvent& e) {
  std::string dir = Options().screenshot_dir.empty() ? "." : Options().screenshot_dir;
  std::string path = dir + "/" + e.name + ".png";
  // A failed screenshot is reported with its script line, and the run goes on.
  if (!WriteFrontBufferPng(path))
    std::fprintf(stderr, "kelv: %s:%d: cannot write the screenshot %s\n", g_auto.file_name.c_str(), e.line, path.c_str());
}

// Carries out one event; true when it is one a wait consumes.
static bool Perform(const ScriptedEvent& e) {
  InputState& in = Input();
  switch (e.kind) {
    case ScriptedKind::Click:
    case ScriptedKind::RClick:
    case ScriptedKind::MClick: {
      MouseButton b = e.kind == ScriptedKind::Click ? MouseButton::Left
                      : e.kind == ScriptedKind::RClick ? MouseButton::Right : MouseButton::Middle;
      MovePointer(e);
      // Both messages are posted together and button_down is left alone; the press and release
      // events are the ones that change it.
      PostButton(EventKind::ButtonDown, b);
      PostButton(EventKind::ButtonUp, b);
      return true;
    }
    case ScriptedKind::Press:
      MovePointer(e);
      in.button_down[int(e.button)] = true;
      PostButton(EventKind::ButtonDown, e.button);
      return true;
    case ScriptedKind::Release:
      MovePointer(e);
      in.button_down[int(e.button)] = false;
      PostButton(EventKind::ButtonUp, e.button);
      return true;
    case ScriptedKind::Move:
      MovePointer(e);
      return false;
    case ScriptedKind::Wheel: {
      Event ev{EventKind::Wheel};
      ev.delta = e.value;
      ev.x = in.pointer_x;
      ev.y = in.pointer_y;
      PostEvent(ev);
      return true;
    }
    case ScriptedKind::Key:
      PressKey(Key(e.value));
      // The key stays down until the next idle point or message box, where ReleaseHeldKeys posts
      // its KeyUp.
      g_auto.release_next.push_back(Key(e.value));
      return true;
    case ScriptedKind::KeyDown:
      PressKey(Key(e.value));
      return false;
    case ScriptedKind::KeyUp:
      ReleaseKey(Key(e.value));
      return false;
    case ScriptedKind::Type:
      // The whole text is posted at once and counts as one event, however many characters it has.
      for (int32_t c : e.chars) PostChar(c);
      return true;
    case ScriptedKind::Menu: {
      Event ev{EventKind::Command};
      ev.code = e.value;
      PostEvent(ev);
      return true;
    }
    case ScriptedKind::Close:
      PostEvent(Event{EventKind::Close});
      return true;
    case ScriptedKind::Screenshot:
      TakeScreenshot(e);
      // False lets the next event follow at the same idle point.
      return false;
    case ScriptedKind::Answer:
      return false;   // only message boxes take answers
  }
  return false;
}

static void ReleaseHeldKeys() {
  for (Key k : g_auto.release_next) ReleaseKey(k);
  g_auto.release_next.clear();
}

// Returns true when the wait has something to read: an event it consumes, or the release of an
// earlier key.
bool DeliverScriptedInput(IdleKind kind) {
  if (!g_auto.loaded) return false;
  // The release of a "key" line is a message for the wait to read now.
  const bool released = !g_auto.release_next.empty();
  ReleaseHeldKeys();
  // Read once for the whole pass. After a delivery a following "wait 0" is therefore still due in
  // this pass, while any longer wait has to hold until a later one.
  uint64_t now = ElapsedMs();
  while (g_auto.next < g_auto.events.size()) {
    const ScriptedEvent& e = g_auto.events[g_auto.next];
    // The first event that cannot go out yet stops the pass, so that later ones never overtake it.
    // An answer is left for ScriptedMessageBoxAnswer.
    if (e.kind == ScriptedKind::Answer || !Deliverable(e, kind, now)) break;
    g_auto.next++;
    g_auto.last_delivery_ms = now;
    if (Perform(e)) return true;
  }
  return released;
}

// The milliseconds until the next event falls due by the clock, 0 if it is due already, and -1 if
// no passing of time will release it. With a delivery at 1000, a wait of 500 and the clock at 1200
// the result is 300.
int64_t ScriptedInputDueIn() {
  if (!g_auto.loaded || g_auto.next >= g_auto.events.size()) return -1;
  const ScriptedEvent& e = g_auto.events[g_auto.next];
  // An answer waits for a message box, whatever its time.
  if (e.wait_ms < 0 || e.kind == ScriptedKind::Answer) return -1;
  uint64_t due = g_auto.last_delivery_ms + uint64_t(e.wait_ms);
  uint64_t now = ElapsedMs();
  // Compared before subtracting, because the unsigned difference would wrap for an overdue event.
  return due > now ? int64_t(due - now) : 0;
}

// Ends the run with status 2 and the script position in the message. Control does not come back,
// and the callers rely on that.
static void UsageExit(const ScriptedEvent& e, const std::string& what) {
  std::string msg = g_auto.file_name + ":" + std::to_string(e.line) + ": " + what;
  std::fprintf(stderr, "kelv: %s\n", msg.c_str());
  SetExitMessage("input file", msg);
  EngineExit(2, ExitReason::Usage);
}

void ReportScriptedInputStuck() {
  // Needs an event still pending, since next is used as an index without a check.
  const ScriptedEvent& e = g_auto.events[g_auto.next];
  UsageExit(e, "an answer line, but no message box is open (the engine waits for other input)");
  __builtin_unreachable();
}

//-----------------------------------------------------------------------------
// [SECTION] Message boxes
//-----------------------------------------------------------------------------

static bool AnswerFits(MsgAnswer a, MsgButtons b) {
  // The answer must name a button the box really has: "yes" does not fit a box with only OK.
  switch (b) {
    case MsgButtons::Ok: return a == MsgAnswer::Ok;
    case MsgButtons::OkCancel: return a == MsgAnswer::Ok || a == MsgAnswer::Cancel;
    case MsgButtons::YesNo: return a == MsgAnswer::Yes || a == MsgAnswer::No;
  }
  return false;
}

static const char* ButtonsText(MsgButtons b) {
  switch (b) {
    case MsgButtons::Ok: return "ok";
    case MsgButtons::OkCancel: return "ok or cancel";
    case MsgButtons::YesNo: return "yes or no";
  }
  return "ok";
}

// Takes the answer for an open box from the script. False means that the script gives none now.
// With wait_for_it set and a script loaded it does not return false: it sleeps until an answer is
// due, or ends the run.
bool ScriptedMessageBoxAnswer(MsgButtons buttons, bool wait_for_it, MsgAnswer* answer) {
  if (!g_auto.loaded) return false;
  ReleaseHeldKeys();
  for (;;) {
    if (g_auto.next >= g_auto.events.size()) {
      // The box would wait forever once the script is used up, so the run ends with status 0
      // instead.
      if (wait_for_it) EngineExit(0, ExitReason::InputExhausted);
      return false;
    }
    const ScriptedEvent& e = g_auto.events[g_auto.next];
    uint64_t now = ElapsedMs();
    // Asking as an input wait makes every event without a wait line deliverable, so an event held
    // back here has a wait that is still running.
    if (!Deliverable(e, IdleKind::InputWait, now)) {
      if (!wait_for_it) return false;
      // The difference is therefore positive: a delivery at 1000, a wait of 500 and the clock at
      // 1200 sleep 300 ms. Summed waits can exceed 32 bits, hence the cap; the loop then reads the
      // clock again and sleeps on.
      SleepMs(uint32_t(std::min<uint64_t>(g_auto.last_delivery_ms + e.wait_ms - now, UINT32_MAX)));
      continue;
    }
    if (e.kind == ScriptedKind::Answer) {
      if (!AnswerFits(e.answer, buttons))
        UsageExit(e, std::string("this message box takes ") + ButtonsText(buttons));
      // Passing the event and restarting the wait clock belong together, as in
      // DeliverScriptedInput.
      g_auto.next++;
      g_auto.last_delivery_ms = now;
      *answer = e.answer;
      return true;
    }
    // These can happen while the box is open, for example a screenshot of it before the answer.
    // Perform returns false for all of them, so its result is not needed.
    if (StateOnly(e.kind) || e.kind == ScriptedKind::Screenshot) {
      g_auto.next++;
      g_auto.last_delivery_ms = now;
      Perform(e);
      continue;
    }
    // The event stays in the script for a later idle point. When the box depends on the script,
    // though, a click or key cannot answer it, and the run ends with an error.
    if (!wait_for_it) return false;
    UsageExit(e, "a message box is open and waits for an answer line");
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Text log
//-----------------------------------------------------------------------------

static FILE* g_text_log = nullptr;

bool TextLogOpen(const std::string& path) {
  TextLogClose();
  // An existing file is emptied. If opening fails the pointer is null, and TextLogWrite then does
  // nothing.
  g_text_log = std::fopen(path.c_str(), "wb");
  return g_text_log != nullptr;
}

// Takes one line in the game's code page without its line end, and writes it as UTF-8 with a plain
// '\n'.
void TextLogWrite(std::string_view gbk_line) {
  if (!g_text_log) return;
  std::string line = GbkToUtf8(gbk_line);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), g_text_log);
  std::fflush(g_text_log);   // a crash must not lose the lines before it
}

void TextLogClose() {
  if (g_text_log) std::fclose(g_text_log);
  // The null pointer makes a second close harmless and turns later writes into no-ops.
  g_text_log = nullptr;
}
