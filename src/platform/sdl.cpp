// The SDL window backend: one window showing the front buffer, its events
// turned into engine events and input state.
//
// Checklist of what this backend implements
//   [x] clock: wrapping 32-bit milliseconds from SDL_GetTicks64, plain sleep
//   [x] window of W×H game pixels times --scale, the ImGui menu strip above it
//   [x] front buffer (BGR, bottom-up) uploaded to a streaming XRGB texture;
//       presents without vsync, at most one per 4 ms, the pending one flushed
//       before any wait that blocks
//   [x] idle: SDL_WaitEventTimeout up to the deadline, never a busy loop
//   [x] mouse: moves, button down/up and wheel steps in game pixels (through
//       the scale, the menu strip and the full-screen letterbox)
//   [x] keys: down/up as Key values, characters for space, Enter, Esc, Tab,
//       Backspace, letters and digits; IME text only while a field is active
//   [x] focus gained/lost; the close button posts Close
//   [x] menu choices post Command (sdl_ui.cpp); Alt+Enter and F11 post the
//       FULL / WINDOW command (40002 / 40003) for the engine to carry out
//   [x] desktop full screen, picture scaled to fit with black around it; the
//       menu bar over the picture while the pointer is near the top or after Alt
//   [x] title, show/hide, cursor visibility, cursor pictures, pointer warp,
//       clipboard
//   [x] message boxes (sdl_ui.cpp), audio device (sdl_audio.cpp)
//   [x] pointer positions mapped through the window-to-output pixel ratio
//   [ ] high-DPI menu bar (ImGui draws at one output pixel per window pixel)
//   [ ] window icon
//   [ ] IME candidate window placed at the active field (SDL_SetTextInputRect)
//
// Index
//   [SECTION] State
//   [SECTION] Geometry: layout and pointer mapping
//   [SECTION] Presenting
//   [SECTION] Cursor
//   [SECTION] Keys and characters
//   [SECTION] Event translation
//   [SECTION] Backend functions
//   [SECTION] Backend record
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/encoding.h"
#include "platform/menu.h"
#include "platform/options.h"
#include "platform/sdl_internal.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>

// Last: it brings in Xlib, whose macros (None, Bool …) clash with engine names.
#include <SDL_syswm.h>
#undef None

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

static constexpr uint32_t kPresentIntervalMs = 4;   // at most one present per 4 ms
static constexpr int32_t  kLongWaitMs = 250;        // a wait without deadline wakes this often
static constexpr int32_t  kUiFrameMs  = 8;          // while ImGui still wants frames
static constexpr int32_t  kOverlayTop = 20;         // full screen: the bar shows above this y

static SdlWindow g_win;

struct PresentState {
  bool     pending = false;       // the front buffer changed since the last present
  SDL_Rect dirty   = {0, 0, 0, 0}; // the changed area, game pixels (w = 0: nothing)
  uint32_t last_ms = 0;           // SDL_GetTicks of the last present
  uint64_t count   = 0;           // presents since init
};
static PresentState g_present;

struct CursorState {
  bool        visible = true;       // mousemode: over the game area
  SDL_Cursor* custom  = nullptr;    // mousecursor picture, scaled
  SDL_Cursor* arrow   = nullptr;
  SDL_Cursor* shown   = nullptr;    // what is set now
  bool        shown_visible = true;
  std::vector<uint8_t> bgra;        // the picture as the engine gave it, for rescaling
  int32_t     w = 0, h = 0, hot_x = 0, hot_y = 0;
  int32_t     built_scale = 0;      // scale `custom` was made for
};
static CursorState g_cursor;

static bool     g_text_input = false;   // an input field is active
static float    g_wheel_rest = 0;       // part of a wheel step not yet posted
static uint64_t g_start_ticks = 0;
static bool     g_pointer_over_bar = false;

SdlWindow& Sdl() { return g_win; }

static uint32_t Ticks() { return uint32_t(SDL_GetTicks64()); }

//-----------------------------------------------------------------------------
// [SECTION] Geometry: layout and pointer mapping
//-----------------------------------------------------------------------------

static void OutputSize(int32_t* w, int32_t* h) {
  int ow = 0, oh = 0;
  if (g_win.renderer == nullptr || SDL_GetRendererOutputSize(g_win.renderer, &ow, &oh) != 0) {
    SDL_GetWindowSize(g_win.window, &ow, &oh);
  }
  *w = ow;
  *h = oh;
}

void SdlWindowToOutput(int32_t wx, int32_t wy, int32_t* ox, int32_t* oy) {
  int ww = 1, wh = 1;
  SDL_GetWindowSize(g_win.window, &ww, &wh);
  int32_t ow, oh;
  OutputSize(&ow, &oh);
  *ox = ww > 0 ? int32_t(int64_t(wx) * ow / ww) : wx;
  *oy = wh > 0 ? int32_t(int64_t(wy) * oh / wh) : wy;
}

