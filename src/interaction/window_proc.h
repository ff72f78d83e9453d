// The input half of the window procedure: each event taken by PumpMessage
// becomes the input flags and play-mode changes of the wait loop, and menu
// commands are carried out — the play-mode and display items here, the items
// of other modules through their handlers.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Handles one event (PumpMessage calls it for every event it takes).
void WindowProc(const Event& e);

// Carries out a menu command: the registered handlers first, then the
// life-cycle module's (end, version, fonts), then the items of this module.
void HandleMenuCommand(int32_t id);

// Handlers of other modules' menu commands: true when the command was theirs.
using MenuCommandHandler = bool (*)(int32_t id);
void RegisterMenuCommandHandler(MenuCommandHandler fn);
void UnregisterMenuCommandHandler(MenuCommandHandler fn);

// Hooks the play-mode items need from modules built elsewhere; empty = absent.
struct MenuHooks {
  void (*set_text_speed_index)(int32_t index) = nullptr;   // 40014–40016: 0, 1, 2
  void (*set_sound_output)(bool on) = nullptr;             // 40017 / 40018
};
MenuHooks& MenuHooksTable();

// Provided by the life-cycle module (weakly bound: absent until it exists).
// HandleLifecycleMenuCommand: 40001 END, 40005 VERSION and the font items;
// true when handled. CloseMainWindow: the close sequence of the window's
// close button (confirmation, closing flag, end of the run); false when the
// close was refused.
bool HandleLifecycleMenuCommand(int32_t id) __attribute__((weak));
bool CloseMainWindow() __attribute__((weak));

// The close sequence as it runs without the life-cycle module: no
// confirmation; the closing flag is set and skip, auto and automatic click end.
void CloseWithoutConfirmation();
