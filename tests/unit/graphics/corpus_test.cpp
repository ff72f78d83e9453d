// Files from outside the project: every BMP of the bmpsuite and every PNG of
// the PngSuite gives a defined result, the picture the rules prescribe or a
// refusal, and the pictures that are drawn match their references. Skipped
// when the corpus folder is absent.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "graphics/draw_image.h"
#include "graphics/image_loader.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error, so its absence surfaces later,
// where the caller decodes the bytes.
std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The list is sorted because directory_iterator promises no order. A folder that does not exist
// gives an empty list, so callers keep a minimum count to notice that nothing was tested. The
// extension includes its dot and is compared with its case.
std::vector<fs::path> FilesIn(const fs::path& dir, const char* ext) {
  std::vector<fs::path> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ext) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The picture as straight BGRA rows, top-down, worked out here from the raw
// samples (palette, grey levels scaled, 16-bit high bytes, tRNS), so that the
// decoder's use of the library's transforms is checked against first principles.
bool RawBgra(const std::string& data, std::vector<uint8_t>* out, uint32_t* w, uint32_t* h) {
  // The simplified libpng interface reports a bad header through its return value, so such data is
  // turned away before the low-level reader is set up. Nothing else is taken from the probe.
  png_image probe{};
  probe.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&probe, data.data(), data.size())) return false;
  png_image_free(&probe);
  // The read position lives here and reaches the read callback through libpng's io pointer, so
  // this object must outlive the last read.
  struct Src { const std::string* d; size_t pos; } src{&data, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handlers given, libpng's default one jumps back here on any error in the calls
  // below, and the picture counts as unreadable.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &src, [](png_structp s, png_bytep o, png_size_t n) {
    auto* r = static_cast<Src*>(png_get_io_ptr(s));
    // png_error does not return, so the copy below never runs past the end. The subtraction cannot
    // wrap, since pos grows only by lengths that passed this test.
    if (n > r->d->size() - r->pos) png_error(s, "short");
    std::memcpy(o, r->d->data() + r->pos, n);
    r->pos += n;
  });
  png_read_info(png, info);
  *w = png_get_image_width(png, info);
  *h = png_get_image_height(png, info);
  // The depth must be taken before png_read_update_info, which would report packed 1, 2 and 4-bit
  // samples as 8 bits; the scaling in level() needs the depth of the file.
  const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
  // Samples below 8 bits get a byte each but keep their value: a 4-bit 15 arrives as 15, not 255.
  png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Sized after the update, when the row length already reflects the unpacking. The row pointers
  // below point into this buffer, so it must not be resized.
  std::vector<uint8_t> raw(png_get_rowbytes(png, info) * *h);
  std::vector<png_bytep> rows(*h);
  for (uint32_t y = 0; y < *h; ++y) rows[y] = raw.data() + y * png_get_rowbytes(png, info);
  png_read_image(png, rows.data());
  png_colorp plte = nullptr;
  int nplte = 0;
  // The palette and transparency data belong to the info struct, so it is destroyed only after the
  // last pixel is worked out. For a picture without a palette the pointer may stay null; only the
  // palette branch reads it.
  png_get_PLTE(png, info, &plte, &nplte);
  png_bytep trans = nullptr;
  int ntrans = 0;
  png_color_16p tcol = nullptr;
  const bool has_trns = png_get_tRNS(png, info, &trans, &ntrans, &tcol) != 0;
  const int channels = png_get_channels(png, info);
  const int bytes = depth == 16 ? 2 : 1;
  out->assign(size_t(*w) * *h * 4, 0);
  for (uint32_t y = 0; y < *h; ++y)
    for (uint32_t x = 0; x < *w; ++x) {
      const uint8_t* px = rows[y] + size_t(x) * channels * bytes;
      // PNG stores 16-bit samples high byte first.
      auto sample = [&](int c) { return bytes == 2 ? uint32_t(px[2 * c] << 8 | px[2 * c + 1]) : uint32_t(px[c]); };
      auto level = [&](int c) {
        const uint32_t v = sample(c);
        // Full scale maps to 255: a 2-bit sample 2 gives 2 * 255 / 3 = 170, and a 16-bit 0x1234
        // gives its high byte 0x12.
        return uint8_t(depth == 16 ? v >> 8 : v * 255 / ((1u << depth) - 1));
      };
      uint8_t* o = &(*out)[(size_t(y) * *w + x) * 4];
      uint8_t r, g, b, a = 255;
      if (type == PNG_COLOR_TYPE_PALETTE) {
        const uint32_t i = sample(0);
        r = plte[i].red, g = plte[i].green, b = plte[i].blue;
        // The transparency table may be shorter than the palette; entries beyond its end stay
        // opaque.
        if (has_trns && int(i) < ntrans) a = trans[i];
      } else if (type & PNG_COLOR_MASK_COLOR) {
        r = level(0), g = level(1), b = level(2);
        if (type & PNG_COLOR_MASK_ALPHA) a = level(3);
        else if (has_trns && sample(0) == tcol->red && sample(1) == tcol->green && sample(2) == tcol->blue) a = 0;
      } else {
        r = g = b = level(0);
        if (type & PNG_COLOR_MASK_ALPHA) a = level(1);
        else if (has_trns && sample(0) == tcol->gray) a = 0;
      }
      o[0] = b, o[1] = g, o[2] = r, o[3] = a;
    }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

