// Drives the SDL backend for the window smoke test. It shows a known picture,
// checks what the renderer reads back against the front buffer, writes the
// picture as a PPM for the X-level check, and then reports on stdout every
// engine event it receives, so the test script can inject real X events and
// check where they land. Menu commands 40002/40003 switch full screen, as the
// engine does; 40001 or the close button end the probe.
//
//   kelv_window_probe [--scale N] [--size WxH] [--ppm FILE] [--timeout-ms N]
//                     [--message-box] [--storm] [--text-input] [--audio]
//                     [--insert-menu]
//
// --insert-menu puts an item "读档测试" (command 40100) before "默认" of the
// font menu, with characters the bar had no glyphs for.
//
// --audio opens the audio device through the core and reports whether a real
// device took it and how many frames its callback pulled in 300 ms.
//
// --storm presents changing frames without waiting for 300 ms, reports how
// many reached the screen, then shows the known picture and blocks in an
// input wait: what the window shows then must be that picture.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/audio_device.h"
#include "platform/encoding.h"
#include "platform/menu.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "platform/sdl_internal.h"

static const char* KindName(EventKind k) {
  switch (k) {
    case EventKind::MouseMove:  return "move";
    case EventKind::ButtonDown: return "down";
    case EventKind::ButtonUp:   return "up";
    case EventKind::Wheel:      return "wheel";
    case EventKind::KeyDown:    return "keydown";
    case EventKind::KeyUp:      return "keyup";
    case EventKind::Char:       return "char";
    case EventKind::Command:    return "command";
    case EventKind::Close:      return "close";
    case EventKind::User:       return "user";
  }
  return "?";
}

static const char* ButtonName(MouseButton b) {
  return b == MouseButton::Left ? "left" : b == MouseButton::Right ? "right" : "middle";
}

// A picture where neighbouring pixels differ, so a one-pixel shift or a wrong
// row order shows.
static void PaintPattern(FrontBuffer& f) {
  for (int32_t y = 0; y < f.height; y++) {
    uint8_t* row = f.Row(y);
    for (int32_t x = 0; x < f.width; x++) {
      row[x * 3 + 0] = uint8_t(x * 7 + y);          // blue
      row[x * 3 + 1] = uint8_t(y * 5);              // green
      row[x * 3 + 2] = uint8_t((x ^ y) * 3 + 17);   // red
    }
  }
  // Corners the test can find by eye in a screenshot.
  uint8_t* top = f.Row(0);
  top[0] = 255, top[1] = 255, top[2] = 255;
  uint8_t* bottom = f.Row(f.height - 1);
  bottom[(f.width - 1) * 3 + 0] = 0, bottom[(f.width - 1) * 3 + 1] = 0, bottom[(f.width - 1) * 3 + 2] = 255;
}

static bool WritePpm(const char* path, const FrontBuffer& f) {
  FILE* out = std::fopen(path, "wb");
  if (!out) return false;
  std::fprintf(out, "P6\n%d %d\n255\n", f.width, f.height);
  for (int32_t y = 0; y < f.height; y++) {
    const uint8_t* row = f.Row(y);
    for (int32_t x = 0; x < f.width; x++) {
      uint8_t rgb[3] = {row[x * 3 + 2], row[x * 3 + 1], row[x * 3 + 0]};
      std::fwrite(rgb, 1, 3, out);
    }
  }
  return std::fclose(out) == 0;
}

// Compares the renderer's read-back with the front buffer; prints the verdict.
static bool CheckReadBack() {
  std::vector<uint8_t> rgb;
  if (!SdlReadBackGame(&rgb)) {
    std::printf("READBACK FAIL could not read back a uniform game area\n");
    return false;
  }
  const FrontBuffer& f = Front();
  for (int32_t y = 0; y < f.height; y++) {
    const uint8_t* row = f.Row(y);
    for (int32_t x = 0; x < f.width; x++) {
      const uint8_t* got = &rgb[(size_t(y) * f.width + x) * 3];
      if (got[0] != row[x * 3 + 2] || got[1] != row[x * 3 + 1] || got[2] != row[x * 3 + 0]) {
        std::printf("READBACK FAIL at %d,%d got %d,%d,%d want %d,%d,%d\n", x, y, got[0], got[1], got[2],
                    row[x * 3 + 2], row[x * 3 + 1], row[x * 3 + 0]);
        return false;
      }
    }
  }
  std::printf("READBACK OK %dx%d\n", f.width, f.height);
  return true;
}