static void UpdateScaleMode() {
  if (!g_win.texture) return;
  bool whole = g_win.game_rect.w % std::max(g_win.game_w, 1) == 0 &&
               g_win.game_rect.h % std::max(g_win.game_h, 1) == 0 &&
               g_win.game_rect.w / std::max(g_win.game_w, 1) == g_win.game_rect.h / std::max(g_win.game_h, 1);
  // Whole-number scales keep every game pixel a sharp block; a fractional
  // full-screen fit looks better filtered.
  SDL_SetTextureScaleMode(g_win.texture, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

// The largest picture of the game's shape inside an area, centred, snapped
// to a whole multiple when one fills the area, so pixels stay sharp.
static SDL_Rect FitPicture(int32_t ax, int32_t ay, int32_t aw, int32_t ah) {
  const int64_t gw = std::max(g_win.game_w, 1), gh = std::max(g_win.game_h, 1);
  aw = std::max(aw, 1);
  ah = std::max(ah, 1);
  int64_t w = aw, h = int64_t(aw) * gh / gw;
  if (h > ah) {
    h = ah;
    w = int64_t(ah) * gw / gh;
  }
  int64_t k = std::min<int64_t>(aw / gw, ah / gh);
  if (k >= 1 && w - k * gw < 2) {
    w = k * gw;
    h = k * gh;
  }
  w = std::max<int64_t>(w, 1);
  h = std::max<int64_t>(h, 1);
  return SDL_Rect{int32_t(ax + (aw - w) / 2), int32_t(ay + (ah - h) / 2), int32_t(w), int32_t(h)};
}

void SdlRelayout(bool set_window_size) {
  if (!g_win.window) return;
  const int32_t gw = g_win.game_w * g_win.scale;
  const int32_t gh = g_win.game_h * g_win.scale;
  int32_t ow, oh;
  if (!g_win.fullscreen) {
    g_win.bar_h = MainMenu().attached ? SdlUiBarHeight(gw) : 0;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(g_win.window, &ww, &wh);
    if (set_window_size && (ww != gw || wh != gh + g_win.bar_h)) {
      SDL_SetWindowSize(g_win.window, gw, gh + g_win.bar_h);
    }
    OutputSize(&ow, &oh);
    // A window manager may impose another size: the picture then fits what
    // is left below the bar.
    if (ow == gw && oh == gh + g_win.bar_h) {
      g_win.game_rect = {0, g_win.bar_h, gw, gh};
    } else {
      g_win.game_rect = FitPicture(0, g_win.bar_h, ow, oh - g_win.bar_h);
    }
  } else {
    g_win.bar_h = 0;
    OutputSize(&ow, &oh);
    g_win.game_rect = FitPicture(0, 0, ow, oh);
  }
  UpdateScaleMode();
}

// Output pixel to game pixel; false when outside the picture.
static bool OutputToGame(int32_t ox, int32_t oy, int32_t* gx, int32_t* gy) {
  const SDL_Rect& r = g_win.game_rect;
  if (r.w <= 0 || r.h <= 0) return false;
  int64_t dx = ox - r.x, dy = oy - r.y;
  // Floor division, so a pixel just left of the picture is not game pixel 0.
  int64_t x = dx >= 0 ? dx * g_win.game_w / r.w : -1;
  int64_t y = dy >= 0 ? dy * g_win.game_h / r.h : -1;
  *gx = int32_t(std::clamp<int64_t>(x, -1, g_win.game_w));
  *gy = int32_t(std::clamp<int64_t>(y, -1, g_win.game_h));
  return x >= 0 && y >= 0 && x < g_win.game_w && y < g_win.game_h;
}

static bool WindowToGame(int32_t wx, int32_t wy, int32_t* gx, int32_t* gy) {
  int32_t ox, oy;
  SdlWindowToOutput(wx, wy, &ox, &oy);
  return OutputToGame(ox, oy, gx, gy);
}

// Whether an output position lies on the menu bar as shown now.
static bool OnMenuBar(int32_t oy) {
  if (!MainMenu().attached) return false;
  if (!g_win.fullscreen) return oy < g_win.bar_h;
  if (!g_win.overlay_shown) return false;
  int32_t ow, oh;
  OutputSize(&ow, &oh);
  return oy < SdlUiBarHeight(ow);
}

//-----------------------------------------------------------------------------
// [SECTION] Presenting
//-----------------------------------------------------------------------------

static void UnionDirty(const SDL_Rect& r) {
  SDL_Rect& d = g_present.dirty;
  if (d.w <= 0 || d.h <= 0) {
    d = r;
  } else {
    SDL_Rect u;
    SDL_UnionRect(&d, &r, &u);
    d = u;
  }
}

static void EnsureTexture() {
  const FrontBuffer& fb = Front();
  int tw = 0, th = 0;
  if (g_win.texture) SDL_QueryTexture(g_win.texture, nullptr, nullptr, &tw, &th);
  if (g_win.texture && tw == fb.width && th == fb.height) return;
  if (g_win.texture) SDL_DestroyTexture(g_win.texture);
  g_win.texture = nullptr;
  if (fb.width <= 0 || fb.height <= 0) return;
  g_win.texture = SDL_CreateTexture(g_win.renderer, SDL_PIXELFORMAT_RGB888,
                                    SDL_TEXTUREACCESS_STREAMING, fb.width, fb.height);
  if (!g_win.texture) {
    std::fprintf(stderr, "kelv: cannot create the screen texture: %s\n", SDL_GetError());
    return;
  }
  g_present.dirty = {0, 0, fb.width, fb.height};
  UpdateScaleMode();
}

// Copies the changed rectangle of the front buffer into the texture:
// 24-bit BGR bottom-up rows become 32-bit top-down rows.
static void UploadDirty() {
  EnsureTexture();
  const FrontBuffer& fb = Front();
  SDL_Rect all = {0, 0, fb.width, fb.height};
  SDL_Rect d;
  if (!g_win.texture || !SDL_IntersectRect(&g_present.dirty, &all, &d)) {
    g_present.dirty = {0, 0, 0, 0};
    return;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(g_win.texture, &d, &pixels, &pitch) == 0) {
    for (int32_t y = 0; y < d.h; y++) {
      const uint8_t* src = fb.Row(d.y + y) + size_t(d.x) * 3;
      uint32_t* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * pitch);
      for (int32_t x = 0; x < d.w; x++, src += 3) {
        dst[x] = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
      }
    }
    SDL_UnlockTexture(g_win.texture);
  }
  g_present.dirty = {0, 0, 0, 0};
}

// Draws everything onto the back buffer; the caller presents (or reads back first).
static void DrawFrame() {
  UploadDirty();
  SDL_SetRenderDrawColor(g_win.renderer, 0, 0, 0, 255);
  SDL_RenderClear(g_win.renderer);
  if (g_win.texture) SDL_RenderCopy(g_win.renderer, g_win.texture, nullptr, &g_win.game_rect);
  SdlUiDraw();
}

void SdlRenderFrame() {
  if (!g_win.renderer) return;
  DrawFrame();
  SDL_RenderPresent(g_win.renderer);
  g_present.pending = false;
  g_present.last_ms = Ticks();
  g_present.count++;
}

uint64_t SdlPresentCount() { return g_present.count; }

// Presents when the last present is at least 4 ms old.
static void FlushIfDue() {
  if (g_present.pending && Ticks() - g_present.last_ms >= kPresentIntervalMs) SdlRenderFrame();
}

// Before a wait of `wait_ms`: a pending present that would otherwise sit out
// the wait goes out now. Returns how long the wait may be.
static int32_t FlushBeforeWait(int32_t wait_ms) {
  if (g_present.pending) {
    uint32_t since = Ticks() - g_present.last_ms;
    int32_t due_in = since >= kPresentIntervalMs ? 0 : int32_t(kPresentIntervalMs - since);
    if (wait_ms < 0 || wait_ms >= due_in) {
      SdlRenderFrame();
    } else {
      return wait_ms;
    }
  }
  return wait_ms;
}

bool SdlReadBackOutput(std::vector<uint8_t>* rgb, int32_t* w, int32_t* h) {
  if (!g_win.renderer) return false;
  DrawFrame();
  int32_t ow, oh;
  OutputSize(&ow, &oh);
  std::vector<uint8_t> rgba(size_t(ow) * oh * 4);
  bool ok = SDL_RenderReadPixels(g_win.renderer, nullptr, SDL_PIXELFORMAT_ABGR8888,
                                 rgba.data(), ow * 4) == 0;
  SDL_RenderPresent(g_win.renderer);
  g_present.pending = false;
  g_present.last_ms = Ticks();
  if (!ok) return false;
  rgb->resize(size_t(ow) * oh * 3);
  for (size_t i = 0, n = size_t(ow) * oh; i < n; i++) {
    (*rgb)[i * 3 + 0] = rgba[i * 4 + 0];   // ABGR8888 is R, G, B, A in memory
    (*rgb)[i * 3 + 1] = rgba[i * 4 + 1];
    (*rgb)[i * 3 + 2] = rgba[i * 4 + 2];
  }
  *w = ow;
  *h = oh;
  return true;
}

bool SdlReadBackGame(std::vector<uint8_t>* rgb) {
  std::vector<uint8_t> out;
  int32_t ow = 0, oh = 0;
  if (!SdlReadBackOutput(&out, &ow, &oh)) return false;
  const SDL_Rect r = g_win.game_rect;
  const int32_t gw = g_win.game_w, gh = g_win.game_h;
  if (r.w % gw != 0 || r.h % gh != 0 || r.x < 0 || r.y < 0 || r.x + r.w > ow || r.y + r.h > oh) {
    return false;   // only whole-number scales can be compared pixel for pixel
  }
  const int32_t sx = r.w / gw, sy = r.h / gh;
  rgb->assign(size_t(gw) * gh * 3, 0);
  bool uniform = true;
  for (int32_t y = 0; y < gh; y++) {
    for (int32_t x = 0; x < gw; x++) {
      const uint8_t* first = &out[(size_t(r.y + y * sy) * ow + r.x + x * sx) * 3];
      std::memcpy(&(*rgb)[(size_t(y) * gw + x) * 3], first, 3);
      for (int32_t by = 0; by < sy && uniform; by++) {
        for (int32_t bx = 0; bx < sx; bx++) {
          const uint8_t* p = &out[(size_t(r.y + y * sy + by) * ow + r.x + x * sx + bx) * 3];
          if (std::memcmp(p, first, 3) != 0) {
            uniform = false;
            break;
          }
        }
      }
    }
  }
  return uniform;
}

uint64_t SdlNativeWindowId() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!g_win.window || !SDL_GetWindowWMInfo(g_win.window, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return uint64_t(info.info.x11.window);
#endif
  return 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Cursor
//-----------------------------------------------------------------------------

// The game's cursor (picture or hidden) applies over the game area only; over
// the menu bar and the black border the arrow shows.
static void UpdateCursor(bool over_game) {
  SDL_Cursor* want = (over_game && g_cursor.custom) ? g_cursor.custom : g_cursor.arrow;
  bool visible = over_game ? g_cursor.visible : true;
  if (want && want != g_cursor.shown) {
    SDL_SetCursor(want);
    g_cursor.shown = want;
  }
  if (visible != g_cursor.shown_visible) {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    g_cursor.shown_visible = visible;
  }
}

static void RefreshCursor() {
  int x = 0, y = 0;
  SDL_GetMouseState(&x, &y);
  int32_t gx, gy;
  UpdateCursor(WindowToGame(x, y, &gx, &gy));
}

//-----------------------------------------------------------------------------
// [SECTION] Keys and characters
//-----------------------------------------------------------------------------

static Key KeyFromSdl(const SDL_Keysym& k) {
  SDL_Keycode c = k.sym;
  if (c >= SDLK_a && c <= SDLK_z) return Key('A' + (c - SDLK_a));
  if (c >= SDLK_0 && c <= SDLK_9) return Key('0' + (c - SDLK_0));
  switch (c) {
    case SDLK_SPACE:     return KEY_SPACE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:  return KEY_RETURN;
    case SDLK_ESCAPE:    return KEY_ESC;
    case SDLK_TAB:       return KEY_TAB;
    case SDLK_BACKSPACE: return KEY_BACKSPACE;
    case SDLK_LCTRL:
    case SDLK_RCTRL:     return KEY_CTRL;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:    return KEY_SHIFT;
    case SDLK_LALT:
    case SDLK_RALT:      return KEY_ALT;
    case SDLK_UP:        return KEY_UP;
    case SDLK_DOWN:      return KEY_DOWN;
    case SDLK_LEFT:      return KEY_LEFT;
    case SDLK_RIGHT:     return KEY_RIGHT;
    case SDLK_PAGEUP:    return KEY_PAGEUP;
    case SDLK_PAGEDOWN:  return KEY_PAGEDOWN;
    case SDLK_HOME:      return KEY_HOME;
    case SDLK_END:       return KEY_END;
    case SDLK_INSERT:    return KEY_INSERT;
    case SDLK_DELETE:    return KEY_DELETE;
    default: break;
  }
  if (c >= SDLK_F1 && c <= SDLK_F12) return Key(KEY_F1 + (c - SDLK_F1));
  // Layouts without Latin letters still have the keys where A…Z are.
  if (k.scancode >= SDL_SCANCODE_A && k.scancode <= SDL_SCANCODE_Z) {
    return Key('A' + (k.scancode - SDL_SCANCODE_A));
  }
  return KEY_NONE;
}

// The character a key gives, as a window's character message would carry it;
// 0 for none. Letters and blanks come from text input instead while a field
// is active, and keys held with Ctrl or Alt give none.
static int32_t CharFromKey(const SDL_Keysym& k, Key key) {
  switch (key) {
    case KEY_RETURN:    return 13;
    case KEY_ESC:       return 27;
    case KEY_TAB:       return 9;
    case KEY_BACKSPACE: return 8;
    default: break;
  }
  if (g_text_input) return 0;
  if (k.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return 0;
  if (key == KEY_SPACE) return ' ';
  if (key >= 'A' && key <= 'Z') {
    bool upper = ((k.mod & KMOD_SHIFT) != 0) != ((k.mod & KMOD_CAPS) != 0);
    return upper ? int32_t(key) : int32_t(key) + ('a' - 'A');
  }
  if (key >= '0' && key <= '9' && !(k.mod & KMOD_SHIFT)) return int32_t(key);
  return 0;
}

// IME or typed text: one Char event per character, ASCII as its byte, others
// as their GBK pair; characters GBK lacks are dropped.
static void PostTextInput(const char* utf8) {
  std::string_view s(utf8);
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp = DecodeUtf8(s, &i);
    Event e{EventKind::Char};
    if (cp < 0x80) {
      e.code = int32_t(cp);
    } else {
      uint8_t gbk[2];
      int n = UnicodeToGbkChar(cp, gbk);
      if (n == 1) {
        e.code = gbk[0];
      } else if (n == 2) {
        e.code = int32_t(gbk[0]) << 8 | gbk[1];
      } else {
        continue;
      }
    }
    PostEvent(e);
  }
}

static void SyncModifiers() {
  SDL_Keymod m = SDL_GetModState();
  InputState& in = Input();
  in.key_down[KEY_CTRL]  = (m & KMOD_CTRL) != 0;
  in.key_down[KEY_SHIFT] = (m & KMOD_SHIFT) != 0;
  in.key_down[KEY_ALT]   = (m & KMOD_ALT) != 0;
}

// Alt+Enter and F11: the engine's FULL or WINDOW command, so its check marks
// and the rest of the switch stay the engine's business.
static void PostFullScreenToggle() {
  Event e{EventKind::Command};
  e.code = g_win.fullscreen ? 40003 : 40002;
  PostEvent(e);
}

//-----------------------------------------------------------------------------
// [SECTION] Event translation
//-----------------------------------------------------------------------------

static MouseButton ButtonFromSdl(uint8_t b, bool* known) {
  *known = true;
  switch (b) {
    case SDL_BUTTON_LEFT:   return MouseButton::Left;
    case SDL_BUTTON_RIGHT:  return MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    default: *known = false; return MouseButton::Left;
  }
}

static void ShowOverlay(bool shown) {
  if (g_win.overlay_shown == shown) return;
  g_win.overlay_shown = shown;
  SdlUiPoke(2);
}

static void HandleMotion(const SDL_MouseMotionEvent& m, bool modal) {
  int32_t ox, oy;
  SdlWindowToOutput(m.x, m.y, &ox, &oy);
  if (g_win.fullscreen && MainMenu().attached) {
    int32_t ow, oh;
    OutputSize(&ow, &oh);
    int32_t top = std::max(kOverlayTop, SdlUiBarHeight(ow));
    if (oy < top) {
      ShowOverlay(true);
    } else if (!SdlUiMenuOpen()) {
      ShowOverlay(false);
    }
  }
  bool on_bar = OnMenuBar(oy);
  if (on_bar || g_pointer_over_bar || SdlUiMenuOpen() || modal) SdlUiPoke(2);
  g_pointer_over_bar = on_bar;

  int32_t gx, gy;
  bool in_game = OutputToGame(ox, oy, &gx, &gy) && !on_bar;
  UpdateCursor(in_game);
  // An open menu or box has the pointer to itself, as a menu loop would.
  if (modal || !in_game || SdlUiMenuOpen()) return;
  InputState& in = Input();
  in.pointer_x = gx;
  in.pointer_y = gy;
  Event e{EventKind::MouseMove};
  e.x = gx;
  e.y = gy;
  PostEvent(e);
}

static void HandleButton(const SDL_Event& ev, bool modal) {
  const SDL_MouseButtonEvent& b = ev.button;
  bool known;
  MouseButton button = ButtonFromSdl(b.button, &known);
  if (!known) return;
  InputState& in = Input();
  int idx = int(button);
  bool down = ev.type == SDL_MOUSEBUTTONDOWN;
  int32_t gx, gy;
  bool in_game = WindowToGame(b.x, b.y, &gx, &gy);

  if (down) {
    if (modal || SdlUiTakesEvent(ev)) {
      ImGui_ImplSDL2_ProcessEvent(&ev);
      SdlUiPoke(3);
      return;
    }
    if (!in_game) return;
    in.button_down[idx] = true;
    in.pointer_x = gx;
    in.pointer_y = gy;
    Event e{EventKind::ButtonDown, button};
    e.x = gx;
    e.y = gy;
    PostEvent(e);
    return;
  }
  // A release belongs to whoever saw the press: the game gets it (clamped into
  // the picture) when it saw the press, ImGui reads its own button state.
  SdlUiPoke(3);
  if (!in.button_down[idx]) return;
  in.button_down[idx] = false;
  if (modal) return;
  Event e{EventKind::ButtonUp, button};
  e.x = std::clamp(gx, 0, g_win.game_w - 1);
  e.y = std::clamp(gy, 0, g_win.game_h - 1);
  if (in_game) {
    in.pointer_x = gx;
    in.pointer_y = gy;
  }
  PostEvent(e);
}

static void HandleWheel(const SDL_Event& ev, bool modal) {
  if (modal || SdlUiTakesEvent(ev)) {
    ImGui_ImplSDL2_ProcessEvent(&ev);
    SdlUiPoke(3);
    return;
  }
  float y = ev.wheel.preciseY;
  if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
  // Touchpads scroll in fractions; the engine sees whole steps.
  g_wheel_rest += y;
  int32_t steps = int32_t(g_wheel_rest);
  if (steps == 0) return;
  g_wheel_rest -= float(steps);
  int mx = 0, my = 0;
  SDL_GetMouseState(&mx, &my);
  int32_t gx = 0, gy = 0;
  if (!WindowToGame(mx, my, &gx, &gy)) return;
  Event e{EventKind::Wheel};
  e.delta = steps;
  e.x = gx;
  e.y = gy;
  PostEvent(e);
}

static void HandleKey(const SDL_Event& ev, bool modal) {
  const SDL_KeyboardEvent& k = ev.key;
  bool down = ev.type == SDL_KEYDOWN;
  Key key = KeyFromSdl(k.keysym);
  InputState& in = Input();
  if (modal) {
    if (down) SdlUiModalKey(k.keysym.sym);
    // Releases keep the held state right; presses are the box's.
    if (!down && key != KEY_NONE) in.key_down[key] = false;
    SyncModifiers();
    return;
  }
  if (SdlUiMenuOpen()) {
    if (down && k.keysym.sym == SDLK_ESCAPE) SdlUiCloseMenus();
    if (!down && key != KEY_NONE) in.key_down[key] = false;
    SyncModifiers();
    return;
  }
  bool toggle = down && ((k.keysym.sym == SDLK_RETURN && (k.keysym.mod & KMOD_ALT)) || k.keysym.sym == SDLK_F11);
  if (toggle) {
    if (!k.repeat) PostFullScreenToggle();   // held down, it toggles once and gives no Enter
    return;
  }
  if (key == KEY_NONE) return;
  if (!down && key == KEY_ALT && g_win.fullscreen && MainMenu().attached) ShowOverlay(true);
  // A release whose press went to a message box or a menu is not the game's.
  if (!down && !in.key_down[key] && key != KEY_CTRL && key != KEY_SHIFT && key != KEY_ALT) return;
  in.key_down[key] = down;
  SyncModifiers();
  Event e{down ? EventKind::KeyDown : EventKind::KeyUp};
  e.key = key;
  PostEvent(e);
  if (down) {
    int32_t c = CharFromKey(k.keysym, key);
    if (c != 0) {
      Event ce{EventKind::Char};
      ce.code = c;
      PostEvent(ce);
    }
  }
}

static void HandleWindowEvent(const SDL_Event& ev, bool modal) {
  switch (ev.window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      Input().focused = true;
      ImGui_ImplSDL2_ProcessEvent(&ev);
      SyncModifiers();
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      // Releases that happen elsewhere never arrive: forget held keys.
      InputState& in = Input();
      in.focused = false;
      std::fill(std::begin(in.key_down), std::end(in.key_down), false);
      ImGui_ImplSDL2_ProcessEvent(&ev);
      break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
      SdlRelayout(false);   // never fight a window manager over the size
      SdlRenderFrame();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      SdlRenderFrame();
      break;
    case SDL_WINDOWEVENT_LEAVE:
      UpdateCursor(false);
      SdlUiPoke(2);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      if (modal) {
        SdlUiModalClose();
      } else {
        PostEvent(Event{EventKind::Close});
      }
      break;
    default:
      break;
  }
}

void SdlHandleEvent(const SDL_Event& ev, bool modal) {
  switch (ev.type) {
    case SDL_MOUSEMOTION:     HandleMotion(ev.motion, modal); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:   HandleButton(ev, modal); break;
    case SDL_MOUSEWHEEL:      HandleWheel(ev, modal); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (modal) ImGui_ImplSDL2_ProcessEvent(&ev);
      HandleKey(ev, modal);
      break;
    case SDL_TEXTINPUT:
      if (modal) {
        ImGui_ImplSDL2_ProcessEvent(&ev);
      } else if (g_text_input) {
        PostTextInput(ev.text.text);
      }
      break;
    case SDL_WINDOWEVENT:     HandleWindowEvent(ev, modal); break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      g_present.dirty = {0, 0, Front().width, Front().height};
      SdlRenderFrame();
      break;
    default: break;    // SDL_QUIT follows the window's close event; it needs nothing more
  }
}

// Handles every event already queued; true when there was one.
static bool PumpQueued() {
  bool any = false;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    SdlHandleEvent(ev, false);
    any = true;
  }
  return any;
}

//-----------------------------------------------------------------------------
// [SECTION] Backend functions
//-----------------------------------------------------------------------------

// True for a GL renderer that Mesa runs on the processor (no graphics
// hardware). Each frame then goes through its shader pipeline and thread pool;
// SDL's software renderer draws the same frame for a small part of that
// processor time, which matters for a game that mostly waits.
static bool RendererIsSoftwareGl(SDL_Renderer* r) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(r, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string) return false;
  const char* name = reinterpret_cast<const char*>(get_string(0x1F01));   // GL_RENDERER
  return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "swrast"));
}

