// JPEG (libjpeg-turbo) and PNG (libpng) decoding from memory into the
// engine's layouts: 24-bit bottom-up BGR, and for PNG pictures shown in
// alpha mode each cell as a colour half and a mask half (mask = 255 - alpha).
// Palette, grey, 16-bit and tRNS pictures are expanded to 8-bit RGBA first.
#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstring>

#include "graphics/image_loader.h"

//-----------------------------------------------------------------------------
// [SECTION] JPEG
//-----------------------------------------------------------------------------

bool DecodeJpeg(std::string_view data, DibSurface* out) {
  *out = DibSurface();
  if (data.empty() || data.size() > 0x7FFFFFFF) return false;
  tjhandle tj = tjInitDecompress();
  if (!tj) return false;
  auto* buf = reinterpret_cast<const unsigned char*>(data.data());
  const auto size = static_cast<unsigned long>(data.size());
  int w = 0, h = 0, subsamp = 0, colourspace = 0;
  bool ok = tjDecompressHeader3(tj, buf, size, &w, &h, &subsamp, &colourspace) == 0 && w > 0 &&
            h > 0 && w <= kMaxSurfaceSide && h <= kMaxSurfaceSide &&
            int64_t(w) * h <= kMaxSurfacePixels;
  if (ok) {
    DibSurface s;
    CreateDibSurface(&s, w, h);
    // Bottom-up rows with the surface's stride: the decoder writes in place.
    // A warning (a truncated tail, say) still gives a whole picture.
    if (tjDecompress2(tj, buf, size, s.bits.data(), w, s.stride, h, TJPF_BGR, TJFLAG_BOTTOMUP) == 0 ||
        tjGetErrorCode(tj) == TJERR_WARNING) {
      *out = std::move(s);
    } else {
      ok = false;
    }
  }
  tjDestroy(tj);
  return ok;
}

//-----------------------------------------------------------------------------
// [SECTION] PNG
//-----------------------------------------------------------------------------

namespace {

struct PngSource {
  const uint8_t* p;
  size_t size;
  size_t pos;
};

// Everything that must outlive a longjmp out of libpng lives here, built
// before the jump target is set.
struct PngState {
  PngSource src{};
  std::vector<uint8_t> rgba;
  std::vector<png_bytep> rows;
  png_uint_32 w = 0, h = 0;
};

}  // namespace

static void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > src->size - src->pos) png_error(png, "truncated");
  std::memcpy(out, src->p + src->pos, n);
  src->pos += n;
}
static void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
static void PngWarning(png_structp, png_const_charp) {}

// Decodes to straight 8-bit RGBA rows, top-down, in st->rgba.
static bool PngToRgba(PngState* st) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &st->src, PngRead);
  png_set_user_limits(png, kMaxSurfaceSide, kMaxSurfaceSide);
  png_set_chunk_malloc_max(png, 64u << 20);
  png_read_info(png, info);
  st->w = png_get_image_width(png, info);
  st->h = png_get_image_height(png, info);
  if (st->w == 0 || st->h == 0 || int64_t(st->w) * st->h > kMaxSurfacePixels) png_error(png, "size");
  png_set_expand(png);          // palette -> RGB, grey < 8 bits -> 8, tRNS -> alpha
  png_set_strip_16(png);        // 16-bit channels keep their high byte
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);   // opaque alpha where the file has none
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(st->w) * 4) png_error(png, "layout");
  st->rgba.resize(size_t(st->w) * st->h * 4);
  st->rows.resize(st->h);
  for (png_uint_32 y = 0; y < st->h; ++y) st->rows[y] = st->rgba.data() + size_t(y) * st->w * 4;
  png_read_image(png, st->rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool DecodePng(std::string_view data, int32_t alpha_cells, DibSurface* out) {
  *out = DibSurface();
  PngState st;
  st.src = {reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0};
  if (!PngToRgba(&st)) return false;
  const int32_t w = int32_t(st.w), h = int32_t(st.h);
  DibSurface s;
  if (alpha_cells <= 0) {
    CreateDibSurface(&s, w, h);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* in = st.rows[size_t(y)];
      uint8_t* o = RowPointer(s, y);
      for (int32_t x = 0; x < w; ++x, in += 4, o += 3) {
        o[0] = in[2];
        o[1] = in[1];
        o[2] = in[0];
      }
    }
    *out = std::move(s);
    return true;
  }
  if (int64_t(w) * 2 > kMaxSurfaceSide) return false;
  CreateDibSurface(&s, w * 2, h);
  // Cell i of width cw goes to columns 2*cw*i (colour) and 2*cw*i + cw (mask);
  // columns past the last whole cell keep the same pairing after the cells.
  const int32_t cw = w / alpha_cells;
  const int32_t whole = cw * alpha_cells, rest = w - whole;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = st.rows[size_t(y)];
    uint8_t* o = RowPointer(s, y);
    for (int32_t x = 0; x < w; ++x, in += 4) {
      int32_t colour_col, mask_col;
      if (x < whole) {
        const int32_t cell = x / cw, j = x % cw;
        colour_col = 2 * cw * cell + j;
        mask_col = colour_col + cw;
      } else {
        colour_col = 2 * whole + (x - whole);
        mask_col = colour_col + rest;
      }
      uint8_t* c = o + size_t(colour_col) * 3;
      c[0] = in[2];
      c[1] = in[1];
      c[2] = in[0];
      uint8_t* m = o + size_t(mask_col) * 3;
      m[0] = m[1] = m[2] = uint8_t(255 - in[3]);
    }
  }
  *out = std::move(s);
  return true;
}