static void PrintGeometry() {
  const SdlWindow& w = Sdl();
  int wx = 0, wy = 0, ww = 0, wh = 0;
  SDL_GetWindowPosition(w.window, &wx, &wy);
  SDL_GetWindowSize(w.window, &ww, &wh);
  std::printf("GEOMETRY window %d %d %d %d game %d %d %d %d bar %d fullscreen %d\n", wx, wy, ww, wh,
              w.game_rect.x, w.game_rect.y, w.game_rect.w, w.game_rect.h, w.bar_h, w.fullscreen ? 1 : 0);
}

// Rectangles of the bar entries and of the items of open menus, once each.
static void PrintMenuRects(std::set<std::string>* printed) {
  for (int32_t n = 0;; n++) {
    SDL_Rect r;
    if (!SdlUiBarEntryRect(n, &r)) {
      if (n >= int32_t(MainMenu().menus.size())) break;
      continue;
    }
    char line[128];
    std::snprintf(line, sizeof line, "ENTRY %d %d %d %d %d", n, r.x, r.y, r.w, r.h);
    if (printed->insert(line).second) std::printf("%s\n", line);
  }
  for (int32_t cmd : {40001, 40002, 40003, 40004, 40017, 40018, 40021, 40022, 40100}) {
    SDL_Rect r;
    if (!SdlUiCommandRect(cmd, &r)) continue;
    char line[128];
    std::snprintf(line, sizeof line, "ITEM %d %d %d %d %d", cmd, r.x, r.y, r.w, r.h);
    if (printed->insert(line).second) std::printf("%s\n", line);
  }
}

// A warped pointer comes back as a move to the same game pixel; the clipboard
// keeps UTF-8 text.
static void CheckWarpAndClipboard() {
  WarpPointer(123, 45);
  bool moved = false;
  for (int i = 0; i < 20 && !moved; i++) {
    PlatformIdle(IdleKind::Other, 20);
    Event e;
    while (TakeEvent(&e)) moved |= e.kind == EventKind::MouseMove && e.x == 123 && e.y == 45;
  }
  std::printf("WARP %s %d %d\n", moved ? "ok" : "no-move", Input().pointer_x, Input().pointer_y);
  SetClipboardText("剪贴板 clip");
  std::printf("CLIPBOARD %s\n", GetClipboardText() == "剪贴板 clip" ? "ok" : "differs");

  // With the pointer over the picture, a cursor picture replaces the arrow
  // and an empty one brings the arrow back; hiding and showing work too.
  SDL_Cursor* arrow = SDL_GetCursor();
  std::vector<uint8_t> pic(16 * 16 * 4, 0);
  for (size_t i = 0; i < pic.size(); i += 4) pic[i + 2] = 255, pic[i + 3] = 255;   // opaque red
  SetCursorImage(pic, 16, 16, 1, 1);
  SDL_Cursor* custom = SDL_GetCursor();
  SetCursorVisible(false);
  bool hidden = SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE;
  SetCursorVisible(true);
  bool shown = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
  SetCursorImage({}, 0, 0, 0, 0);
  bool back = SDL_GetCursor() == arrow;
  std::printf("CURSOR %s\n", custom != arrow && custom && hidden && shown && back ? "ok" : "wrong");
}

static std::atomic<int64_t> g_pulled{0};

static void CountingPull(int16_t* out, int32_t frames, void*) {
  std::memset(out, 0, size_t(frames) * 2 * sizeof(int16_t));
  g_pulled += frames;
}

static void RunAudio() {
  AudioDeviceInfo info;
  bool opened = OpenAudioDevice(CountingPull, nullptr, &info);
  uint32_t t0 = NowMs();
  while (NowMs() - t0 < 300) PlatformIdle(IdleKind::Other, 10);
  LockAudio();
  int64_t pulled = g_pulled;
  UnlockAudio();
  std::printf("AUDIO opened %d real %d rate %d frames %" PRId64 "\n", opened ? 1 : 0, info.real_device ? 1 : 0,
              info.rate, pulled);
  CloseAudioDevice();
}

