// DrawImage: the clipped drawing of one cell of a picture onto a screen-sized
// picture in every transparency mode, with extra alpha and premultiplied data.
// The row loops exist twice: a scalar form that follows the blend table
// literally (the reference) and a SIMD form that gives the same bytes.
#pragma once

#include <cstdint>

#include "graphics/surface.h"

// Inclusive rectangle.
struct ClipRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Draws the current cell of src with its top-left corner at (x, y) of dst.
// clip == nullptr means all of dst. A cell number beyond the cell count is
// corrected (and the correction kept in src).
void DrawImage(const ClipRect* clip, int32_t x, int32_t y, ImageObject* src, ImageObject* dst);

// Which row loops DrawImage uses: Auto picks the widest the processor has.
enum class DrawPath : uint8_t { Auto, Scalar, Sse, Avx2, Avx512 };
void SetDrawPath(DrawPath p);
// The path Auto resolves to on this processor.
DrawPath BestDrawPath();
