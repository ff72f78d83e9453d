// Fuzz target for the picture readers: the first byte picks the BMP reader,
// the SPB reader, the image-tag parser or the PNG reader; whatever decodes is
// drawn onto a small screen so that odd sizes reach DrawImage too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "graphics/draw_image.h"
#include "graphics/image_loader.h"
#include "graphics/image_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  ImageObject img;
  bool decoded = false;
  switch (pick % 4) {
    case 0: decoded = DecodeBmp(in, &img.surface); break;
    case 1: decoded = DecodeSpb(in, &img.surface); break;
    case 2: {
      ImageTagSpec t;
      TagError err;
      ParseImageTag(in, TransMode(pick / 4 % 5), &t, &err);
      return 0;
    }
    case 3: decoded = DecodePng(in, pick / 4 % 3, &img.surface); break;
  }
  if (!decoded) return 0;
  img.has_surface = true;
  img.mode = TransMode(pick / 4 % 5);
  img.cells = 1 + pick / 20 % 3;
  img.alpha = (pick & 0x80) ? 100 : -1;
  ImageObject screen;
  CreateBlankImage(&screen, 37, 23);
  Screen() = {37, 23};
  DrawImage(nullptr, -int32_t(pick % 7), int32_t(pick % 5) - 2, &img, &screen);
  return 0;
}
