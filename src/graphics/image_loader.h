// LoadImage: a tag to a drawable ImageObject. Finds the file (loose, KV2, KVA,
// extraction), decodes it (BMP and SPB by the engine, JPEG and PNG through
// libjpeg-turbo and libpng, other formats through picture plugins), joins
// masks, applies the colour modifiers and reports the load errors. The
// decoders read from memory and treat every file as untrusted.
//
// Index
//   [SECTION] Settings
//   [SECTION] Loading
//   [SECTION] Decoders
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/image_tag.h"
#include "graphics/surface.h"

//-----------------------------------------------------------------------------
// [SECTION] Settings
//-----------------------------------------------------------------------------

struct PicturePlugin {
  std::string library;     // as the script gave it ("susie.dll")
  std::string extension;   // lower case, without the dot
};

// Renders a text picture (":s"): cells = colours, colour half weighted by
// coverage and mask half, premultiplied. Set by the glyph renderer.
using TextPictureFn = void (*)(ImageObject* img, const ImageTagSpec& spec, const std::string& text);

struct ImageLoadSettings {
  TransMode default_mode = TransMode::LEFTUP;   // transmode
  bool      jpegmode = false;                   // jpegmode: bmp -> jpg retry, errors quiet
  bool      noloaderror = false;                // noloaderror: load errors quiet
  bool      cursor_loading = false;             // missing pictures become 2 x 2 black
  bool      png_enabled = true;                 // PNG decoding available
  std::vector<PicturePlugin> plugins;           // spi entries, at most 50, in order
  void    (*file_log)(std::string_view name) = nullptr;  // filelog: every file name loaded
  TextPictureFn render_text = nullptr;          // the glyph renderer
};
ImageLoadSettings& ImageSettings();

//-----------------------------------------------------------------------------
// [SECTION] Loading
//-----------------------------------------------------------------------------

// Fills img from the tag (reloads only when the tag differs from img's).
void LoadImage(ImageObject* img, const std::string& tag);
// LoadImage with the jpegmode retry: what every loader of the engine calls.
void LoadImageRetry(ImageObject* img, const std::string& tag);
// The tag the jpegmode retry tries: "b" -> "j", then "m" -> "p", then
// "p" -> "g" after the last "." (or from the second byte without one).
std::string JpegModeTag(const std::string& tag);

//-----------------------------------------------------------------------------
// [SECTION] Decoders
//-----------------------------------------------------------------------------

// Each fills *out (surface created here) and returns false on a damaged,
// truncated or oversized file; *out is then empty.
bool DecodeBmp(std::string_view data, DibSurface* out);
bool DecodeSpb(std::string_view data, DibSurface* out);
bool DecodeJpeg(std::string_view data, DibSurface* out);
// alpha_cells > 0: the alpha layout (each of alpha_cells cells as colour half
// and mask half, mask blue = 255 - alpha), twice the picture's width.
bool DecodePng(std::string_view data, int32_t alpha_cells, DibSurface* out);
// Picture plugin: GetPicture of the library, from memory (archive entries)
// or from the file at a host path (loose files).
bool DecodeWithPlugin(const std::string& library, std::string_view data, DibSurface* out);
bool DecodePluginFile(const std::string& library, const std::string& path, DibSurface* out);
