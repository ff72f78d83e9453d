// LoadImage end to end on a temporary game directory: sources, reload rule,
// modifiers, masks, the jpegmode retry, fall-through by extension and the
// error table (and its silencing).
#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <filesystem>
#include <fstream>

#include "graphics/draw_image.h"
#include "graphics/image_loader.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;

class GfxLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kelv-gfx-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetGameDir(dir_.string());
    saved_ = ImageSettings();
  }
  void TearDown() override {
    ImageSettings() = saved_;
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    InvalidateDirCache();
  }
  // A 24-bit BMP of w x h in one colour, with pixel (0, 0) in `corner`.
  void WriteBmp(const std::string& name, int32_t w, int32_t h, Bgr fill, Bgr corner) {
    ImageObject img = SolidImage(w, h, fill);
    SetPixel(img.surface, 0, 0, corner);
    Write(name, EncodeBmp(img.surface));
  }
  // The caption and message of the error a call reports ("" when none).
  template <class F>
  std::pair<std::string, std::string> ErrorOf(F f) {
    try {
      f();
    } catch (const EngineExitSignal&) {
      return {ExitCaption(), ExitMessage()};
    }
    return {"", ""};
  }
  fs::path dir_;
  ImageLoadSettings saved_;
};

TEST_F(GfxLoader, FileSourcesAndReloadRule) {
  WriteBmp("pic.bmp", 6, 2, {1, 2, 3}, {9, 9, 9});
  ImageObject img;
  LoadImageRetry(&img, ":l/3,160,2;pic.bmp");
  ASSERT_TRUE(img.has_surface);
  EXPECT_EQ(img.mode, TransMode::LEFTUP);
  EXPECT_EQ(img.cells, 3);
  EXPECT_EQ(img.delay, 160);
  EXPECT_EQ(img.animation_mode, 2);
  EXPECT_EQ(CellWidth(img), 2);
  EXPECT_EQ(img.tag, ":l/3,160,2;pic.bmp");
  // The same tag again only resets the cell, even after the file changed.
  img.cell = 2;
  WriteBmp("pic.bmp", 4, 4, {7, 7, 7}, {7, 7, 7});
  LoadImageRetry(&img, ":l/3,160,2;pic.bmp");
  EXPECT_EQ(img.cell, 0);
  EXPECT_EQ(img.surface.width, 6);
  // Without an option block the default mode applies.
  ImageSettings().default_mode = TransMode::COPY;
  LoadImageRetry(&img, "PIC.BMP");
  EXPECT_EQ(img.mode, TransMode::COPY);
  EXPECT_EQ(img.surface.width, 4);
  // "*" tags make a 1 x 1 COPY picture without touching the file system.
  LoadImageRetry(&img, "*7");
  EXPECT_EQ(img.surface.width, 1);
  EXPECT_EQ(img.mode, TransMode::COPY);
}

TEST_F(GfxLoader, SolidBlocksAndModifiers) {
  ImageObject img;
  LoadImageRetry(&img, ":c/2;>200,40,#ff0000#0000ff");
  EXPECT_EQ(CellWidth(img), 100);
  EXPECT_EQ(PixelAt(img.surface, 99, 39), (Bgr{0, 0, 255}));
  EXPECT_EQ(PixelAt(img.surface, 100, 0), (Bgr{255, 0, 0}));
  EXPECT_EQ(img.tag, "");   // rendered again at the next load
  FillImageRect(&img, 0, 0, 0, 200, 40);
  LoadImageRetry(&img, ":c/2;>200,40,#ff0000#0000ff");
  EXPECT_EQ(PixelAt(img.surface, 0, 0), (Bgr{0, 0, 255}));

  LoadImageRetry(&img, ":c;>10,1,#010101#020202#030303");
  EXPECT_EQ(PixelAt(img.surface, 2, 0), (Bgr{1, 1, 1}));
  EXPECT_EQ(PixelAt(img.surface, 3, 0), (Bgr{2, 2, 2}));
  EXPECT_EQ(PixelAt(img.surface, 8, 0), (Bgr{3, 3, 3}));
  EXPECT_EQ(PixelAt(img.surface, 9, 0), (Bgr{0, 0, 0}));

  LoadImageRetry(&img, "<B128>:c;>2,1,#c8c8c8");
  EXPECT_EQ(PixelAt(img.surface, 0, 0), (Bgr{100, 100, 100}));
  LoadImageRetry(&img, "<b300>:c;>2,1,#c8ff00");
  EXPECT_EQ(PixelAt(img.surface, 0, 0), (Bgr{0, 255, 235}));
  // RGB scaling after brightness; only the first cell's colour area changes.
  LoadImageRetry(&img, "<B255,RGB255,128,0>:c/2;>2,1,#c8c8c8");
  EXPECT_EQ(PixelAt(img.surface, 0, 0), (Bgr{0, 100, 200}));
  EXPECT_EQ(PixelAt(img.surface, 1, 0), (Bgr{200, 200, 200}));
}

