// The decoders from memory: a hand-built SPB bitstream, hand-built BMP files,
// PNG files of every colour type written here with libpng (plain and in the
// mask layout), and JPEG with a tolerance.
#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstring>

#include "graphics/image_loader.h"
#include "test_helpers.h"

namespace {

//-----------------------------------------------------------------------------
// SPB
//-----------------------------------------------------------------------------

struct BitWriter {
  std::string out;
  // The number of bits taken in the last byte. Starting at 8, as if that byte were full, makes the
  // first Put append one.
  int used = 8;
  // Bits go out highest first and run across byte borders without padding, so Put(3, 16) at the
  // start gives the bytes 00 03.
  void Put(uint32_t v, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used == 8) {
        out.push_back(0);
        used = 0;
      }
      if ((v >> i) & 1) out.back() = char(uint8_t(out.back()) | (0x80 >> used));
      ++used;
    }
  }
  // A group is a 3-bit code, for code 7 one more bit that picks the width, then the values. An
  // extra of -1 writes no such bit. An odd value v adds (v + 1) / 2 and an even one subtracts v /
  // 2: 3 is +2, 4 is -2, 14 is -7.
  void Group(uint32_t code, int width, std::initializer_list<uint32_t> xs, int extra = -1) {
    Put(code, 3);
    if (extra >= 0) Put(uint32_t(extra), 1);
    for (uint32_t x : xs) Put(x, width);
  }
};

// 3 x 2 picture. Pixel order: row 0 left to right, row 1 right to left.
std::string SpbFixture() {
  BitWriter b;
  // Width, then height, each 16 bits with the high byte first.
  b.Put(3, 16);
  b.Put(2, 16);
  // Blue: seed 100; width 3: +2, -2, -0, +4; width 2 (code 7, bit 1): +1, then dropped.
  b.Put(100, 8);
  b.Group(1, 3, {3, 4, 0, 7});
  // The seed and the four deltas before fill five of the six pixels, so only the first value here
  // is used; the other three must still be read past to reach the green seed.
  b.Group(7, 2, {1, 2, 3, 0}, 1);
  // Green: seed 250; width 0 repeats; width 8 replaces.
  b.Put(250, 8);
  b.Group(0, 0, {});
  b.Group(6, 8, {7, 8, 9, 10});
  // Red: seed 0; width 4: -1 (wraps to 255), +1, +8, -7; width 1 (code 7, bit 0): +1.
  b.Put(0, 8);
  b.Group(2, 4, {2, 1, 15, 14});
  b.Group(7, 1, {1, 0, 0, 0}, 0);
  return b.out;
}

TEST(GfxSpb, SerpentineOrderAndDeltas) {
  DibSurface s;
  ASSERT_TRUE(DecodeSpb(SpbFixture(), &s));
  ASSERT_EQ(s.width, 3);
  ASSERT_EQ(s.height, 2);
  // In stream order blue runs 100, 102, 100, 100, 104, 105, green is 250 five times and then 7,
  // and red runs 0, 255, 0, 8, 1, 2. The fourth sample lands at (2, 1) because the second row is
  // filled from the right.
  EXPECT_EQ(PixelAt(s, 0, 0), (Bgr{100, 250, 0}));
  EXPECT_EQ(PixelAt(s, 1, 0), (Bgr{102, 250, 255}));
  EXPECT_EQ(PixelAt(s, 2, 0), (Bgr{100, 250, 0}));
  EXPECT_EQ(PixelAt(s, 2, 1), (Bgr{100, 250, 8}));
  EXPECT_EQ(PixelAt(s, 1, 1), (Bgr{104, 250, 1}));
  EXPECT_EQ(PixelAt(s, 0, 1), (Bgr{105, 7, 2}));
}

TEST(GfxSpb, TruncatedAndOversizedAreRefused) {
  const std::string full = SpbFixture();
  DibSurface s;
  // The fixture has 148 bits, thus 19 bytes, and the longest prefix tried has 17. Its 136 bits end
  // among the red deltas, so each prefix lacks pixel data.
  for (size_t n = 0; n + 1 < full.size(); ++n) EXPECT_FALSE(DecodeSpb(full.substr(0, n), &s)) << n;
  // 60000 x 60000 announced by a 10-byte file: refused before any allocation.
  EXPECT_FALSE(DecodeSpb(std::string("\xEA\x60\xEA\x60\0\0\0\0\0\0", 10), &s));
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  EXPECT_FALSE(DecodeSpb(std::string("\0\0\0\5", 4), &s));   // zero width
}

