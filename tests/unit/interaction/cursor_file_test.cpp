// Cursor files: the directory with its hot spot, 1-bit pictures with their
// AND mask (transparent and inverting pixels), 32-bit pictures with alpha, the
// first frame of an animated cursor, and damaged files.
#include <gtest/gtest.h>

#include <string>

#include "interaction/cursor_file.h"

// Builds cursor files byte by byte in memory and checks what DecodeCursorFile makes of them. Put16
// and Put32 append little-endian numbers, from which Dib makes a picture, Cur wraps it in a
// one-entry directory and Ani wraps a whole cursor file in a RIFF container. The tests decode
// these strings and compare pixels and hot spot, or overwrite single bytes at fixed offsets and
// expect a refusal, so those offsets depend on the exact layout written here.
static void Put16(std::string* s, uint32_t v) {
  s->push_back(char(v & 0xFF));
  s->push_back(char(v >> 8));
}
static void Put32(std::string* s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A BITMAPINFOHEADER picture of w x h (rows given top-down) plus its mask.
static std::string Dib(int32_t w, int32_t h, uint32_t bits, const std::string& palette,
                       const std::string& xor_rows_top_down, const std::string& and_rows_top_down,
                       size_t xor_stride, size_t and_stride) {
  std::string s;
  Put32(&s, 40);
  Put32(&s, uint32_t(w));
  // The header's height counts the colour rows and the mask rows together, so a picture 2 high
  // stores 4.
  Put32(&s, uint32_t(h * 2));
  Put16(&s, 1);
  Put16(&s, bits);
  for (int i = 0; i < 6; i++) Put32(&s, 0);
  s += palette;
  // Rows are stored bottom-up, so the last top-down row is written first; the mask below follows
  // the same order.
  for (int32_t y = h - 1; y >= 0; y--) s += xor_rows_top_down.substr(size_t(y) * xor_stride, xor_stride);
  for (int32_t y = h - 1; y >= 0; y--) s += and_rows_top_down.substr(size_t(y) * and_stride, and_stride);
  return s;
}

static std::string Cur(const std::string& image, int32_t w, int32_t h, uint32_t hot_x, uint32_t hot_y) {
  std::string s;
  Put16(&s, 0);
  Put16(&s, 2);
  Put16(&s, 1);
  s.push_back(char(w));
  s.push_back(char(h));
  s.push_back(0);
  s.push_back(0);
  Put16(&s, hot_x);
  Put16(&s, hot_y);
  Put32(&s, uint32_t(image.size()));
  // The picture starts right after the 6-byte header and the single 16-byte entry.
  Put32(&s, 22);
  return s + image;
}

static std::string Chunk(const std::string& id, const std::string& body) {
  std::string s = id;
  Put32(&s, uint32_t(body.size()));
  s += body;
  // RIFF chunks start at even offsets; the pad byte is not counted in the size written above.
  if (body.size() & 1) s.push_back(0);
  return s;
}

static std::string Ani(const std::string& first_frame) {
  std::string anih(36, '\0');
  std::string body = "ACON" + Chunk("anih", anih) + Chunk("LIST", "fram" + Chunk("icon", first_frame) +
                                                                   Chunk("icon", "not a cursor"));
  std::string s = "RIFF";
  Put32(&s, uint32_t(body.size()));
  return s + body;
}

// 4 x 2, 1 bit: top row colours 1 0 1 0 with mask 0 0 1 1; bottom row all masked.
static std::string MonoCursor() {
  // The explicit lengths keep the zero bytes, at which a plain literal would end.
  std::string palette = std::string("\0\0\0\0", 4) + std::string("\xFF\xFF\xFF\0", 4);
  // The leftmost pixel is the highest bit: 0xA0 is 1010 and the mask's 0x30 is 0011, so pixel 2
  // has both bits set (inverting) and pixel 3 only the mask bit (transparent).
  std::string xor_rows = std::string("\xA0\0\0\0", 4) + std::string(4, '\0');
  std::string and_rows = std::string("\x30\0\0\0", 4) + std::string("\xF0\0\0\0", 4);
  return Cur(Dib(4, 2, 1, palette, xor_rows, and_rows, 4, 4), 4, 2, 3, 1);
}

static uint32_t Pixel(const CursorPicture& p, int32_t x, int32_t y) {
  const uint8_t* q = &p.bgra[(size_t(y) * p.width + x) * 4];
  return uint32_t(q[3]) << 24 | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
}

TEST(InteractionCursorFile, MonochromeWithMask) {
  CursorPicture p;
  ASSERT_TRUE(DecodeCursorFile(MonoCursor(), &p));
  EXPECT_EQ(p.width, 4);
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(p.hot_x, 3);
  EXPECT_EQ(p.hot_y, 1);
  EXPECT_EQ(Pixel(p, 0, 0), 0xFFFFFFFFu);   // white
  EXPECT_EQ(Pixel(p, 1, 0), 0xFF000000u);   // black
  EXPECT_EQ(Pixel(p, 2, 0), 0xFF000000u);   // inverting: shown black
  EXPECT_EQ(Pixel(p, 3, 0) >> 24, 0u);      // transparent
  EXPECT_EQ(Pixel(p, 0, 1) >> 24, 0u);
}

TEST(InteractionCursorFile, ThirtyTwoBitsKeepTheirAlpha) {
  std::string rows;
  // Little-endian order turns 0xAARRGGBB into the bytes B, G, R, A, the order Pixel reassembles.
  Put32(&rows, 0x80102030);
  Put32(&rows, 0xFF405060);
  Put32(&rows, 0x00000000);
  Put32(&rows, 0x40FF0000);
  std::string mask(8, '\0');
  CursorPicture p;
  ASSERT_TRUE(DecodeCursorFile(Cur(Dib(2, 2, 32, "", rows, mask, 8, 4), 2, 2, 9, 9), &p));
  EXPECT_EQ(Pixel(p, 0, 0), 0x80102030u);
  EXPECT_EQ(Pixel(p, 1, 0), 0xFF405060u);
  EXPECT_EQ(Pixel(p, 1, 1), 0x40FF0000u);
  EXPECT_EQ(p.hot_x, 1);   // a hot spot outside the picture is brought inside
  EXPECT_EQ(p.hot_y, 1);
}

TEST(InteractionCursorFile, AnimatedCursorShowsItsFirstFrame) {
  CursorPicture a, b;
  // The second frame is no valid cursor, so success also shows that it does not spoil the first.
  ASSERT_TRUE(DecodeCursorFile(Ani(MonoCursor()), &a));
  ASSERT_TRUE(DecodeCursorFile(MonoCursor(), &b));
  EXPECT_EQ(a.bgra, b.bgra);
  EXPECT_EQ(a.hot_x, b.hot_x);
}

TEST(InteractionCursorFile, DamagedFilesAreRefused) {
  std::string good = MonoCursor();
  std::string offset_past_end = good;
  // The low byte of the picture offset: 22 becomes 127, beyond the 86 bytes of the file.
  offset_past_end[18] = char(0x7F);
  std::string no_height = good;
  no_height[22 + 8] = 0;                       // DIB height 0
  std::string compressed = good;
  compressed[22 + 16] = 1;
  std::string sixteen_bits = good;
  sixteen_bits[22 + 14] = 16;
  std::string huge = good;
  huge[22 + 5] = 0x10;                         // width 4096
  std::string wrong_type = good;
  wrong_type[2] = 3;
  const std::string cases[] = {
      "", good.substr(0, 10), good.substr(0, good.size() - 3), offset_past_end, no_height,
      compressed, sixteen_bits, huge, wrong_type, Ani("RIFF"), "RIFF\x04\0\0\0ACON",
  };
  for (const std::string& c : cases) {
    CursorPicture p;
    EXPECT_FALSE(DecodeCursorFile(c, &p)) << c.size();
    // A refused file must also leave no pixels behind.
    EXPECT_TRUE(p.bgra.empty());
  }
}