TEST(GfxCorpus, BmpSuite) {
  const std::string root = CorpusDir();
  if (root.empty()) GTEST_SKIP() << "no corpus folder (../shared/corpus): outside files not tested";
  const fs::path suite = fs::path(root) / "bmpsuite";
  int decoded = 0, refused = 0;
  for (const char* group : {"g", "q", "b", "x"})
    for (const fs::path& p : FilesIn(suite / group, ".bmp")) {
      DibSurface s;
      if (DecodeBmp(ReadAll(p), &s)) {
        ++decoded;
        EXPECT_EQ(s.bits.size(), size_t(s.stride) * s.height) << p;
        EXPECT_EQ(s.palette.size(), size_t(s.palette_size) * 4) << p;
        ImageObject img;
        img.surface = s;
        img.has_surface = true;
        // The 64 x 64 target is hit at a negative position, so clipping at the left and top runs
        // for each decoded file.
        ImageObject dst = SolidImage(64, 64, {});
        DrawImage(nullptr, -3, -3, &img, &dst);   // drawable or not: never a bad read
      } else {
        ++refused;
      }
    }
  // These floors fail a decoder that accepts or refuses nearly everything, and also a suite folder
  // that turned out empty.
  EXPECT_GT(decoded, 40);
  EXPECT_GT(refused, 5);

  // Good files of a depth that is drawn compare with the references.
  const std::pair<const char*, const char*> same[] = {
      {"pal8.bmp", "pal8.png"},     {"pal8-0.bmp", "pal8.png"},   {"pal8os2.bmp", "pal8.png"},
      {"pal8v4.bmp", "pal8.png"},   {"pal8v5.bmp", "pal8.png"},   {"pal8gs.bmp", "pal8gs.png"},
      {"pal8w124.bmp", "pal8w124.png"}, {"pal8w125.bmp", "pal8w125.png"},
      {"pal8w126.bmp", "pal8w126.png"}, {"pal8nonsquare.bmp", "pal8nonsquare-e.png"},
      {"rgb24.bmp", "rgb24.png"},   {"rgb24pal.bmp", "rgb24.png"},
  };
  for (auto [bmp, png] : same) {
    SCOPED_TRACE(bmp);
    DibSurface s, rgb, ref;
    ASSERT_TRUE(DecodeBmp(ReadAll(suite / "g" / bmp), &s));
    ASSERT_TRUE(ConvertTo24(s, &rgb));
    ASSERT_TRUE(DecodePng(ReadAll(suite / "reference" / png), 0, &ref));
    ASSERT_EQ(rgb.width, ref.width);
    ASSERT_EQ(rgb.height, ref.height);
    // The whole buffers are compared, bytes that pad the rows included.
    EXPECT_EQ(rgb.bits, ref.bits);
  }
  // The rules' other outcomes: top-down refused, compressed black, other depths held.
  DibSurface s;
  EXPECT_FALSE(DecodeBmp(ReadAll(suite / "g" / "pal8topdown.bmp"), &s));
  ASSERT_TRUE(DecodeBmp(ReadAll(suite / "g" / "pal8rle.bmp"), &s));
  // One equal set proves two things: the buffer is not empty, and it holds no byte but zero.
  EXPECT_EQ(std::set<uint8_t>(s.bits.begin(), s.bits.end()), std::set<uint8_t>{0});
  ASSERT_TRUE(DecodeBmp(ReadAll(suite / "g" / "rgb32.bmp"), &s));
  EXPECT_EQ(s.bit_count, 32);
  for (const char* bad : {"shortfile.bmp", "reallybig.bmp", "badbitcount.bmp", "rletopdown.bmp", "badwidth.bmp"})
    EXPECT_FALSE(DecodeBmp(ReadAll(suite / "b" / bad), &s)) << bad;
}

