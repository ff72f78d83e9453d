// What the files of the SDL backend share: the window state (sdl.cpp), the
// ImGui layer that draws the menu bar and message boxes (sdl_ui.cpp) and the
// audio device (sdl_audio.cpp). Nothing outside src/platform/sdl*.cpp and the
// window tests includes this.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

//-----------------------------------------------------------------------------
// [SECTION] Window state (sdl.cpp)
//-----------------------------------------------------------------------------

struct SdlWindow {
  SDL_Window*   window   = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture*  texture  = nullptr;   // the front buffer, XRGB8888, game size
  int32_t       game_w = 0, game_h = 0;
  int32_t       scale  = 1;           // --scale, window mode only
  bool          fullscreen = false;
  bool          overlay_shown = false; // full screen: the menu bar is over the picture
  int32_t       bar_h = 0;             // height of the menu strip in output pixels (window mode)
  SDL_Rect      game_rect = {};        // where the picture is drawn, output pixels
};
SdlWindow& Sdl();

// Draws one whole frame (picture, menu bar, modal) and presents it.
void SdlRenderFrame();
// Handles one SDL event. With `modal` set (a message box is up) nothing is
// posted to the engine; only window events, focus and releases are kept.
void SdlHandleEvent(const SDL_Event& ev, bool modal);
// Window pixels (SDL window coordinates) to output pixels of the renderer.
void SdlWindowToOutput(int32_t wx, int32_t wy, int32_t* ox, int32_t* oy);
// Lays the window out again after the menu bar's height may have changed;
// with set_window_size the window is sized to the game (window mode).
void SdlRelayout(bool set_window_size);

// For the window tests: renders a frame and reads back what the renderer
// shows, as top-down RGB rows of the whole output, before presenting it.
bool SdlReadBackOutput(std::vector<uint8_t>* rgb, int32_t* w, int32_t* h);
// The same, reduced to the game area at game size (one output pixel sampled
// per game pixel, and false when a block of a scaled pixel is not uniform).
bool SdlReadBackGame(std::vector<uint8_t>* rgb);
// How many frames have been presented since init (for the coalescing check).
uint64_t SdlPresentCount();
// The X11 window id (0 when not on X11).
uint64_t SdlNativeWindowId();

//-----------------------------------------------------------------------------
// [SECTION] ImGui layer (sdl_ui.cpp)
//-----------------------------------------------------------------------------

bool SdlUiInit(SDL_Window* window, SDL_Renderer* renderer);
void SdlUiShutdown();
// Height of the menu bar for a window this wide (rows wrap like a narrow
// window's menu bar); 0 when the menu is detached or empty.
int32_t SdlUiBarHeight(int32_t width);
// Builds and renders this frame's ImGui draw lists onto the current target.
void SdlUiDraw();
// True when the event belongs to the menu bar or a message box rather than to
// the game (then it is given to ImGui and not posted).
bool SdlUiTakesEvent(const SDL_Event& ev);
// ImGui wants a few more frames (a menu opens, hover changes).
bool SdlUiNeedsFrames();
// Asks for at least `frames` more frames (an event reached the UI).
void SdlUiPoke(int32_t frames);
// A menu of the bar is open.
bool SdlUiMenuOpen();
// Closes every open menu (Esc).
void SdlUiCloseMenus();
// The menu model changed: make sure its characters have glyphs, redraw.
void SdlUiMenuChanged();
// A message box as an ImGui modal inside a nested pump; SDL's own box when
// there is no window yet.
MsgAnswer SdlUiMessageBox(const std::string& caption, const std::string& text,
                          MsgButtons buttons, MsgIcon icon);
bool SdlUiModalActive();
// Esc / Enter inside a message box: answer it with its cancel / default button.
void SdlUiModalKey(SDL_Keycode key);
// The close button while a message box is up: answer it like Esc.
void SdlUiModalClose();
// Output-pixel rectangle of entry n of the menu bar as drawn in the last
// frame (for the window tests); false when there is no such entry.
bool SdlUiBarEntryRect(int32_t n, SDL_Rect* out);
// Characters of the menu texts that the UI font has no glyph for (UTF-8);
// empty when every one draws.
std::string SdlUiMissingGlyphs();
// The same for the item with a command number (in an open menu or on the bar).
bool SdlUiCommandRect(int32_t command, SDL_Rect* out);

//-----------------------------------------------------------------------------
// [SECTION] Audio device (sdl_audio.cpp)
//-----------------------------------------------------------------------------

bool SdlOpenAudio(AudioPullFn fn, void* user, AudioDeviceInfo* info);
void SdlCloseAudio();
void SdlLockAudio();
void SdlUnlockAudio();
