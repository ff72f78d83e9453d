// Interim start-up of the engine, until the script core brings the reset
// loop: shows the black game screen with the menu bar and waits for input
// until the window is closed (the close button or the menu's exit item).
#include "lifecycle/engine.h"

#include <vector>

#include "platform/platform.h"

static std::vector<ShutdownHook>& ShutdownHooks() {
  static std::vector<ShutdownHook> hooks;
  return hooks;
}

void RegisterShutdownHook(ShutdownHook fn) { ShutdownHooks().push_back(fn); }

void EngineInit() {
  PresentAll();
  ShowMainWindow(true);
  for (;;) {
    PlatformIdle(IdleKind::InputWait, -1);
    Event e;
    while (TakeEvent(&e)) {
      if (e.kind == EventKind::Close || (e.kind == EventKind::Command && e.code == 40001))
        EngineExit(0, ExitReason::Close);
    }
  }
}

void StartGame() {}

void EngineDestroy(int status) {
  for (ShutdownHook fn : ShutdownHooks()) fn();
}
