// The placeholder picture of createdummy: 640 x 480, white, with the file
// name drawn in black in large letters.
#pragma once

#include <string_view>

#include "graphics/surface.h"

constexpr int32_t kDummyWidth = 640, kDummyHeight = 480;
constexpr int32_t kDummyTextTop = 180;        // top of the text's cells
constexpr int32_t kDummyCellHeight = 100;     // cell height of the font
constexpr int32_t kDummyHalfWidth = 50;       // average character width of the font

// Draws `name` (GBK) into a new 24-bit picture: white, the characters in
// black from (0, kDummyTextTop) in the default face, bold, in a font of cell
// height kDummyCellHeight and average width kDummyHalfWidth. Glyphs are drawn
// without smoothing, so every pixel is white or black.
void DrawDummyPicture(std::string_view name, DibSurface* out);
