// Bars and number displays drawn over the composed scene: the two tables of
// 100 entries, their commands (bar, barclear, prnum, prnumclear) and the
// compositor layers that draw them where they meet the composed area.
#pragma once

#include <cstdint>

#include "graphics/draw_image.h"

constexpr int32_t kBarSlots = 100;
constexpr int32_t kNumberSlots = 100;

// A bar: a filled rectangle w * value / maximum wide.
struct BarRecord {
  int32_t  x = -1;            // -1 = unused
  int32_t  y = 0;
  int32_t  w = 0, h = 0;      // full width (value = maximum), height
  int32_t  value = 0;
  int32_t  maximum = 0;
  uint32_t colour = 0;        // 0xRRGGBB
};

// A number display: "%3d" in three cells of w x h.
struct NumberRecord {
  int32_t  x = -1;            // -1 = unused
  int32_t  y = 0;
  int32_t  w = 0, h = 0;      // one character cell
  int32_t  value = 0;
  uint32_t colour = 0;        // 0xRRGGBB
};

// Entries by number (0 … 99; the callers check the range).
BarRecord& BarAt(int32_t n);
NumberRecord& NumberAt(int32_t n);

// Define an entry, invalidating its old and new areas.
void SetBar(int32_t n, const BarRecord& r);
void SetNumber(int32_t n, const NumberRecord& r);
// Every entry unused (the areas they covered are invalidated).
void ClearBars();
void ClearNumbers();

// The width a bar is drawn with: w * value / maximum, 0 when the maximum is 0.
int32_t BarDrawnWidth(const BarRecord& r);

// The compositor's layers: every used entry onto the scene buffer within clip
// (inclusive).
void DrawBarLayer(const ClipRect& clip);
void DrawNumberLayer(const ClipRect& clip);
// One number display onto a screen-sized picture (the layer's work, for tests).
void DrawNumberDisplay(const NumberRecord& r, const ClipRect& clip, ImageObject* dst);
