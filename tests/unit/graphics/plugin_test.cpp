// The library cache and picture plugins: name mapping and refusals, and a
// real GetPicture plugin built here with the system C compiler (skipped when
// there is none) loaded through a tag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "extension/plugin_loader.h"
#include "graphics/image_loader.h"
#include "platform/files.h"
#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;

// Answers both call forms with a 2 x 1 24-bit picture: pixel 0 holds the
// first three bytes of the picture (read from the named file in form 0, from
// the buffer in form 1), pixel 1 the form the engine used.
const char kPluginSource[] = R"(
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
int GetPicture(const char* buf, intptr_t len, unsigned flag, void** info, void** bits, void* p, intptr_t d) {
  unsigned char head[3];
  if (flag == 0) {
    FILE* f = fopen(buf, "rb");
    if (!f) return 1;
    size_t n = fread(head, 1, 3, f);
    fclose(f);
    if (n != 3 || len != 0) return 1;
  } else if (flag == 1) {
    if (len < 3) return 1;
    memcpy(head, buf, 3);
  } else {
    return 1;
  }
  unsigned char* h = calloc(1, 40);
  int32_t v = 40; memcpy(h, &v, 4);
  v = 2; memcpy(h + 4, &v, 4);
  v = 1; memcpy(h + 8, &v, 4);
  uint16_t one = 1, bpp = 24; memcpy(h + 12, &one, 2); memcpy(h + 14, &bpp, 2);
  unsigned char* px = calloc(1, 8);
  memcpy(px, head, 3);
  px[3] = (unsigned char)flag; px[4] = 0x55; px[5] = 0x66;
  *info = h; *bits = px;
  return 0;
}
)";

TEST(GfxPlugins, LibraryNamesAndRefusals) {
  const fs::path dir = fs::temp_directory_path() / ("kelv-plug-" + std::to_string(::getpid()));
  fs::create_directories(dir / "dll");
  SetGameDir(dir.string());
  std::ofstream(dir / "dll" / "x.so") << "not a library";
  InvalidateDirCache();
  EXPECT_TRUE(ResolveLibraryPath("dll\\X.DLL").has_value());
  EXPECT_FALSE(ResolveLibraryPath("../x.dll").has_value());
  EXPECT_FALSE(ResolveLibraryPath("dll/../dll/x.dll").has_value());
  EXPECT_FALSE(ResolveLibraryPath("/usr/lib/x.dll").has_value());
  EXPECT_FALSE(ResolveLibraryPath("C:\\x.dll").has_value());
  EXPECT_FALSE(ResolveLibraryPath("missing.dll").has_value());
  // A file that is no library fails, and keeps failing without a new attempt.
  EXPECT_EQ(GetLibraryFunction("dll\\x.dll", "GetPicture"), nullptr);
  EXPECT_EQ(GetLibraryFunction("dll\\x.dll", "GetPicture"), nullptr);
  fs::remove_all(dir);
}

TEST(GfxPlugins, PicturePluginThroughATag) {
  if (std::system("cc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler to build the test plugin";
  const fs::path dir = fs::temp_directory_path() / ("kelv-spi-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "plug.c") << kPluginSource;
  const std::string cmd = "cc -shared -fPIC -o '" + (dir / "susie.so").string() + "' '" + (dir / "plug.c").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ofstream(dir / "pic.xyz", std::ios::binary) << std::string("\x01\x02\x03\x04\x05\x06", 6);
  SetGameDir(dir.string());
  InvalidateDirCache();
  const ImageLoadSettings saved = ImageSettings();
  ImageSettings().plugins.push_back({"susie.dll", "xyz"});
  ImageObject img;
  LoadImageRetry(&img, ":c;pic.xyz");
  ImageSettings() = saved;
  ASSERT_TRUE(img.has_surface);
  EXPECT_EQ(img.surface.width, 2);
  // Row 0 of the plugin's bottom-up data is the picture's only row. A loose
  // file is handed over by name (form 0).
  EXPECT_EQ(PixelAt(img.surface, 0, 0), (Bgr{1, 2, 3}));
  EXPECT_EQ(PixelAt(img.surface, 1, 0), (Bgr{0, 0x55, 0x66}));
  // Archive entries come as bytes in memory (form 1).
  DibSurface mem;
  ASSERT_TRUE(DecodeWithPlugin("susie.dll", std::string("\x07\x08\x09", 3), &mem));
  EXPECT_EQ(PixelAt(mem, 0, 0), (Bgr{7, 8, 9}));
  EXPECT_EQ(PixelAt(mem, 1, 0), (Bgr{1, 0x55, 0x66}));
  fs::remove_all(dir);
}

}  // namespace