TEST(GfxCorpus, PngSuite) {
  const std::string root = CorpusDir();
  if (root.empty()) GTEST_SKIP() << "no corpus folder (../shared/corpus): outside files not tested";
  const fs::path suite = fs::path(root) / "pngsuite";
  const auto files = FilesIn(suite, ".png");
  ASSERT_GT(files.size(), 50u);
  for (const fs::path& p : files) {
    SCOPED_TRACE(p.filename().string());
    const std::string data = ReadAll(p);
    DibSurface plain, masked;
    ASSERT_TRUE(DecodePng(data, 0, &plain));
    ASSERT_TRUE(DecodePng(data, 1, &masked));
    std::vector<uint8_t> ref;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(RawBgra(data, &ref, &w, &h));
    ASSERT_EQ(uint32_t(plain.width), w);
    // The masked layout puts the colours in the left half and the mask in the right, hence twice
    // the width.
    ASSERT_EQ(uint32_t(masked.width), 2 * w);
    int worst = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* r = &ref[(size_t(y) * w + x) * 4];
        const Bgr c = PixelAt(plain, int32_t(x), int32_t(y));
        const Bgr m = PixelAt(masked, int32_t(x + w), int32_t(y));
        ASSERT_EQ(PixelAt(masked, int32_t(x), int32_t(y)), c);
        // The mask is inverted alpha: an opaque pixel (255) gives 0, a fully transparent one gives
        // 255.
        ASSERT_EQ(m.b, 255 - r[3]) << x << "," << y;
        ASSERT_EQ(m.g, m.b);
        worst = std::max({worst, std::abs(c.b - r[0]), std::abs(c.g - r[1]), std::abs(c.r - r[2])});
      }
    EXPECT_LE(worst, 0) << "largest channel difference";
    // An interlaced file gives the same picture as its plain twin.
    const std::string name = p.filename().string();
    // The twin's name is this one without its leading letter. Comparing the masked layout covers
    // colours and alpha together.
    if (name[0] == 'i') {
      DibSurface twin;
      ASSERT_TRUE(DecodePng(ReadAll(suite / name.substr(1)), 1, &twin));
      EXPECT_EQ(twin.bits, masked.bits);
    }
  }
}

// Every outside file through the whole loader (tags with modes, cells and
// modifiers) and onto a screen: a picture or a quiet failure, nothing else.
TEST(GfxCorpus, ThroughTheLoader) {
  const std::string root = CorpusDir();
  if (root.empty()) GTEST_SKIP() << "no corpus folder (../shared/corpus): outside files not tested";
  // A copy of the shared settings, written back after the loops so that later tests see them
  // unchanged.
  const ImageLoadSettings saved = ImageSettings();
  ImageSettings().noloaderror = true;
  const std::string dirs[] = {root + "/bmpsuite/g", root + "/bmpsuite/q", root + "/bmpsuite/b",
                              root + "/bmpsuite/x", root + "/pngsuite"};
  int loaded = 0;
  for (const std::string& dir : dirs) {
    SetGameDir(dir);
    for (const char* ext : {".bmp", ".png"})
      for (const fs::path& p : FilesIn(dir, ext)) {
        const std::string name = p.filename().string();
        // Each file is loaded three times. Only the middle tag carries the RGB modifier, which is
        // what may end in the exception caught below.
        for (const std::string& tag : {":a;" + name, "<B128,RGB100,200,50>:c/2;" + name, ":l/3,100,1;" + name}) {
          // Declared outside the try block so that the handler can still look at the depth of the
          // picture the loader left behind.
          ImageObject img;
          try {
            LoadImageRetry(&img, tag);
          } catch (const EngineExitSignal&) {
            // The RGB modifier on a picture that is not 24-bit is the one error left.
            EXPECT_EQ(ExitMessage(), "图形以外的文件无法打开。") << tag;
            EXPECT_NE(img.surface.bit_count, 24) << tag;
            continue;
          }
          // A quiet failure leaves no surface; it is neither counted nor drawn.
          if (!img.has_surface) continue;
          ++loaded;
          ImageObject screen = SolidImage(48, 32, {});
          DrawImage(nullptr, -5, 3, &img, &screen);
        }
      }
  }
  ImageSettings() = saved;
  EXPECT_GT(loaded, 300);
}

}  // namespace