static bool SdlInit(int32_t w, int32_t h) {
  // Signals keep their default meaning (SIGTERM ends the run); SDL would turn
  // them into a close request, which asks for confirmation.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");   // a window, not a game console
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "kelv: cannot open a window: %s\n", SDL_GetError());
    return false;
  }
  // Without a display SDL falls back to a driver that shows nothing: the game
  // would wait for clicks nobody can give. Only an explicit choice of such a
  // driver (SDL_VIDEODRIVER) is taken as meant.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) &&
      !(chosen && !std::strcmp(chosen, driver))) {
    std::fprintf(stderr, "kelv: cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set); "
                         "--headless runs a game without one\n");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  g_start_ticks = SDL_GetTicks64();
  g_win = SdlWindow{};
  g_present = PresentState{};
  g_win.game_w = w;
  g_win.game_h = h;
  g_win.scale = std::clamp(Options().scale, 1, 16);

  g_win.window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  w * g_win.scale, h * g_win.scale, SDL_WINDOW_HIDDEN);
  if (!g_win.window) {
    std::fprintf(stderr, "kelv: cannot open a window: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  g_win.renderer = SDL_CreateRenderer(g_win.window, -1, SDL_RENDERER_ACCELERATED);
  if (g_win.renderer && RendererIsSoftwareGl(g_win.renderer)) {
    // A fresh window without GL, drawn by SDL's own software renderer.
    SDL_DestroyRenderer(g_win.renderer);
    SDL_DestroyWindow(g_win.window);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    g_win.renderer = nullptr;
    g_win.window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    w * g_win.scale, h * g_win.scale, SDL_WINDOW_HIDDEN);
    if (!g_win.window) {
      std::fprintf(stderr, "kelv: cannot open a window: %s\n", SDL_GetError());
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return false;
    }
  }
  if (!g_win.renderer) g_win.renderer = SDL_CreateRenderer(g_win.window, -1, SDL_RENDERER_SOFTWARE);
  if (!g_win.renderer) {
    std::fprintf(stderr, "kelv: cannot draw into the window: %s\n", SDL_GetError());
    SDL_DestroyWindow(g_win.window);
    g_win.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  if (Options().verbose) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(g_win.renderer, &info) == 0) {
      std::fprintf(stderr, "kelv: window: SDL video %s, renderer %s\n",
                   SDL_GetCurrentVideoDriver(), info.name);
    }
  }
  SDL_StopTextInput();   // SDL starts with text input on; only fields want it
  g_text_input = false;
  g_cursor.arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  g_cursor.shown = nullptr;
  g_cursor.visible = true;
  g_cursor.shown_visible = true;

  if (!SdlUiInit(g_win.window, g_win.renderer)) {
    std::fprintf(stderr, "kelv: the menu bar could not be set up; going on without it\n");
  }
  EnsureTexture();
  SdlRelayout(true);
  SDL_SetWindowPosition(g_win.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  SDL_ShowWindow(g_win.window);
  if (Options().fullscreen) {
    SetFullScreen(true);          // through the core, which keeps the flag
    CheckMenuPair(40002, 40003);
  }
  g_present.dirty = {0, 0, w, h};
  SdlRenderFrame();
  return true;
}

