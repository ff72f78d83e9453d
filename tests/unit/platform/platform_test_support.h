// Shared set-up of the platform-core tests: a fresh headless platform with the
// default options, an empty event queue and no scripted input.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/automation.h"
#include "platform/menu.h"
#include "platform/options.h"
#include "platform/platform.h"

class PlatformHeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override { Restart(); }
  void TearDown() override {
    ClearScriptedInput();
    ClearEventQueue();
    PlatformShutdown();
    Options() = RunOptions();
  }
  // Restarts the platform (after changing Options(), e.g. the clock start).
  void Restart(RunOptions o = RunOptions()) {
    PlatformShutdown();
    Options() = o;
    ClearScriptedInput();
    ClearEventQueue();
    Input() = InputState();
    BuildDefaultMenu();
    ASSERT_TRUE(PlatformInit("headless", 640, 480));
  }
  static std::vector<Event> Drain() {
    std::vector<Event> out;
    Event e;
    while (TakeEvent(&e)) out.push_back(e);
    return out;
  }
  static std::vector<EventKind> Kinds(const std::vector<Event>& events) {
    std::vector<EventKind> out;
    for (const Event& e : events) out.push_back(e.kind);
    return out;
  }
};

// Runs f and returns the exit signal it raised (status -1 when none).
template <typename F>
EngineExitSignal ExitOf(F f) {
  try {
    f();
  } catch (const EngineExitSignal& s) {
    return s;
  }
  return {-1, ExitReason::End};
}
