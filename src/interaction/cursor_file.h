// Pointer pictures from cursor files (.cur, and .ico, whose layout is the
// same) and animated cursor files (.ani, of which the first frame is shown),
// decoded from memory. Every file is untrusted: sizes and offsets are checked
// before they are used.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct CursorPicture {
  int32_t width = 0, height = 0;   // at most 256 each
  int32_t hot_x = 0, hot_y = 0;
  std::vector<uint8_t> bgra;       // top-down rows, 4 bytes a pixel
};

// False when the data is no cursor this decoder can read.
bool DecodeCursorFile(std::string_view data, CursorPicture* out);
