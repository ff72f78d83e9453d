// Picture utilities for game authors: cutting a picture into tiles
// (bmpcut), joining pictures side by side (chainbmp), building alpha
// pictures from a picture over black and over white (bw2a, bw2a2, bw2a3), a
// GIF or JPEG into the background's corner (convgif), and a histogram of
// neighbouring-byte differences (grptest). Every file they write lies inside
// the game directory.
//
// Index
//   [SECTION] Files
//   [SECTION] bmpcut, chainbmp
//   [SECTION] Alpha pictures from black and white
//   [SECTION] convgif, grptest
//   [SECTION] Table
#include <gif_lib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/resource.h"
#include "graphics/compositor.h"
#include "graphics/image_loader.h"
#include "graphics/screen_commands.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/interpreter.h"
#include "script/lexer.h"

//-----------------------------------------------------------------------------
// [SECTION] Files
//-----------------------------------------------------------------------------

// The host path for a file a command writes, named as the script names it
// (GBK, "\" or "/"). Names outside the game directory (absolute, "..") and
// names in a directory that does not exist are reported.
static std::string OutputPath(const std::string& name) {
  const std::optional<std::string> p = GamePathForWrite(name, true);
  if (!p) ReportScriptError("错误", "无法写入文件" + GbkToUtf8(name) + "（只能写入游戏目录中已有的文件夹）。");
  return *p;
}

static void WriteOutput(const std::string& name, std::string_view data) {
  const std::string path = OutputPath(name);
  if (!AtomicWriteFile(path, data)) ReportScriptError("错误", "无法写入文件" + GbkToUtf8(name) + "。");
  InvalidateDirCache();
}

static void WriteBmp(const std::string& name, const DibSurface& s) { WriteOutput(name, EncodeBmp(s)); }

// A picture loaded from a tag, as 24 bits; false when the load left it
// without pixels (noloaderror, jpegmode) or its depth cannot be shown.
static bool LoadPicture24(const std::string& tag, ImageObject* img, DibSurface* out) {
  LoadImageRetry(img, tag);
  return img->has_surface && ConvertTo24(img->surface, out);
}

// A block of a picture as a picture of its own.
static DibSurface Crop(const DibSurface& s, int32_t x, int32_t y, int32_t w, int32_t h) {
  DibSurface out;
  CreateDibSurface(&out, w, h);
  CopySurfaceRect(&out, 0, 0, w, h, s, x, y);
  return out;
}

//-----------------------------------------------------------------------------
// [SECTION] bmpcut, chainbmp
//-----------------------------------------------------------------------------

// The name of tile (i, j). "%d%d" is ambiguous only when both counts pass
// 10 ((1, 11) and (11, 1) would share a name): then an "_" separates them.
static std::string TileName(const std::string& tag, int32_t i, int32_t j, bool separated) {
  return "_" + tag + std::to_string(i) + (separated ? "_" : "") + std::to_string(j) + ".bmp";
}

// bmpcut tag, nx, ny
// Cuts the picture's first cell into nx x ny tiles, each saved as the BMP
// "_" tag column row ".bmp".
static void CmdBmpcut(int32_t) {
  const std::string tag = ReadString();
  ExpectComma();
  const int32_t nx = ReadNumber();
  ExpectComma();
  const int32_t ny = ReadNumber();
  ImageObject img;
  DibSurface pic;
  if (!LoadPicture24(tag, &img, &pic)) return;
  // No tiles to make (and nothing to divide by).
  if (nx <= 0 || ny <= 0) return;
  const int32_t tw = CellWidth(img) / nx, th = pic.height / ny;
  if (tw <= 0 || th <= 0) return;
  const bool separated = nx > 10 && ny > 10;
  for (int32_t i = 0; i < nx; ++i)
    for (int32_t j = 0; j < ny; ++j) WriteBmp(TileName(tag, i, j, separated), Crop(pic, i * tw, j * th, tw, th));
}

// chainbmp file
// Appends the picture to the right of "out.bmp" (made from it when there is
// none yet); the result is as high as the new picture.
static void CmdChainbmp(int32_t) {
  const std::string file = ReadString();
  ImageObject img;
  DibSurface add;
  if (!LoadPicture24(file, &img, &add)) return;
  DibSurface old;
  std::string bytes;
  const std::optional<std::string> old_path = ResolveGamePath("out.bmp");
  DibSurface old24;
  const bool have_old = old_path && ReadFileBytes(*old_path, &bytes) && DecodeBmp(bytes, &old) &&
                        ConvertTo24(old, &old24);
  if (!have_old) {
    WriteBmp("out.bmp", add);
    return;
  }
  DibSurface joined;
  CreateDibSurface(&joined, old24.width + add.width, add.height);
  CopySurfaceRect(&joined, 0, 0, old24.width, old24.height, old24, 0, 0);
  CopySurfaceRect(&joined, old24.width, 0, add.width, add.height, add, 0, 0);
  WriteBmp("out.bmp", joined);
}

