// Font lookup through fontconfig: the index of installed family names, the
// alias table from Windows face names to installed families, the default CJK
// face, file matches with their bold form, fallback fonts for single
// characters and the list of CJK families of the font menu.
//
// Index
//   [SECTION] Alias table
//   [SECTION] Installed families
//   [SECTION] Face name to family
//   [SECTION] Family to file
#include "text/font_match.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <span>
#include <unordered_map>

#include "platform/encoding.h"

//-----------------------------------------------------------------------------
// [SECTION] Alias table
//-----------------------------------------------------------------------------

// Installed families to try, best first. Debian packages: fonts-wqy-microhei
// (the default), fonts-noto-cjk, fonts-wqy-zenhei, fonts-arphic-*.
static const char* const kSans[] = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "WenQuanYi Zen Hei",
                                    "Droid Sans Fallback"};
static const char* const kSerif[] = {"Noto Serif CJK SC", "AR PL UMing CN", "AR PL SungtiL GB",
                                     "WenQuanYi Micro Hei", "Noto Sans CJK SC"};
static const char* const kKai[] = {"AR PL UKai CN", "AR PL KaitiM GB", "Noto Serif CJK SC",
                                   "WenQuanYi Micro Hei"};
static const char* const kSansTc[] = {"Noto Sans CJK TC", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei"};
static const char* const kSerifTc[] = {"Noto Serif CJK TC", "AR PL UMing TW", "Noto Serif CJK SC",
                                       "WenQuanYi Micro Hei"};
static const char* const kGothicMono[] = {"Noto Sans Mono CJK JP", "WenQuanYi Micro Hei Mono",
                                          "Noto Sans CJK JP", "WenQuanYi Micro Hei"};
static const char* const kGothic[] = {"Noto Sans CJK JP", "WenQuanYi Micro Hei", "Noto Sans CJK SC"};
static const char* const kMincho[] = {"Noto Serif CJK JP", "Noto Serif CJK SC", "WenQuanYi Micro Hei"};

namespace {
struct FontAlias {
  const char*             face;     // as games write it, after full-width ASCII is made ASCII
  std::span<const char* const> families;
};
}  // namespace

static const FontAlias kAliases[] = {
    {"微软雅黑", kSans},         {"microsoft yahei", kSans}, {"黑体", kSans},
    {"simhei", kSans},           {"华文黑体", kSans},        {"stheiti", kSans},
    {"华文细黑", kSans},         {"stxihei", kSans},         {"幼圆", kSans},
    {"youyuan", kSans},          {"宋体", kSerif},           {"simsun", kSerif},
    {"新宋体", kSerif},          {"nsimsun", kSerif},        {"华文宋体", kSerif},
    {"stsong", kSerif},          {"仿宋", kSerif},           {"fangsong", kSerif},
    {"仿宋_gb2312", kSerif},     {"fangsong_gb2312", kSerif}, {"隶书", kSerif},
    {"lisu", kSerif},            {"楷体", kKai},             {"kaiti", kKai},
    {"楷体_gb2312", kKai},       {"kaiti_gb2312", kKai},     {"华文楷体", kKai},
    {"stkaiti", kKai},           {"微軟正黑體", kSansTc},    {"microsoft jhenghei", kSansTc},
    {"新細明體", kSerifTc},      {"pmingliu", kSerifTc},     {"細明體", kSerifTc},
    {"mingliu", kSerifTc},       {"ms ゴシック", kGothicMono}, {"ms gothic", kGothicMono},
    {"ms pゴシック", kGothic},   {"ms pgothic", kGothic},    {"ms uiゴシック", kGothic},
    {"ms ui gothic", kGothic},   {"メイリオ", kGothic},      {"meiryo", kGothic},
    {"ms 明朝", kMincho},        {"ms mincho", kMincho},     {"ms p明朝", kMincho},
    {"ms pmincho", kMincho},
};

// Face names compare as GDI compares them, without regard to ASCII case; the
// full-width forms of ASCII ("ＭＳ") and the ideographic space count as ASCII.
static std::string FoldFaceName(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp = DecodeUtf8(utf8, &i);
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
    if (cp == 0x3000) cp = ' ';
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    AppendUtf8(out, cp);
  }
  size_t a = out.find_first_not_of(' '), b = out.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : out.substr(a, b - a + 1);
}