TEST_F(GfxLoader, MaskJoinAndPng) {
  WriteBmp("pic.bmp", 2, 1, {10, 20, 30}, {10, 20, 30});
  WriteBmp("mask.bmp", 2, 1, {255, 0, 0}, {0, 255, 255});
  ImageObject img;
  LoadImageRetry(&img, ":mmask.bmp;pic.bmp");
  ASSERT_TRUE(img.has_surface);
  EXPECT_EQ(img.mode, TransMode::alpha);
  EXPECT_EQ(img.surface.width, 4);
  EXPECT_EQ(CellWidth(img), 2);
  EXPECT_EQ(PixelAt(img.surface, 0, 0), (Bgr{10, 20, 30}));
  EXPECT_EQ(PixelAt(img.surface, 2, 0).b, 0);     // mask blue of pixel 0
  EXPECT_EQ(PixelAt(img.surface, 3, 0).b, 255);
  auto err = ErrorOf([&] { LoadImageRetry(&img, ":mmask.bmp/2;pic.bmp"); });
  EXPECT_EQ(err.first, "错误");
  EXPECT_EQ(err.second, "图像指定路径:文件名的扩展名图像已被压缩。");

  // A PNG in alpha mode comes in the mask layout; the extension's case does not matter.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 1;
  image.format = PNG_FORMAT_RGBA;
  const uint8_t rgba[8] = {30, 20, 10, 255, 60, 50, 40, 0};
  png_alloc_size_t size = 0;
  ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr));
  std::string png(size, '\0');
  ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, rgba, 0, nullptr));
  Write("ALPHA.PNG", png.substr(0, size));
  ImageObject a;
  LoadImageRetry(&a, ":a;alpha.png");
  ASSERT_TRUE(a.has_surface);
  EXPECT_EQ(a.surface.width, 4);
  EXPECT_EQ(PixelAt(a.surface, 0, 0), (Bgr{10, 20, 30}));
  EXPECT_EQ(PixelAt(a.surface, 2, 0), (Bgr{0, 0, 0}));
  EXPECT_EQ(PixelAt(a.surface, 3, 0), (Bgr{255, 255, 255}));
  // Without PNG decoding the extension goes to the picture plugins: none here.
  ImageSettings().png_enabled = false;
  ImageObject b;
  err = ErrorOf([&] { LoadImageRetry(&b, ":a;alpha.png"); });
  EXPECT_EQ(err.second, "无法打开文件alpha.png。");
}

TEST_F(GfxLoader, JpegModeRetry) {
  struct Row { const char* tag; const char* want; };
  const Row rows[] = {
      {"a.bmp", "a.jpg"},          {"bg\\x.bmp", "bg\\x.jpg"},  {"bmp", "bmp"},
      {"b.mbp", "b.mjp"},          {"noext", "noext"},          {"xbmp", "xjpg"},
      {"d.b", "d.j"},              {"e.BMP", "e.BMP"},
  };
  for (const Row& r : rows) EXPECT_EQ(JpegModeTag(r.tag), r.want) << r.tag;

  // Only the JPEG exists: a tag naming the BMP loads it.
  std::vector<uint8_t> rgb(4 * 4 * 3, 200);
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  ASSERT_EQ(tjCompress2(tj, rgb.data(), 4, 12, 4, TJPF_RGB, &jpeg, &size, TJSAMP_444, 90, 0), 0);
  Write("photo.jpg", std::string(reinterpret_cast<char*>(jpeg), size));
  tjFree(jpeg);
  tjDestroy(tj);
  ImageSettings().jpegmode = true;
  ImageObject img;
  LoadImageRetry(&img, ":c;photo.bmp");
  ASSERT_TRUE(img.has_surface);
  EXPECT_EQ(img.surface.width, 4);
  EXPECT_EQ(img.tag, ":c;photo.jpg");
  auto err = ErrorOf([&] { LoadImageRetry(&img, ":c;none.bmp"); });
  EXPECT_EQ(err.first, "图像错误(JPEGMODE)");
  EXPECT_EQ(err.second, ":c;none.jpg");
}

