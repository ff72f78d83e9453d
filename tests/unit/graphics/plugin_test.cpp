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

// Answers every call with a 2 x 1 24-bit picture whose pixels are the first
// bytes of the file (so the test sees that the bytes arrived).
const char kPluginSource[] = R"(
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
int GetPicture(const char* buf, intptr_t len, unsigned flag, void** info, void** bits, void* p, intptr_t d) {
  if (flag != 1 || len < 6) return 1;
  unsigned char* h = calloc(1, 40);
  int32_t v = 40; memcpy(h, &v, 4);
  v = 2; memcpy(h + 4, &v, 4);
  v = 1; memcpy(h + 8, &v, 4);
  uint16_t one = 1, bpp = 24; memcpy(h + 12, &one, 2); memcpy(h + 14, &bpp, 2);
  unsigned char* px = calloc(1, 8);
  memcpy(px, buf, 6);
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
  // Row 0 of the plugin's bottom-up data is the picture's only row.
  EXPECT_EQ(PixelAt(img.surface, 0, 0), (Bgr{1, 2, 3}));
  EXPECT_EQ(PixelAt(img.surface, 1, 0), (Bgr{4, 5, 6}));
  fs::remove_all(dir);
}

}  // namespace