//-----------------------------------------------------------------------------
// [SECTION] Alpha pictures from black and white
//-----------------------------------------------------------------------------

// The colour half (the picture over black as it is) and the mask half:
// 0 where both agree, else the mean brightening over white, kept in
// 0 … 255 (a picture brighter over black than over white would wrap).
static DibSurface BuildAlphaPicture(const DibSurface& b, const DibSurface& wh) {
  const int32_t w = std::min(b.width, wh.width), h = std::min(b.height, wh.height);
  DibSurface out;
  CreateDibSurface(&out, 2 * w, h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* pb = RowPointer(b, y);
    const uint8_t* pw = RowPointer(wh, y);
    uint8_t* o = RowPointer(out, y);
    for (int32_t x = 0; x < w; ++x, pb += 3, pw += 3) {
      std::memcpy(o + size_t(x) * 3, pb, 3);
      int32_t m = 0;
      if (std::memcmp(pb, pw, 3) != 0) m = std::clamp((pw[0] + pw[1] + pw[2] - pb[0] - pb[1] - pb[2]) / 3, 0, 255);
      uint8_t* q = o + size_t(w + x) * 3;
      q[0] = q[1] = q[2] = uint8_t(m);
    }
  }
  return out;
}

static bool MaskColumnClear(const DibSurface& a, int32_t half, int32_t x) {
  for (int32_t y = 0; y < a.height; ++y)
    if (RowPointer(a, y)[size_t(half + x) * 3] != 255) return false;
  return true;
}

static bool MaskRowClear(const DibSurface& a, int32_t half, int32_t y) {
  const uint8_t* p = RowPointer(a, y) + size_t(half) * 3;
  for (int32_t x = 0; x < half; ++x)
    if (p[size_t(x) * 3] != 255) return false;
  return true;
}

// Cuts fully transparent column pairs from both sides and fully transparent
// rows from the top. At least one column and one row stay, so that a
// picture transparent everywhere still gives a picture.
static DibSurface TrimAlphaPicture(const DibSurface& a) {
  const int32_t half = a.width / 2;
  int32_t t = 0;
  while (t < (half - 1) / 2 && MaskColumnClear(a, half, t) && MaskColumnClear(a, half, half - 1 - t)) ++t;
  int32_t r = 0;
  while (r < a.height - 1 && MaskRowClear(a, half, r)) ++r;
  const int32_t w = half - 2 * t, h = a.height - r;
  DibSurface out;
  CreateDibSurface(&out, 2 * w, h);
  CopySurfaceRect(&out, 0, 0, w, h, a, t, r);
  CopySurfaceRect(&out, w, 0, w, h, a, half + t, r);
  return out;
}

static void EnsureOutDirectory() {
  if (ResolveGamePath("out")) return;
  const std::string path = OutputPath("out");
  if (::mkdir(path.c_str(), 0755) != 0 && !ResolveGamePath("out"))
    ReportScriptError("错误", "无法创建文件夹out。");
  InvalidateDirCache();
}

// kind 1: name_b.bmp over name_w.bmp; 2: name_b.bmp over white; 3: b\name
// over w\name, untrimmed.
static void BlackWhiteToAlpha(int32_t kind) {
  const std::string name = ReadString();
  const std::string b_tag = kind == 3 ? "b\\" + name : name + "_b.bmp";
  ImageObject b_img, w_img;
  DibSurface b, wh;
  if (!LoadPicture24(b_tag, &b_img, &b)) return;
  if (kind == 2) {
    CreateDibSurface(&wh, b.width, b.height);
    FillSurfaceRect(&wh, 0xFFFFFF, 0, 0, b.width, b.height);
  } else if (!LoadPicture24(kind == 3 ? "w\\" + name : name + "_w.bmp", &w_img, &wh)) {
    return;
  }
  DibSurface a = BuildAlphaPicture(b, wh);
  if (a.width == 0 || a.height == 0) return;
  if (kind != 3) a = TrimAlphaPicture(a);
  EnsureOutDirectory();
  WriteBmp("out\\" + name + (kind == 3 ? "" : ".bmp"), a);
}

// bw2a name
// An alpha picture from name_b.bmp (over black) and name_w.bmp (over
// white), trimmed, saved as out\name.bmp.
static void CmdBw2a(int32_t) { BlackWhiteToAlpha(1); }
// bw2a2 name
// As bw2a with a white picture in place of name_w.bmp.
static void CmdBw2a2(int32_t) { BlackWhiteToAlpha(2); }
// bw2a3 name
// An alpha picture from b\name and w\name, untrimmed, saved as out\name.
static void CmdBw2a3(int32_t) { BlackWhiteToAlpha(3); }

//-----------------------------------------------------------------------------
// [SECTION] convgif, grptest
//-----------------------------------------------------------------------------

namespace {
struct GifReader {
  std::string_view data;
  size_t           pos = 0;
};
}  // namespace