//-----------------------------------------------------------------------------
// [SECTION] Installed families
//-----------------------------------------------------------------------------

namespace {
struct FamilyIndex {
  bool built = false;
  std::unordered_map<std::string, std::string> by_name;   // any folded name -> the family's first name
  std::vector<std::string> cjk;                           // the font menu's list
};
struct FileMatch {
  std::string path;
  int32_t     index = 0;
  bool        synthetic_bold = false;
};
}  // namespace

static std::mutex g_lock;   // guards everything below and the fontconfig calls
static FamilyIndex g_families;
static std::map<std::pair<std::string, bool>, FileMatch> g_file_cache;   // (family, bold)
static std::map<std::pair<uint32_t, bool>, FileMatch> g_fallback_cache;  // (code point, bold)

static std::vector<std::pair<std::string, std::string>> FamilyNames(FcPattern* p) {
  std::vector<std::pair<std::string, std::string>> names;   // (name, language)
  FcChar8* s = nullptr;
  for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &s) == FcResultMatch; i++) {
    FcChar8* lang = nullptr;
    std::string l = FcPatternGetString(p, FC_FAMILYLANG, i, &lang) == FcResultMatch
                        ? reinterpret_cast<const char*>(lang)
                        : "";
    names.emplace_back(reinterpret_cast<const char*>(s), l);
  }
  return names;
}

// The name the font menu shows: the Simplified-Chinese one when there is one
// and it survives the trip through GBK (face names are GBK in the engine).
static std::string MenuName(const std::vector<std::pair<std::string, std::string>>& names) {
  for (const auto& [name, lang] : names) {
    if (lang.rfind("zh-cn", 0) == 0 && GbkToUtf8(Utf8ToGbk(name)) == name) return name;
  }
  return names.front().first;
}

static void BuildFamilyIndex() {
  if (g_families.built) return;
  g_families.built = true;
  if (!FcInit()) return;
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, nullptr);
  FcPattern* all = FcPatternCreate();
  if (FcFontSet* fs = FcFontList(nullptr, all, os)) {
    for (int k = 0; k < fs->nfont; k++) {
      auto names = FamilyNames(fs->fonts[k]);
      if (names.empty()) continue;
      for (const auto& n : names) g_families.by_name.emplace(FoldFaceName(n.first), names.front().first);
    }
    FcFontSetDestroy(fs);
  }
  FcPatternDestroy(all);

  FcPattern* cjk = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=zh-cn:outline=true"));
  std::map<std::string, std::string> listed;   // first name -> menu name
  if (FcFontSet* fs = cjk ? FcFontList(nullptr, cjk, os) : nullptr) {
    for (int k = 0; k < fs->nfont; k++) {
      auto names = FamilyNames(fs->fonts[k]);
      if (!names.empty()) listed.emplace(names.front().first, MenuName(names));
    }
    FcFontSetDestroy(fs);
  }
  if (cjk) FcPatternDestroy(cjk);
  FcObjectSetDestroy(os);
  for (const auto& [first, menu] : listed) g_families.cjk.push_back(menu);
  std::sort(g_families.cjk.begin(), g_families.cjk.end());
  g_families.cjk.erase(std::unique(g_families.cjk.begin(), g_families.cjk.end()), g_families.cjk.end());
}

static const std::string* InstalledFamily(std::string_view name) {
  auto it = g_families.by_name.find(FoldFaceName(name));
  return it == g_families.by_name.end() ? nullptr : &it->second;
}

const std::vector<std::string>& InstalledCjkFamilies() {
  std::lock_guard<std::mutex> lock(g_lock);
  BuildFamilyIndex();
  return g_families.cjk;
}

//-----------------------------------------------------------------------------
// [SECTION] Face name to family
//-----------------------------------------------------------------------------

static std::string FirstInstalled(std::span<const char* const> families) {
  for (const char* f : families)
    if (const std::string* found = InstalledFamily(f)) return *found;
  return "";
}