TEST_F(GfxLoader, ErrorsAndTheirSilencing) {
  Write("broken.bmp", "BM not really");
  Write("pic.xyz", "whatever");
  WriteBmp("pal.bmp", 2, 1, {0, 0, 0}, {0, 0, 0});
  struct Row { const char* tag; const char* caption; const char* message; bool quiet_with_noloaderror; };
  const Row rows[] = {
      {"missing.bmp", "注册表错误", "无法打开文件missing.bmp。", true},
      {"pic.xyz", "错误", "无法打开文件pic.xyz。", true},
      {"broken.bmp", "错误", "登录失败!", true},
      {"<Q>pic.bmp", "日志错误", "未指定日志。", false},
      {":sText", "错误", "图像日志:s 的颜色指定为#rrggbb。", false},
  };
  for (const Row& r : rows) {
    ImageSettings().noloaderror = false;
    ImageObject img;
    auto err = ErrorOf([&] { LoadImageRetry(&img, r.tag); });
    EXPECT_EQ(err.first, r.caption) << r.tag;
    EXPECT_EQ(err.second, r.message) << r.tag;
    ImageSettings().noloaderror = true;
    ImageObject quiet;
    err = ErrorOf([&] { LoadImageRetry(&quiet, r.tag); });
    if (r.quiet_with_noloaderror) {
      EXPECT_EQ(err.first, "") << r.tag;
      EXPECT_FALSE(quiet.has_surface) << r.tag;
    } else {
      EXPECT_EQ(err.second, r.message) << r.tag;
    }
  }
  // A read that fails is the file that cannot be opened; the next load works.
  WriteBmp("ok.bmp", 2, 2, {1, 1, 1}, {1, 1, 1});
  ImageSettings().noloaderror = false;
  SetFailNthRead(1);
  {
    ImageObject img;
    auto err = ErrorOf([&] { LoadImageRetry(&img, "ok.bmp"); });
    SetFailNthRead(0);
    EXPECT_EQ(err.first, "错误");
    EXPECT_EQ(err.second, "无法打开文件ok.bmp。");
    LoadImageRetry(&img, "ok.bmp");
    EXPECT_TRUE(img.has_surface);
  }
  // A failed load is tried again once the file exists.
  ImageSettings().noloaderror = true;
  ImageObject img;
  LoadImageRetry(&img, "late.bmp");
  EXPECT_FALSE(img.has_surface);
  WriteBmp("late.bmp", 3, 1, {5, 5, 5}, {5, 5, 5});
  LoadImageRetry(&img, "late.bmp");
  EXPECT_TRUE(img.has_surface);
  // While the cursor pictures load, a missing one is 2 x 2 black.
  ImageSettings().noloaderror = false;
  ImageSettings().cursor_loading = true;
  ImageObject cursor;
  LoadImageRetry(&cursor, ":l/3,160,2;cursor0.bmp");
  ASSERT_TRUE(cursor.has_surface);
  EXPECT_EQ(cursor.surface.width, 2);
  EXPECT_EQ(cursor.surface.height, 2);
}

TEST_F(GfxLoader, EightBitPicturesAndTextPictures) {
  // An 8-bit BMP: RGB scaling is an error, the picture stays 8-bit.
  DibSurface s;
  CreateDibSurfaceBits(&s, 2, 1, 8);
  s.palette[4] = 50;
  Write("p8.bmp", EncodeBmp(s));
  ImageObject img;
  LoadImageRetry(&img, "p8.bmp");
  EXPECT_EQ(img.surface.bit_count, 8);
  auto err = ErrorOf([&] { LoadImageRetry(&img, "<RGB1,1,1>p8.bmp"); });
  EXPECT_EQ(err.second, "图形以外的文件无法打开。");
  // Without a glyph renderer a text picture is transparent, one cell per colour.
  ImageObject txt;
  LoadImageRetry(&txt, ":s/24,24,0;#ffffff#ff0000Hi");
  ASSERT_TRUE(txt.has_surface);
  EXPECT_EQ(txt.cells, 2);
  EXPECT_EQ(txt.premultiplied, 1);
  EXPECT_EQ(txt.mode, TransMode::alpha);
  EXPECT_EQ(txt.animation_mode, 3);
  ImageObject dst = SolidImage(2, 1, {9, 8, 7});
  DrawImage(nullptr, 0, 0, &txt, &dst);
  EXPECT_EQ(PixelAt(dst.surface, 0, 0), (Bgr{9, 8, 7}));
}

}  // namespace