//-----------------------------------------------------------------------------
// BMP
//-----------------------------------------------------------------------------

void Le(std::string& o, uint32_t v, int bytes) {
  // Lowest byte first: 0x1234 in two bytes gives 34 12. Negative sizes arrive as two's complement
  // through the caller's cast, so -1 gives four FF bytes.
  for (int i = 0; i < bytes; ++i) o.push_back(char((v >> (8 * i)) & 0xFF));
}

// A BMP with the given info header size (40, 108 or 124 bytes), table and rows.
std::string BmpFile(int32_t w, int32_t h, int bits, uint32_t compression, uint32_t used,
                    const std::string& table, const std::string& pixels, uint32_t info = 40) {
  std::string o = "BM";
  // The total size: 14 bytes of file header, the info header, the table and the rows. For 2 x 2
  // pixels at 24 bits without a table that is 14 + 40 + 16 = 70.
  Le(o, 14 + info + uint32_t(table.size() + pixels.size()), 4);
  Le(o, 0, 4);
  // The offset of the first pixel row, which moves with the header size and the table length.
  Le(o, 14 + info + uint32_t(table.size()), 4);
  Le(o, info, 4);
  Le(o, uint32_t(w), 4);
  Le(o, uint32_t(h), 4);
  Le(o, 1, 2);
  Le(o, uint32_t(bits), 2);
  Le(o, compression, 4);
  Le(o, uint32_t(pixels.size()), 4);
  Le(o, 0, 4);
  Le(o, 0, 4);
  Le(o, used, 4);
  Le(o, 0, 4);
  // The longer headers only add zero bytes after the common 40. The info size must be at least 40,
  // or this unsigned subtraction wraps.
  o.append(info - 40, '\0');
  return o + table + pixels;
}

TEST(GfxBmp, TwentyFourBit) {
  // 2 x 2, stride 8: bottom row first.
  std::string px;
  px += std::string("\x01\x02\x03\x04\x05\x06\0\0", 8);   // bottom row (y = 1)
  px += std::string("\x11\x12\x13\x14\x15\x16\0\0", 8);   // top row (y = 0)
  // The same rows behind three header lengths must give the same picture.
  for (uint32_t info : {40u, 108u, 124u}) {
    DibSurface s;
    ASSERT_TRUE(DecodeBmp(BmpFile(2, 2, 24, 0, 0, "", px, info), &s)) << info;
    EXPECT_EQ(s.bit_count, 24);
    EXPECT_EQ(PixelAt(s, 0, 0), (Bgr{0x11, 0x12, 0x13}));
    EXPECT_EQ(PixelAt(s, 1, 1), (Bgr{0x04, 0x05, 0x06}));
  }
  // The encoder writes what the decoder reads.
  DibSurface s, back;
  ASSERT_TRUE(DecodeBmp(BmpFile(2, 2, 24, 0, 0, "", px), &s));
  ASSERT_TRUE(DecodeBmp(EncodeBmp(s), &back));
  EXPECT_EQ(back.bits, s.bits);
}

TEST(GfxBmp, EightBitPalette) {
  // Two table entries (colours used = 2), 3 x 1 pixels, stride 4.
  const std::string table = std::string("\x10\x20\x30\0\x40\x50\x60\0", 8);
  DibSurface s;
  ASSERT_TRUE(DecodeBmp(BmpFile(3, 1, 8, 0, 2, table, std::string("\x01\x00\x01\x00", 4)), &s));
  EXPECT_EQ(s.bit_count, 8);
  // The palette is held at its full 256 entries although the file brings only two.
  EXPECT_EQ(s.palette_size, 256);
  ASSERT_EQ(s.palette.size(), 1024u);
  // The surface keeps the raw index; colours appear only through ConvertTo24.
  EXPECT_EQ(RowPointer(s, 0)[0], 1);
  DibSurface rgb;
  ASSERT_TRUE(ConvertTo24(s, &rgb));
  EXPECT_EQ(PixelAt(rgb, 0, 0), (Bgr{0x40, 0x50, 0x60}));
  EXPECT_EQ(PixelAt(rgb, 1, 0), (Bgr{0x10, 0x20, 0x30}));
  // Colours used 0: a full table of 256 entries precedes the pixels.
  std::string full(1024, '\0');
  // Entries are blue, green, red and a spare byte, so this is the red of entry 200, the index 0xC8
  // used by the pixel below.
  full[4 * 200 + 2] = char(0x77);
  ASSERT_TRUE(DecodeBmp(BmpFile(1, 1, 8, 0, 0, full, std::string("\xC8\0\0\0", 4)), &s));
  ASSERT_TRUE(ConvertTo24(s, &rgb));
  EXPECT_EQ(PixelAt(rgb, 0, 0), (Bgr{0, 0, 0x77}));
}