// Frames presented back to back: at most one per 4 ms reaches the screen,
// and the last one is shown before the wait that follows blocks.
static void RunStorm() {
  FrontBuffer& f = Front();
  uint64_t before = SdlPresentCount();
  uint32_t t0 = NowMs();
  int frames = 0;
  for (; NowMs() - t0 < 300; frames++) {
    for (int32_t y = 0; y < f.height; y++) std::memset(f.Row(y), (frames * 37) & 0xFF, size_t(f.width) * 3);
    PresentAll();
    if (frames % 4 == 0) PlatformIdle(IdleKind::Other, 0);
  }
  PaintPattern(f);
  PresentRect(0, 0, f.width, f.height);
  uint32_t ms = NowMs() - t0;
  std::printf("STORM frames %d presents %" PRIu64 " ms %u\n", frames, SdlPresentCount() - before, ms);
  std::printf("STORM WAITING\n");
  // The test takes its screenshot during this wait.
  uint32_t start = NowMs();
  while (NowMs() - start < 1500) PlatformIdle(IdleKind::InputWait, -1);
  ClearEventQueue();
}

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int32_t w = 320, h = 240, timeout_ms = 30000;
  const char* ppm = nullptr;
  bool message_box = false, storm = false, text_input = false, audio = false, insert_menu = false;
  Options().scale = 1;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--scale") Options().scale = std::atoi(v), i++;
    else if (a == "--size") std::sscanf(v, "%dx%d", &w, &h), i++;
    else if (a == "--ppm") ppm = v, i++;
    else if (a == "--timeout-ms") timeout_ms = std::atoi(v), i++;
    else if (a == "--message-box") message_box = true;
    else if (a == "--storm") storm = true;
    else if (a == "--text-input") text_input = true;
    else if (a == "--audio") audio = true;
    else if (a == "--insert-menu") insert_menu = true;
    else {
      std::fprintf(stderr, "window_probe: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  InitEncodingTables();
  if (!PlatformInit("sdl", w, h)) {
    std::printf("NOWINDOW\n");
    return 3;
  }
  SetWindowTitle("kelv window probe");
  PaintPattern(Front());
  PresentAll();
  for (int i = 0; i < 5; i++) PlatformIdle(IdleKind::Other, 20);
  bool ok = CheckReadBack();
  if (ppm && !WritePpm(ppm, Front())) {
    std::printf("PPM FAIL %s\n", ppm);
    ok = false;
  }
  std::printf("WINDOW %" PRIu64 "\n", SdlNativeWindowId());
  PrintGeometry();
  std::set<std::string> printed;
  PrintMenuRects(&printed);
  if (message_box) {
    MsgAnswer a = ShowMessageBox("结束确认", "确定要退出吗？", MsgButtons::YesNo, MsgIcon::Question);
    std::printf("ANSWER %s\n", a == MsgAnswer::Yes ? "yes" : a == MsgAnswer::No ? "no" : "other");
  }
  if (insert_menu) {
    MenuItem item;
    item.text = "读档测试";
    item.command = 40100;
    if (!InsertMenuItemBefore(40004, item)) std::printf("INSERT FAIL\n");
  }
  std::printf("GLYPHS missing \"%s\"\n", SdlUiMissingGlyphs().c_str());
  CheckWarpAndClipboard();
  if (audio) RunAudio();
  if (storm) RunStorm();
  if (text_input) SetTextInputActive(true);
  std::printf("READY\n");

  uint32_t start = NowMs();
  bool done = false;
  bool overlay = Sdl().overlay_shown;
  auto report_overlay = [&overlay]() {
    if (Sdl().overlay_shown == overlay) return;
    overlay = Sdl().overlay_shown;
    std::printf("OVERLAY %d\n", overlay ? 1 : 0);
  };
  while (!done && NowMs() - start < uint32_t(timeout_ms)) {
    PlatformIdle(IdleKind::InputWait, 100);
    PrintMenuRects(&printed);
    report_overlay();
    Event e;
    while (!done && TakeEvent(&e)) {
      switch (e.kind) {
        case EventKind::MouseMove:
          std::printf("EVENT move %d %d\n", e.x, e.y);
          break;
        case EventKind::KeyUp:
          // Alt released shows the bar in full screen: report it in order.
          std::printf("EVENT keyup %s\n", KeyName(Key(e.key)).c_str());
          report_overlay();
          break;
        case EventKind::ButtonDown:
        case EventKind::ButtonUp:
          std::printf("EVENT %s %s %d %d\n", KindName(e.kind), ButtonName(e.button), e.x, e.y);
          break;
        case EventKind::Wheel:
          std::printf("EVENT wheel %d %d %d\n", e.delta, e.x, e.y);
          break;
        case EventKind::KeyDown:
          std::printf("EVENT %s %s\n", KindName(e.kind), KeyName(Key(e.key)).c_str());
          break;
        case EventKind::Char:
          std::printf("EVENT char %d\n", e.code);
          break;
        case EventKind::Command:
          std::printf("EVENT command %d\n", e.code);
          if (e.code == 40002 || e.code == 40003) {
            SetFullScreen(e.code == 40002);
            CheckMenuPair(e.code, e.code == 40002 ? 40003 : 40002);
            MenuChanged();
            PlatformIdle(IdleKind::Other, 50);
            PrintGeometry();
            report_overlay();
          }
          if (e.code == 40001) done = true;
          break;
        case EventKind::Close:
          std::printf("EVENT close\n");
          done = true;
          break;
        case EventKind::User:
          break;
      }
    }
  }
  std::printf("BYE %s\n", done ? "done" : "timeout");
  PlatformShutdown();
  return ok ? 0 : 1;
}
