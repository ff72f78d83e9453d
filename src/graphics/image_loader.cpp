// LoadImage and its pieces: the sources (file, solid strips, text pictures,
// plugin marks), the file lookup through loose files and archives with the
// decoder chosen by extension, the mask join, the colour modifiers, the
// jpegmode retry and the load errors.
//
// Index
//   [SECTION] Settings and errors
//   [SECTION] Decoding by kind
//   [SECTION] Finding the file
//   [SECTION] Masks and modifiers
//   [SECTION] LoadImage
#include "graphics/image_loader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "archive/resource.h"
#include "extension/plugin_loader.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "script/interpreter.h"
#include "script/variables.h"

//-----------------------------------------------------------------------------
// [SECTION] Settings and errors
//-----------------------------------------------------------------------------

ImageLoadSettings& ImageSettings() {
  static ImageLoadSettings s;
  return s;
}

// Errors of a file that cannot be found, opened or decoded: quiet under
// noloaderror and jpegmode (and while the cursor pictures load).
static void FileError(const char* caption, const std::string& message) {
  const ImageLoadSettings& s = ImageSettings();
  if (s.noloaderror || s.jpegmode || s.cursor_loading) return;
  ReportScriptError(caption, message);
}

// "…%s…" with the file name (script bytes) in UTF-8.
static std::string WithName(const char* format, std::string_view name) {
  std::string out(format);
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, GbkToUtf8(name));
  return out;
}

static std::string LowerAscii(std::string_view s) {
  std::string o(s);
  for (char& c : o)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return o;
}