TEST(GfxBmp, RulesAndDamage) {
  // Two 24-bit pixels take 6 bytes, padded to 8. The bytes are not zero, so a black result shows
  // that they were not taken as pixels.
  const std::string px(8, '\x7F');
  DibSurface s;
  // Compressed: held in black.
  ASSERT_TRUE(DecodeBmp(BmpFile(2, 1, 24, 1, 0, "", px), &s));
  EXPECT_EQ(PixelAt(s, 0, 0), (Bgr{0, 0, 0}));
  // Top-down, truncated, oversized, not a BMP, odd header sizes, odd depths.
  EXPECT_FALSE(DecodeBmp(BmpFile(2, -1, 24, 0, 0, "", px), &s));
  // One byte short of the full row.
  EXPECT_FALSE(DecodeBmp(BmpFile(2, 1, 24, 0, 0, "", px.substr(0, 7)), &s));
  EXPECT_FALSE(DecodeBmp(BmpFile(20000, 1, 24, 0, 0, "", px), &s));
  EXPECT_FALSE(DecodeBmp(BmpFile(16000, 16000, 24, 0, 0, "", px), &s));
  EXPECT_FALSE(DecodeBmp("XX" + BmpFile(2, 1, 24, 0, 0, "", px).substr(2), &s));
  EXPECT_FALSE(DecodeBmp(BmpFile(2, 1, 24, 0, 0, "", px, 41).substr(0, 30), &s));
  EXPECT_FALSE(DecodeBmp(BmpFile(2, 1, 7, 0, 0, "", px), &s));
  EXPECT_FALSE(DecodeBmp(BmpFile(2, 1, 8, 0, 0, "", px), &s));   // table missing
  // The complete file has 14 + 40 + 8 = 62 bytes, so each of these prefixes cuts the headers or
  // the row.
  for (size_t n = 0; n < 60; ++n) EXPECT_FALSE(DecodeBmp(BmpFile(2, 1, 24, 0, 0, "", px).substr(0, n), &s));
  // 4-bit pictures are held (not drawn).
  ASSERT_TRUE(DecodeBmp(BmpFile(2, 1, 4, 0, 0, std::string(64, '\0'), std::string(4, '\x12')), &s));
  // 16 entries of 4 bytes match the 64-byte table in the file.
  EXPECT_EQ(s.palette_size, 16);
}

//-----------------------------------------------------------------------------
// PNG
//-----------------------------------------------------------------------------

struct PngSpec {
  const char* name;
  int colour_type, depth;
  bool trns;
};