static int GifRead(GifFileType* gif, GifByteType* out, int n) {
  GifReader* r = static_cast<GifReader*>(gif->UserData);
  const size_t k = std::min(size_t(std::max(n, 0)), r->data.size() - r->pos);
  std::memcpy(out, r->data.data() + r->pos, k);
  r->pos += k;
  return int(k);
}

// The first picture of a GIF on its logical screen (transparent and
// uncovered pixels black).
static bool DecodeGif(std::string_view data, DibSurface* out) {
  GifReader reader{data};
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, GifRead, &err);
  if (!gif) return false;
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0 && gif->SWidth > 0 && gif->SHeight > 0 &&
            gif->SWidth <= kMaxSurfaceSide && gif->SHeight <= kMaxSurfaceSide;
  if (ok) {
    const SavedImage& im = gif->SavedImages[0];
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    int transparent = -1;
    GraphicsControlBlock gcb;
    if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
    CreateDibSurface(out, gif->SWidth, gif->SHeight);
    const GifImageDesc& d = im.ImageDesc;
    for (int y = 0; map && y < d.Height; ++y) {
      const int Y = d.Top + y;
      if (Y < 0 || Y >= out->height) continue;
      uint8_t* row = RowPointer(*out, Y);
      for (int x = 0; x < d.Width; ++x) {
        const int X = d.Left + x, idx = im.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
        if (X < 0 || X >= out->width || idx == transparent || idx >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[idx];
        row[X * 3] = c.Blue;
        row[X * 3 + 1] = c.Green;
        row[X * 3 + 2] = c.Red;
      }
    }
  }
  DGifCloseFile(gif, &err);
  return ok;
}

// convgif file
// Decodes a GIF (or JPEG) file and copies it, at its own size, to the
// top-left corner of the background; nothing is invalidated.
static void CmdConvgif(int32_t) {
  const std::string file = ReadString();
  Resource res;
  if (!LookupResource(file, &res)) {
    if (ImageSettings().noloaderror || ImageSettings().jpegmode) return;
    ReportScriptError("错误", "无法打开文件" + GbkToUtf8(file) + "。");
  }
  DibSurface pic;
  const bool ok = res.bytes.rfind("GIF8", 0) == 0 ? DecodeGif(res.bytes, &pic) : DecodeJpeg(res.bytes, &pic);
  if (!ok) {
    if (ImageSettings().noloaderror) return;
    ReportScriptError("错误", "JPEG不支持输出。OLE正在使用中");
  }
  ImageObject& bg = BackgroundImage();
  if (!bg.has_surface) return;
  CopySurfaceRect(&bg.surface, 0, 0, pic.width, pic.height, pic, 0, 0);
  bg.tag.clear();
}

// grptest tag
// Shows the picture's top-left corner on the window and writes to out.txt
// how often each difference between a byte and the same channel's byte one
// pixel to the left occurs (the first pixel of a row against 0).
static void CmdGrptest(int32_t) {
  const std::string tag = ReadString();
  ImageObject img;
  DibSurface pic;
  if (!LoadPicture24(tag, &img, &pic)) return;
  const int32_t shown_w = std::min(640, pic.width), shown_h = std::min(480, pic.height);
  FrontBuffer& f = Front();
  const int32_t w = std::min(shown_w, f.width), h = std::min(shown_h, f.height);
  for (int32_t y = 0; y < h; ++y) std::memcpy(f.Row(y), RowPointer(pic, y), size_t(w) * 3);
  if (w > 0 && h > 0) PresentRect(0, 0, w, h);

  std::vector<uint64_t> counts(512, 0);   // difference + 255
  for (int32_t y = 0; y < pic.height; ++y) {
    const uint8_t* p = RowPointer(pic, y);
    for (int32_t x = 0; x < pic.width; ++x)
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t left = x ? p[(x - 1) * 3 + k] : 0;
        ++counts[size_t(p[x * 3 + k] - left + 255)];
      }
  }
  std::string text = "\"" + tag + "\" " + Utf8ToGbk("解析結果") + "\n";
  for (size_t i = 0; i < counts.size(); ++i) {
    if (!counts[i]) continue;
    char line[64];
    std::snprintf(line, sizeof line, "%d = %llu\n", int(i) - 255, static_cast<unsigned long long>(counts[i]));
    text += line;
  }
  WriteOutput("out.txt", text);
}

//-----------------------------------------------------------------------------
// [SECTION] Table
//-----------------------------------------------------------------------------

static const CommandDef kPictureToolCommands[] = {
    {"bmpcut", CmdBmpcut, "bmpcut tag, nx, ny", 0, "screen"},
    {"chainbmp", CmdChainbmp, "chainbmp file", 0, "screen"},
    {"bw2a", CmdBw2a, "bw2a name", 0, "screen"},
    {"bw2a2", CmdBw2a2, "bw2a2 name", 0, "screen"},
    {"bw2a3", CmdBw2a3, "bw2a3 name", 0, "screen"},
    {"convgif", CmdConvgif, "convgif file", 0, "screen"},
    {"grptest", CmdGrptest, "grptest tag", 0, "screen"},
};
KELV_COMMANDS(kPictureToolCommands);