static const PicturePlugin* PluginFor(const std::string& ext) {
  for (const PicturePlugin& p : ImageSettings().plugins)
    if (p.extension == ext) return &p;
  return nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Decoding by kind
//-----------------------------------------------------------------------------

// A picture plugin's GetPicture: (buffer, byte count, form, out info block,
// out pixel block, progress callback, user data); 0 = success. Form 0 reads
// the file named by buffer (byte count 0), form 1 the bytes in memory. Both
// blocks are allocated with malloc by the plugin and freed here.
using GetPictureFn = int (*)(const char* buf, intptr_t len, unsigned int flag, void** info,
                             void** bits, void* progress, intptr_t data);

static bool CallPlugin(const std::string& library, const char* buf, intptr_t len, unsigned int form,
                       DibSurface* out) {
  *out = DibSurface();
  auto fn = reinterpret_cast<GetPictureFn>(GetLibraryFunction(library, "GetPicture"));
  if (!fn) return false;
  void* info = nullptr;
  void* bits = nullptr;
  const int rc = fn(buf, len, form, &info, &bits, nullptr, 0);
  bool ok = false;
  if (rc == 0 && info && bits) {
    const auto* h = static_cast<const uint8_t*>(info);
    int32_t w, hgt, used;
    uint16_t bit_count;
    std::memcpy(&w, h + 4, 4);
    std::memcpy(&hgt, h + 8, 4);
    std::memcpy(&bit_count, h + 14, 2);
    std::memcpy(&used, h + 32, 4);
    const int32_t pal = PaletteSizeForBits(bit_count);
    if (w > 0 && hgt > 0 && w <= kMaxSurfaceSide && hgt <= kMaxSurfaceSide &&
        int64_t(w) * hgt <= kMaxSurfacePixels &&
        (bit_count == 1 || bit_count == 4 || bit_count == 8 || bit_count == 16 || bit_count == 24 ||
         bit_count == 32)) {
      DibSurface s;
      CreateDibSurfaceBits(&s, w, hgt, bit_count);
      const int32_t entries = std::min(used > 0 ? used : pal, pal);
      if (entries > 0) std::memcpy(s.palette.data(), h + 40, size_t(entries) * 4);
      s.colours_used = used;
      std::memcpy(s.bits.data(), bits, s.bits.size());
      *out = std::move(s);
      ok = true;
    }
  }
  std::free(info);
  std::free(bits);
  return ok;
}

bool DecodeWithPlugin(const std::string& library, std::string_view data, DibSurface* out) {
  return CallPlugin(library, data.data(), intptr_t(data.size()), 1, out);
}

bool DecodePluginFile(const std::string& library, const std::string& path, DibSurface* out) {
  return CallPlugin(library, path.c_str(), 0, 0, out);
}

// Decodes the bytes of a picture of a known kind into img.
enum class PictureKind : uint8_t { Bmp, Spb, Jpeg, Png, Plugin };

static bool DecodeInto(ImageObject* img, PictureKind kind, std::string_view bytes,
                       const std::string& library = "") {
  DibSurface s;
  bool ok = false;
  switch (kind) {
    case PictureKind::Bmp: ok = DecodeBmp(bytes, &s); break;
    case PictureKind::Spb: ok = DecodeSpb(bytes, &s); break;
    case PictureKind::Jpeg: ok = DecodeJpeg(bytes, &s); break;
    case PictureKind::Png:
      ok = DecodePng(bytes, img->mode == TransMode::alpha ? img->cells : 0, &s);
      break;
    case PictureKind::Plugin: ok = DecodeWithPlugin(library, bytes, &s); break;
  }
  if (!ok) return false;
  img->surface = std::move(s);
  img->has_surface = true;
  return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Finding the file
//-----------------------------------------------------------------------------

// A loose file (also one made by extraction): the kind from its extension.
static void LoadLooseFile(ImageObject* img, const std::string& name, const std::string& host) {
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : LowerAscii(name.substr(dot + 1));
  std::string bytes;
  if (!ReadFileBytes(host, &bytes)) {
    FileError("错误", WithName("无法打开文件%s。", name));
    return;
  }
  if (ext == "png" && ImageSettings().png_enabled) {
    DecodeInto(img, PictureKind::Png, bytes);
  } else if (ext == "jpg" || ext == "jpeg") {
    if (!DecodeInto(img, PictureKind::Jpeg, bytes)) FileError("错误", "JPEG不支持输出。OLE正在使用中");
  } else if (ext == "spb") {
    DecodeInto(img, PictureKind::Spb, bytes);
  } else if (ext == "bmp") {
    DecodeInto(img, PictureKind::Bmp, bytes);
  } else if (const PicturePlugin* p = PluginFor(ext)) {
    // Loose files go to the plugin by name; archive entries by their bytes.
    DibSurface s;
    if (DecodePluginFile(p->library, host, &s)) {
      img->surface = std::move(s);
      img->has_surface = true;
    }
  } else {
    FileError("错误", WithName("无法打开文件%s。", name));
  }
}

// The last three characters, lower-cased; "…jpeg" counts as "jpg".
static std::string ArchiveKind(const std::string& name) {
  const std::string low = LowerAscii(name);
  if (low.size() >= 4 && low.compare(low.size() - 4, 4, "jpeg") == 0) return "jpg";
  return low.size() >= 3 ? low.substr(low.size() - 3) : low;
}

// Extraction: the resource as a temporary file, loaded as a loose file and
// deleted afterwards.
static void LoadExtracted(ImageObject* img, const std::string& name) {
  std::string path;
  if (!ExtractResource(name, &path)) {
    FileError("注册表错误", WithName("无法打开文件%s。", name));
    return;
  }
  LoadLooseFile(img, name, path);
  unlink(path.c_str());
}

// True when the KV2 archives settled the load (loaded or reported).
static bool LoadFromKv2(ImageObject* img, const std::string& name, const std::string& kind) {
  ArchiveEntry e;
  const ArchiveAnswer a = Kv2Lookup(name, &e);
  if (a == ArchiveAnswer::Off) return false;
  const bool known = kind == "jpg" || kind == "png" || kind == "bmp";
  if (!known) {
    if (a == ArchiveAnswer::Found) FileError("错误", "KV2格式不支持BMP,JPEG,PNG以外的格式。");
    return false;   // the KVA archives are tried
  }
  if (a == ArchiveAnswer::NotFound) {
    FileError("错误", WithName(kind == "jpg" ? "KVA库文件%s未找到" : "KVA组件从目录%s中未找到", name));
    return true;
  }
  std::string bytes;
  if (!ReadArchiveEntry(e, &bytes)) {
    FileError("错误", kind == "jpg" ? "JPEG的解码失败。" : WithName("无法打开文件%s。", name));
    return true;
  }
  if (kind == "jpg") {
    if (!DecodeInto(img, PictureKind::Jpeg, bytes)) FileError("错误", "JPEG的解码失败了。");
  } else if (kind == "png") {
    if (ImageSettings().png_enabled) DecodeInto(img, PictureKind::Png, bytes);
  } else {
    DecodeInto(img, PictureKind::Bmp, bytes);
  }
  return true;
}

// True when the KVA archives settled the load.
static bool LoadFromKva(ImageObject* img, const std::string& name, const std::string& kind) {
  ArchiveEntry e;
  const ArchiveAnswer a = KvaLookup(name, &e);
  if (a == ArchiveAnswer::Off) return false;
  const bool known = kind == "jpg" || kind == "png" || kind == "bmp";
  if (a == ArchiveAnswer::NotFound) {
    if (!known) return false;   // extraction is tried
    FileError("错误", WithName("KVA组件从目录%s中找不到", name));
    return true;
  }
  std::string bytes;
  if (!ReadArchiveEntry(e, &bytes)) {
    FileError("错误", WithName("无法打开文件%s。", name));
    return true;
  }
  if (kind == "jpg") {
    DecodeInto(img, PictureKind::Jpeg, bytes);
  } else if (kind == "png") {
    if (ImageSettings().png_enabled) DecodeInto(img, PictureKind::Png, bytes);
  } else if (kind == "bmp") {
    if (e.kind == 1) {
      DecodeInto(img, PictureKind::Spb, bytes);
    } else if (e.kind == 2) {
      std::string unpacked;
      if (LzssDecode(bytes, e.unpacked_size, &unpacked)) DecodeInto(img, PictureKind::Bmp, unpacked);
    } else {
      FileError("错误", "BMP未被保存。");
    }
  } else {
    const PicturePlugin* p = PluginFor(kind);
    if (!p) {
      FileError("注册表错误", WithName("无法打开文件%s。", name));
      return true;
    }
    if (!DecodeInto(img, PictureKind::Plugin, bytes, p->library)) return false;
  }
  return true;
}

static void FindAndDecode(ImageObject* img, const std::string& name) {
  std::string host;
  if (FindLooseResource(name, &host)) {
    LoadLooseFile(img, name, host);
    return;
  }
  const std::string kind = ArchiveKind(name);
  if (LoadFromKv2(img, name, kind)) return;
  if (LoadFromKva(img, name, kind)) return;
  LoadExtracted(img, name);
}

//-----------------------------------------------------------------------------
// [SECTION] Masks and modifiers
//-----------------------------------------------------------------------------

// ":m": the picture's first cell on the left, the mask picture on the right.
static void JoinMask(ImageObject* img, const std::string& mask_tag) {
  if (img->cells > 1) ReportScriptError("错误", "图像指定路径:文件名的扩展名图像已被压缩。");
  ImageObject mask;
  LoadImageRetry(&mask, mask_tag);
  if (!img->has_surface) return;
  DibSurface colour, mask24;
  if (!ConvertTo24(img->surface, &colour)) return;
  const int32_t cw = CellWidth(*img), h = img->surface.height;
  DibSurface joined;
  CreateDibSurface(&joined, cw * 2, h);
  CopySurfaceRect(&joined, 0, 0, cw, h, colour, 0, 0);
  if (mask.has_surface && ConvertTo24(mask.surface, &mask24))
    CopySurfaceRect(&joined, cw, 0, mask24.width, mask24.height, mask24, 0, 0);
  img->surface = std::move(joined);
  img->mode = TransMode::alpha;
}

// Brightness, then RGB scaling, over every row's first CellWidth pixels.
static void ApplyModifiers(ImageObject* img, const ImageTagSpec& t) {
  if (!t.brightness_given && !t.rgb_given) return;
  if (!img->has_surface) return;
  if (img->surface.bit_count != 24) {
    if (t.rgb_given) ReportScriptError("错误", "图形以外的文件无法打开。");
    return;
  }
  const int32_t w = std::min(CellWidth(*img), img->surface.width);
  auto scale = [](uint8_t c, int64_t n) { return uint8_t(std::min<int64_t>(255, n * c / 255)); };
  for (int32_t y = 0; y < img->surface.height; ++y) {
    uint8_t* p = RowPointer(img->surface, y);
    for (int32_t x = 0; x < w; ++x, p += 3) {
      if (t.brightness_given)
        for (int c = 0; c < 3; ++c) p[c] = scale(p[c], t.brightness);
      if (t.rgb_given) {
        p[0] = scale(p[0], t.scale_b);
        p[1] = scale(p[1], t.scale_g);
        p[2] = scale(p[2], t.scale_r);
      }
    }
  }
}

//-----------------------------------------------------------------------------
// [SECTION] LoadImage
//-----------------------------------------------------------------------------

// Without a glyph renderer a text picture is fully transparent, one pixel per cell.
static void BlankTextPicture(ImageObject* img, int32_t cells) {
  CreateBlankImage(img, 2 * cells, 1);
  for (int32_t c = 0; c < cells; ++c) FillSurfaceRect(&img->surface, 0xFFFFFF, 2 * c + 1, 0, 2 * c + 2, 1);
}

static void LoadTextPicture(ImageObject* img, const ImageTagSpec& t) {
  std::string text = t.text;
  if (t.text_var >= 0) {
    if (t.text_var >= VariableCount() + 2) ReportScriptError("错误", "字符串变量编号超出范围。");
    text = GetStr(t.text_var);
  }
  const std::string tag = img->tag;
  if (ImageSettings().render_text) ImageSettings().render_text(img, t, text);
  else BlankTextPicture(img, t.cells);
  img->tag = tag;
  img->mode = TransMode::alpha;
  img->premultiplied = 1;
  img->cells = t.cells;
  img->cell = 0;
  img->delay = t.delay;
  img->animation_mode = t.animation_mode;
}

static void MakeSolidBlock(ImageObject* img, const ImageTagSpec& t) {
  CreateBlankImage(img, t.solid_w, t.solid_h);
  const int32_t k = int32_t(t.solid_colours.size());
  const int32_t strip = t.solid_w / k;
  for (int32_t i = 0; i < k; ++i)
    FillSurfaceRect(&img->surface, t.solid_colours[size_t(i)], i * strip, 0, (i + 1) * strip, t.solid_h);
  img->tag.clear();   // rendered again at the next load of the same tag
}

void LoadImage(ImageObject* img, const std::string& tag) {
  // A picture that failed to load is tried again rather than kept empty.
  if (!img->tag.empty() && img->tag == tag && img->has_surface) {
    img->cell = 0;
    return;
  }
  ImageLoadSettings& settings = ImageSettings();
  ResetImage(img);
  img->mode = settings.default_mode;
  if (!tag.empty() && tag[0] == '*') {
    CreateBlankImage(img, 1, 1);
    img->mode = TransMode::COPY;
    img->tag = tag;
    return;
  }
  img->tag = tag;
  ImageTagSpec t;
  TagError err;
  if (!ParseImageTag(tag, settings.default_mode, &t, &err)) ReportScriptError(err.caption, err.message);
  img->mode = t.mode;
  img->key_red = int32_t(t.key_colour >> 16) & 0xFF;
  img->key_green = int32_t(t.key_colour >> 8) & 0xFF;
  img->key_blue = int32_t(t.key_colour) & 0xFF;
  img->key_index = t.key_index;
  if (t.cells_given) {
    img->cells = t.cells;
    img->delay = t.delay;
    img->delay_list = t.delays;
    img->animation_mode = t.animation_mode;
    img->step_time = NowMs();
  }
  if (t.source == TagSource::Text) {
    LoadTextPicture(img, t);
    return;
  }
  if (t.source == TagSource::Solid) {
    MakeSolidBlock(img, t);
  } else {
    if (settings.file_log) settings.file_log(t.file);
    FindAndDecode(img, t.file);
    if (settings.cursor_loading && !img->has_surface) {
      CreateBlankImage(img, 2, 2);
      img->tag = tag;
    }
    if (t.letter == 'm') JoinMask(img, t.mask_name);
  }
  if (!settings.jpegmode && !settings.noloaderror && !img->has_surface)
    ReportScriptError("错误", "登录失败!");
  ApplyModifiers(img, t);
}

std::string JpegModeTag(const std::string& tag) {
  std::string t = tag;
  const size_t dot = t.rfind('.');
  size_t pos = dot == std::string::npos ? 1 : dot + 1;
  const char from[3] = {'b', 'm', 'p'}, to[3] = {'j', 'p', 'g'};
  for (int k = 0; k < 3; ++k) {
    const size_t at = pos < t.size() ? t.find(from[k], pos) : std::string::npos;
    if (at == std::string::npos) break;   // each change only after the one before it
    t[at] = to[k];
    pos = at + 1;
  }
  return t;
}

void LoadImageRetry(ImageObject* img, const std::string& tag) {
  LoadImage(img, tag);
  if (!ImageSettings().jpegmode || img->has_surface) return;
  const std::string changed = JpegModeTag(tag);
  LoadImage(img, changed);
  if (!img->has_surface) ReportScriptError("图像错误(JPEGMODE)", GbkToUtf8(changed));
}