// A 4 x 2 picture: pixel i has "level" L = 30 * i + 10 (0…8-bit scale) and,
// where the type has alpha, alpha A = 255 - 30 * i.
std::string WritePng(const PngSpec& p) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng hands over its output in pieces, and each is appended to the string behind the io
  // pointer. The last argument leaves out a flush function.
  png_set_write_fn(png, &out, [](png_structp s, png_bytep d, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(s))->append(reinterpret_cast<char*>(d), n);
  }, nullptr);
  png_set_IHDR(png, info, 4, 2, p.depth, p.colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (p.colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_color pal[8];
    png_byte alpha[8];
    // Entry i holds the colour that an RGB picture has at pixel i, so the test can expect the same
    // values for both types.
    for (int i = 0; i < 8; ++i) {
      pal[i] = {png_byte(30 * i + 10), png_byte(30 * i + 11), png_byte(30 * i + 12)};
      alpha[i] = png_byte(255 - 30 * i);
    }
    png_set_PLTE(png, info, pal, 8);
    if (p.trns) png_set_tRNS(png, info, alpha, 8, nullptr);
  } else if (p.trns) {
    png_color_16 key{};   // pixel 0's colour is transparent
    // Multiplying by 257 repeats the byte: 10 becomes 0x0A0A, whose high byte is 10 again. The key
    // must be at the file's own depth to match the samples written below.
    key.gray = p.depth == 16 ? 10 * 257 : 10;
    key.red = key.gray;
    key.green = p.depth == 16 ? 11 * 257 : 11;
    key.blue = p.depth == 16 ? 12 * 257 : 12;
    // The level 10 does not fit in one bit, so the 1-bit key is 0, the sample written for pixel 0.
    if (p.colour_type == PNG_COLOR_TYPE_GRAY) key.gray = p.depth == 1 ? 0 : key.gray;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  for (int y = 0; y < 2; ++y) {
    // The widest row, four pixels of four 16-bit samples, needs 32 bytes. It must start zeroed
    // because put only sets bits.
    std::vector<uint8_t> row(64, 0);
    int bitpos = 0;
    // Packs the highest bit first, as PNG does, which also puts the high byte of a 16-bit sample
    // first.
    auto put = [&](uint32_t v, int bits) {
      for (int b = bits - 1; b >= 0; --b, ++bitpos)
        if ((v >> b) & 1) row[size_t(bitpos / 8)] |= uint8_t(0x80 >> (bitpos % 8));
    };
    for (int x = 0; x < 4; ++x) {
      const int i = y * 4 + x;
      // With i up to 7, L reaches 220 and A falls to 45, so neither they nor L + 2 leave the byte
      // range.
      const uint32_t L = uint32_t(30 * i + 10), A = uint32_t(255 - 30 * i);
      auto sample = [&](uint32_t v8) { put(p.depth == 16 ? v8 * 257 : v8, p.depth); };
      switch (p.colour_type) {
        case PNG_COLOR_TYPE_GRAY:
          if (p.depth == 1) put(i & 1, 1);
          else sample(L);
          break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: sample(L); sample(A); break;
        case PNG_COLOR_TYPE_RGB: sample(L); sample(L + 1); sample(L + 2); break;
        case PNG_COLOR_TYPE_RGB_ALPHA: sample(L); sample(L + 1); sample(L + 2); sample(A); break;
        // The palette index is written as it is, never scaled to the depth.
        case PNG_COLOR_TYPE_PALETTE: put(uint32_t(i), p.depth); break;
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(GfxPng, EveryColourTypeIntoBothLayouts) {
  const PngSpec specs[] = {
      {"grey1", PNG_COLOR_TYPE_GRAY, 1, false},       {"grey8", PNG_COLOR_TYPE_GRAY, 8, false},
      {"grey16", PNG_COLOR_TYPE_GRAY, 16, false},     {"grey8 trns", PNG_COLOR_TYPE_GRAY, 8, true},
      {"greyalpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
      {"greyalpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
      {"rgb8", PNG_COLOR_TYPE_RGB, 8, false},         {"rgb16", PNG_COLOR_TYPE_RGB, 16, false},
      {"rgb8 trns", PNG_COLOR_TYPE_RGB, 8, true},     {"rgb16 trns", PNG_COLOR_TYPE_RGB, 16, true},
      {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},  {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
      {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false}, {"palette8 trns", PNG_COLOR_TYPE_PALETTE, 8, true},
  };
  for (const PngSpec& p : specs) {
    SCOPED_TRACE(p.name);
    const std::string file = WritePng(p);
    DibSurface plain, masked, cells2;
    // The second argument is 0 for the plain picture; otherwise it is the number of cells, each
    // followed by its own mask.
    ASSERT_TRUE(DecodePng(file, 0, &plain));
    ASSERT_TRUE(DecodePng(file, 1, &masked));
    ASSERT_TRUE(DecodePng(file, 2, &cells2));
    ASSERT_EQ(plain.width, 4);
    ASSERT_EQ(masked.width, 8);
    ASSERT_EQ(cells2.width, 8);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        const int i = y * 4 + x;
        const uint8_t L = uint8_t(30 * i + 10);
        Bgr want;
        uint8_t alpha = 255;
        const bool grey = p.colour_type == PNG_COLOR_TYPE_GRAY || p.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA;
        if (p.colour_type == PNG_COLOR_TYPE_GRAY && p.depth == 1) {
          const uint8_t v = (i & 1) ? 255 : 0;
          want = {v, v, v};
        } else if (grey) {
          want = {L, L, L};
        } else {
          // Red was written as L and blue as L + 2, and Bgr lists blue first.
          want = {uint8_t(L + 2), uint8_t(L + 1), L};
        }
        if (p.colour_type & PNG_COLOR_MASK_ALPHA) alpha = uint8_t(255 - 30 * i);
        if (p.colour_type == PNG_COLOR_TYPE_PALETTE && p.trns) alpha = uint8_t(255 - 30 * i);
        // A colour key leaves no middle values: pixel 0 matches it and vanishes, and the other
        // seven stay opaque.
        if (p.trns && p.colour_type != PNG_COLOR_TYPE_PALETTE) alpha = i == 0 ? 0 : 255;
        EXPECT_EQ(PixelAt(plain, x, y), want) << x << "," << y;
        // One cell: colour half columns 0…3, mask half 4…7.
        EXPECT_EQ(PixelAt(masked, x, y), want);
        const uint8_t m = uint8_t(255 - alpha);
        EXPECT_EQ(PixelAt(masked, x + 4, y), (Bgr{m, m, m})) << x << "," << y;
        // Two cells of 2: [c0 c1 | m0 m1][c2 c3 | m2 m3].
        const int cell = x / 2, j = x % 2;
        // Each cell takes four columns, two of colour and two of mask. For x = 3, cell and j are
        // both 1: the colour is at column 5 and its mask at column 7.
        EXPECT_EQ(PixelAt(cells2, 4 * cell + j, y), want);
        EXPECT_EQ(PixelAt(cells2, 4 * cell + 2 + j, y), (Bgr{m, m, m}));
      }
  }
}

TEST(GfxPng, DamagedFilesAreRefused) {
  const std::string file = WritePng({"rgb8", PNG_COLOR_TYPE_RGB, 8, false});
  DibSurface s;
  // A PNG ends with a 12-byte IEND chunk, so each prefix here also loses at least the last byte of
  // what comes before it.
  for (size_t n = 0; n + 12 < file.size(); n += 3) EXPECT_FALSE(DecodePng(file.substr(0, n), 0, &s)) << n;
  std::string bad = file;
  // The signature, chunk length and chunk type fill bytes 0 to 15 and the width 16 to 19, so byte
  // 20 is the top byte of the height, which the header's CRC covers.
  bad[20] ^= 0x55;   // header CRC no longer matches
  EXPECT_FALSE(DecodePng(bad, 0, &s));
  EXPECT_FALSE(DecodePng("not a png at all", 1, &s));
}

//-----------------------------------------------------------------------------
// JPEG
//-----------------------------------------------------------------------------

TEST(GfxJpeg, DecodesWithinTolerance) {
  const int w = 32, h = 16;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[size_t(y * w + x) * 3];
      // The ramps end at 31 * 8 = 248 and 15 * 16 = 240, so they never wrap; a jump from 255 to 0
      // would blur in JPEG and spoil the tolerance.
      p[0] = uint8_t(x * 8);
      p[1] = uint8_t(y * 16);
      p[2] = 128;
    }
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // With a null buffer pointer TurboJPEG allocates the output itself, so it is copied into the
  // string and then released with tjFree.
  ASSERT_EQ(tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0), 0);
  const std::string file(reinterpret_cast<char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(tj);
  DibSurface s;
  ASSERT_TRUE(DecodeJpeg(file, &s));
  ASSERT_EQ(s.width, w);
  ASSERT_EQ(s.height, h);
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Bgr got = PixelAt(s, x, y);
      const uint8_t* p = &rgb[size_t(y * w + x) * 3];
      // The source is in RGB order while Bgr has named fields, so channels are matched by name.
      // JPEG is lossy, so the largest difference is bounded instead of compared exactly.
      worst = std::max({worst, std::abs(got.r - p[0]), std::abs(got.g - p[1]), std::abs(got.b - p[2])});
    }
  EXPECT_LE(worst, 10);
  // A file cut in its first 100 bytes may be refused or decoded, but if it is accepted its width
  // must still be 32.
  EXPECT_FALSE(DecodeJpeg(file.substr(0, 100), &s) && s.width != w);
  EXPECT_FALSE(DecodeJpeg("\xFF\xD8garbage", &s));
  EXPECT_FALSE(DecodeJpeg("", &s));
}

}  // namespace
