// Transitions: the effect table, the engine-wide transition settings, and
// RunTransition, which carries the composed scene onto the window and into
// the display buffer step by step (blinds, curtains, scrolls, cross-fade,
// mask wipes, mosaics, pause, or an external effect library), paced by the
// millisecond clock and ended early by a click when skipping is allowed.
//
// Index
//   [SECTION] Effect table and settings
//   [SECTION] Running a transition
//   [SECTION] External effect libraries
//   [SECTION] Reset
#pragma once

#include <cstdint>
#include <string>

#include "graphics/compositor.h"

//-----------------------------------------------------------------------------
// [SECTION] Effect table and settings
//-----------------------------------------------------------------------------

constexpr int32_t kEffectSlots = 256;

struct EffectDefinition {
  int32_t     type = -1;      // built-in effect number, 99 external; -1 undefined
  int32_t     duration = 0;   // ms
  std::string image;          // mask tag (15, 18) or library and its arguments (99)
};
// Entry n (0…255; out-of-range numbers are reported through ReportScriptError).
EffectDefinition& EffectEntry(int32_t n);

struct TransitionSettings {
  int32_t          blank_ms = 0;       // effectblank: pause after every transition but type 1
  bool             skippable = false;  // effectskip: a click ends a running transition
  bool             cut = false;        // effectcut: skipping makes transitions instant
  int32_t          speed = 0;          // 0 normal, 1 durations halved, 2 all instant
  EffectDefinition window_effect{1, 0, ""};   // windoweffect: text window shown / erased
};
TransitionSettings& Transitions();

//-----------------------------------------------------------------------------
// [SECTION] Running a transition
//-----------------------------------------------------------------------------

// Shows the scene buffer over area (null = the whole screen) with an effect
// type, a duration and an image (mask tag, or the library and arguments of
// type 99). Empties the dirty rectangle.
void RunTransition(const std::string& image, int32_t type, int32_t duration, const ScreenArea* area);

// print: composes the dirty area and runs a transition over it, with the
// values given or with effect entry n (0 does nothing at all).
void PrintScene(int32_t type, int32_t duration, const std::string& image);
void PrintEffectEntry(int32_t n);
// Reads the parameters of print at ScriptPosition ("n" or "type, duration
// [, image]") and runs it (also used by humanorder).
void ReadAndPrint();

// What the last transition did, for the dump and tests.
struct TransitionRecord {
  int32_t  count = 0;       // transitions run so far (type 0 and print 0 not counted)
  int32_t  type = 0;        // the type as run (after speed and skip rules)
  int32_t  duration = 0;    // ms, after speed and skip rules
  int32_t  steps = 0;       // steps or frames drawn
  uint32_t ms = 0;          // clock time from start to end, pause included
  bool     skipped = false; // ended by a click
};
const TransitionRecord& LastTransition();

// The row loops of the cross-fade and the soft mask wipe (their vector forms
// give the blend table's bytes). CrossFadeRow: the bytes at offsets parity,
// parity + 2, … become T[alpha][new] + T[255 - alpha][old]. SoftWipeRow:
// every byte becomes T[w][new] + T[255 - w][old], w = level - mask limited
// to 0 … 255.
void CrossFadeRow(uint8_t* work, const uint8_t* new_row, const uint8_t* old_row, size_t bytes, uint32_t alpha,
                  size_t parity);
void SoftWipeRow(uint8_t* out, const uint8_t* new_row, const uint8_t* old_row, const uint8_t* mask, size_t bytes,
                 int32_t level);

//-----------------------------------------------------------------------------
// [SECTION] External effect libraries
//-----------------------------------------------------------------------------

// The C interface of a transition library (type 99): the library exports
//   int Effect(KelvEffectWindow* window, KelvEffectPicture* old_picture,
//              KelvEffectPicture* new_picture, uint8_t* old_bits, uint8_t* new_bits,
//              int left, int top, int right, int bottom, const char* param, int duration);
// It shows the change in the window's picture within the duration, telling
// the engine which rectangles changed, and returns; its result is not used.
// Pictures are 24-bit BGR with bottom-up rows.
extern "C" {
struct KelvEffectPicture {
  int32_t  width, height;
  int32_t  stride;          // bytes per row
  uint8_t* bits;
};
struct KelvEffectWindow {
  KelvEffectPicture picture;                                  // what the window shows
  void     (*present)(int32_t x, int32_t y, int32_t w, int32_t h);  // a rectangle changed
  uint32_t (*now_ms)();                                       // the engine's clock
  void     (*idle)(int32_t ms);                               // wait, handling events
};
typedef int (*KelvEffectFn)(KelvEffectWindow* window, KelvEffectPicture* old_picture,
                            KelvEffectPicture* new_picture, uint8_t* old_bits, uint8_t* new_bits,
                            int left, int top, int right, int bottom, const char* param, int duration);
}

//-----------------------------------------------------------------------------
// [SECTION] Reset
//-----------------------------------------------------------------------------

// Program start and every pass of the reset loop: every entry undefined
// except 0 (nothing) and 1 (instant).
void ResetEffectTable();
// The game start: effect speed 0.
void ResetEffectSpeed();