static void SdlShutdown() {
  SdlCloseAudio();
  SdlUiShutdown();
  if (g_cursor.custom) SDL_FreeCursor(g_cursor.custom);
  if (g_cursor.arrow) SDL_FreeCursor(g_cursor.arrow);
  g_cursor = CursorState{};
  g_text_input = false;
  g_wheel_rest = 0;
  g_pointer_over_bar = false;
  if (g_win.texture) SDL_DestroyTexture(g_win.texture);
  if (g_win.renderer) SDL_DestroyRenderer(g_win.renderer);
  if (g_win.window) SDL_DestroyWindow(g_win.window);
  g_win = SdlWindow{};
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

static uint32_t SdlNowMs() { return Ticks(); }

static uint64_t SdlElapsedMs() { return SDL_GetTicks64() - g_start_ticks; }

static void SdlSleepMs(uint32_t ms) {
  FlushBeforeWait(int32_t(std::min<uint32_t>(ms, INT32_MAX)));
  SDL_Delay(ms);
  FlushIfDue();
}

static void SdlIdle(IdleKind kind, int32_t max_ms) {
  bool any = PumpQueued();
  if (!any && max_ms != 0) {
    int32_t wait = max_ms < 0 ? kLongWaitMs : max_ms;
    if (SdlUiNeedsFrames()) wait = std::min(wait, kUiFrameMs);
    wait = FlushBeforeWait(wait);
    SDL_Event ev;
    if (SDL_WaitEventTimeout(&ev, wait)) {
      SdlHandleEvent(ev, false);
      PumpQueued();
    }
  }
  if (SdlUiNeedsFrames()) {
    g_present.pending = true;
    FlushIfDue();
  } else {
    FlushIfDue();
  }
}

static void SdlPresent(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return;
  UnionDirty(SDL_Rect{x, y, w, h});
  g_present.pending = true;
  FlushIfDue();
}

static void SdlResize(int32_t w, int32_t h) {
  if (!g_win.window) return;   // the core sizes the front buffer before init
  g_win.game_w = w;
  g_win.game_h = h;
  EnsureTexture();
  SdlRelayout(true);
  if (!g_win.fullscreen) SDL_SetWindowPosition(g_win.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  g_present.dirty = {0, 0, w, h};
  SdlRenderFrame();
}

static void SdlSetCursorVisible(bool visible) {
  g_cursor.visible = visible;
  RefreshCursor();
}

// The scale a cursor picture is shown at: the picture's whole-number scale.
static int32_t CursorScale() {
  return std::max(1, g_win.game_rect.w / std::max(g_win.game_w, 1));
}

static void BuildCustomCursor() {
  if (g_cursor.custom) {
    if (g_cursor.shown == g_cursor.custom) {
      SDL_SetCursor(g_cursor.arrow);
      g_cursor.shown = g_cursor.arrow;
    }
    SDL_FreeCursor(g_cursor.custom);
    g_cursor.custom = nullptr;
  }
  g_cursor.built_scale = 0;
  if (g_cursor.bgra.empty()) return;
  // The picture grows with the game's pixels.
  const int32_t s = CursorScale(), w = g_cursor.w, h = g_cursor.h;
  SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, w * s, h * s, 32, SDL_PIXELFORMAT_BGRA32);
  if (!surf) return;
  for (int32_t y = 0; y < h * s; y++) {
    uint8_t* dst = static_cast<uint8_t*>(surf->pixels) + size_t(y) * surf->pitch;
    const uint8_t* src = &g_cursor.bgra[size_t(y / s) * w * 4];
    for (int32_t x = 0; x < w * s; x++) std::memcpy(dst + x * 4, src + (x / s) * 4, 4);
  }
  g_cursor.custom = SDL_CreateColorCursor(surf, std::clamp(g_cursor.hot_x, 0, w - 1) * s,
                                          std::clamp(g_cursor.hot_y, 0, h - 1) * s);
  g_cursor.built_scale = s;
  SDL_FreeSurface(surf);
}

static void SdlSetCursorImage(const std::vector<uint8_t>& bgra, int32_t w, int32_t h,
                              int32_t hot_x, int32_t hot_y) {
  bool usable = !bgra.empty() && w > 0 && h > 0 && w <= 256 && h <= 256 && bgra.size() >= size_t(w) * h * 4;
  if (usable) {
    g_cursor.bgra.assign(bgra.begin(), bgra.begin() + size_t(w) * h * 4);
  } else {
    g_cursor.bgra.clear();    // back to the arrow
  }
  g_cursor.w = w;
  g_cursor.h = h;
  g_cursor.hot_x = hot_x;
  g_cursor.hot_y = hot_y;
  BuildCustomCursor();
  RefreshCursor();
}

static void SdlWarpPointer(int32_t x, int32_t y) {
  if (!g_win.window) return;
  const SDL_Rect& r = g_win.game_rect;
  x = std::clamp(x, 0, g_win.game_w - 1);
  y = std::clamp(y, 0, g_win.game_h - 1);
  // The centre of the game pixel, so the position reads back the same.
  int32_t ox = r.x + int32_t((int64_t(x) * r.w + r.w / 2) / g_win.game_w);
  int32_t oy = r.y + int32_t((int64_t(y) * r.h + r.h / 2) / g_win.game_h);
  int ww = 1, wh = 1;
  SDL_GetWindowSize(g_win.window, &ww, &wh);
  int32_t ow, oh;
  OutputSize(&ow, &oh);
  SDL_WarpMouseInWindow(g_win.window, ow > 0 ? int(int64_t(ox) * ww / ow) : ox,
                        oh > 0 ? int(int64_t(oy) * wh / oh) : oy);
  Input().pointer_x = x;
  Input().pointer_y = y;
}

static void SdlSetClipboard(const std::string& utf8) { SDL_SetClipboardText(utf8.c_str()); }

static std::string SdlGetClipboard() {
  char* t = SDL_GetClipboardText();
  std::string s = t ? t : "";
  SDL_free(t);
  return s;
}

static void SdlSetTitle(const std::string& utf8) {
  if (g_win.window) SDL_SetWindowTitle(g_win.window, utf8.c_str());
}

static void SdlSetFullScreen(bool on) {
  if (!g_win.window || on == g_win.fullscreen) return;
  if (SDL_SetWindowFullscreen(g_win.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    std::fprintf(stderr, "kelv: cannot switch %s full screen: %s\n", on ? "to" : "from", SDL_GetError());
    return;
  }
  g_win.fullscreen = on;
  // Entering full screen shows the bar once, as the pointer were at the top;
  // it goes when the pointer moves down.
  g_win.overlay_shown = on;
  SdlRelayout(true);
  if (!on) SDL_SetWindowPosition(g_win.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  g_present.dirty = {0, 0, g_win.game_w, g_win.game_h};
  if (!g_cursor.bgra.empty() && g_cursor.built_scale != CursorScale()) BuildCustomCursor();
  RefreshCursor();
  SdlRenderFrame();
}

static void SdlShowWindow(bool show) {
  if (!g_win.window) return;
  if (show) {
    SDL_ShowWindow(g_win.window);
    SdlRenderFrame();
  } else {
    SDL_HideWindow(g_win.window);
  }
}

static void SdlMenuChanged() {
  SdlUiMenuChanged();
  SdlRelayout(true);
  SdlUiPoke(2);
  g_present.pending = true;
  FlushIfDue();
}

static void SdlTextInput(bool on) {
  if (on == g_text_input) return;
  g_text_input = on;
  if (on) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Backend record
//-----------------------------------------------------------------------------

const PlatformBackend kSdlBackend = {
    "sdl",
    SdlInit,
    SdlShutdown,
    SdlNowMs,
    SdlSleepMs,
    SdlIdle,
    SdlPresent,
    SdlResize,
    SdlUiMessageBox,
    SdlSetCursorVisible,
    SdlSetCursorImage,
    SdlWarpPointer,
    SdlSetClipboard,
    SdlGetClipboard,
    SdlSetTitle,
    SdlSetFullScreen,
    SdlShowWindow,
    SdlMenuChanged,
    SdlTextInput,
    SdlElapsedMs,
    SdlOpenAudio,
    SdlCloseAudio,
    SdlLockAudio,
    SdlUnlockAudio,
};
