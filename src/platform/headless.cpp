// The headless backend: no window, no audio device, a virtual clock that moves
// only when the engine sleeps. Scripted input is delivered by the core at
// every idle point (automation.cpp); message boxes are answered there too.
//
// Implements: init, shutdown, now_ms, elapsed_ms, sleep_ms (with the
// --max-virtual-ms limit), idle (sleeps the virtual clock straight to the
// bound the core computed). Leaves empty: present (the front buffer is the
// picture), window calls, clipboard and pointer (the core keeps their state),
// message boxes, audio (the core's null sink runs on this clock).
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/options.h"
#include "platform/platform.h"

static std::atomic<uint64_t> g_virtual_ms{0};

static bool HeadlessInit(int32_t, int32_t) {
  g_virtual_ms = 0;
  return true;
}

static void HeadlessShutdown() {}

static uint64_t HeadlessElapsedMs() { return g_virtual_ms; }
static uint32_t HeadlessNowMs() { return uint32_t(g_virtual_ms); }

static void HeadlessSleepMs(uint32_t ms) {
  int64_t limit = Options().max_virtual_ms;
  uint64_t now = g_virtual_ms;
  if (limit >= 0 && now + ms > uint64_t(limit)) {
    g_virtual_ms = std::max<uint64_t>(now, uint64_t(limit));
    std::fprintf(stderr, "kelv: the virtual time limit of %lld ms was reached\n", (long long)limit);
    EngineExit(3, ExitReason::Timeout);
  }
  g_virtual_ms = now + ms;
}

// The core has already bounded max_ms by the next scripted event and the next
// idle tick; without any bound the wait polls in 1 ms steps, as it would in a
// window.
static void HeadlessIdle(IdleKind, int32_t max_ms) { SleepMs(uint32_t(std::max<int32_t>(max_ms, 1))); }

const PlatformBackend kHeadlessBackend = {
    .name = "headless",
    .init = HeadlessInit,
    .shutdown = HeadlessShutdown,
    .now_ms = HeadlessNowMs,
    .sleep_ms = HeadlessSleepMs,
    .idle = HeadlessIdle,
    .elapsed_ms = HeadlessElapsedMs,
};