// Caller holds g_lock.
static std::string FamilyForFace(std::string_view face_gbk) {
  BuildFamilyIndex();
  if (!face_gbk.empty() && face_gbk[0] == '@') face_gbk.remove_prefix(1);
  std::string face = FoldFaceName(GbkToUtf8(face_gbk));
  if (const std::string* found = InstalledFamily(face)) return *found;
  for (const FontAlias& a : kAliases) {
    if (face != a.face) continue;
    std::string f = FirstInstalled(a.families);
    if (!f.empty()) return f;
    break;
  }
  std::string f = FirstInstalled(kSans);
  if (f.empty() && !g_families.cjk.empty()) f = g_families.cjk.front();
  return f;   // "" : whatever fontconfig offers for sans-serif
}

std::string ResolvedFamilyName(std::string_view face_gbk) {
  std::lock_guard<std::mutex> lock(g_lock);
  return FamilyForFace(face_gbk);
}

//-----------------------------------------------------------------------------
// [SECTION] Family to file
//-----------------------------------------------------------------------------

static FileMatch FileOf(FcPattern* m, bool bold) {
  FileMatch r;
  FcChar8* file = nullptr;
  if (FcPatternGetString(m, FC_FILE, 0, &file) != FcResultMatch) return r;
  r.path = reinterpret_cast<const char*>(file);
  int index = 0, weight = FC_WEIGHT_REGULAR;
  FcBool embolden = FcFalse;
  FcPatternGetInteger(m, FC_INDEX, 0, &index);
  FcPatternGetInteger(m, FC_WEIGHT, 0, &weight);
  // fontconfig's synthetic-bold rule marks a regular face matched for bold
  // (and reports the weight asked for); without the rule the weight tells.
  FcPatternGetBool(m, FC_EMBOLDEN, 0, &embolden);
  r.index = index;
  r.synthetic_bold = bold && (embolden || weight < FC_WEIGHT_DEMIBOLD);
  return r;
}

static FcPattern* RequestPattern(const std::string& family, bool bold, const char* lang = nullptr) {
  FcPattern* p = FcPatternCreate();
  if (lang) FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.empty() ? "sans-serif" : family.c_str()));
  FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(p, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(p, FC_OUTLINE, FcTrue);
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  return p;
}

static void Report(const FileMatch& m, int32_t* face_index, bool* synthetic_bold) {
  if (face_index) *face_index = m.index;
  if (synthetic_bold) *synthetic_bold = m.synthetic_bold;
}

std::string MatchFontFile(std::string_view face_gbk, bool bold, int32_t* face_index, bool* synthetic_bold) {
  std::lock_guard<std::mutex> lock(g_lock);
  std::string family = FamilyForFace(face_gbk);
  auto key = std::make_pair(family, bold);
  auto it = g_file_cache.find(key);
  if (it == g_file_cache.end()) {
    FileMatch found;
    if (FcInit()) {
      FcPattern* p = RequestPattern(family, bold);
      FcResult res;
      if (FcPattern* m = FcFontMatch(nullptr, p, &res)) {
        found = FileOf(m, bold);
        FcPatternDestroy(m);
      }
      FcPatternDestroy(p);
    }
    it = g_file_cache.emplace(key, found).first;
  }
  Report(it->second, face_index, synthetic_bold);
  return it->second.path;
}

std::string MatchFallbackFontFile(uint32_t codepoint, bool bold, int32_t* face_index, bool* synthetic_bold) {
  std::lock_guard<std::mutex> lock(g_lock);
  BuildFamilyIndex();
  auto key = std::make_pair(codepoint, bold);
  auto it = g_fallback_cache.find(key);
  if (it == g_fallback_cache.end()) {
    FileMatch found;
    if (FcInit()) {
      // Sorted by closeness to the default face, then the first that has it.
      FcPattern* p = RequestPattern(FirstInstalled(kSans), bold, "zh-cn");
      FcResult res;
      if (FcFontSet* fs = FcFontSort(nullptr, p, FcFalse, nullptr, &res)) {
        for (int k = 0; k < fs->nfont && found.path.empty(); k++) {
          FcCharSet* cs = nullptr;
          if (FcPatternGetCharSet(fs->fonts[k], FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, codepoint))
            continue;
          FcPattern* m = FcFontRenderPrepare(nullptr, p, fs->fonts[k]);
          if (m) {
            found = FileOf(m, bold);
            FcPatternDestroy(m);
          }
        }
        FcFontSetDestroy(fs);
      }
      FcPatternDestroy(p);
    }
    it = g_fallback_cache.emplace(key, found).first;
  }
  Report(it->second, face_index, synthetic_bold);
  return it->second.path;
}
