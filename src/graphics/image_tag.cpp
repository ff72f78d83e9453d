// The image-tag parser: a bounded cursor over the tag bytes and one function
// per block of the grammar. Each error carries the caption and message the
// loader reports.
#include "graphics/image_tag.h"

#include <algorithm>
#include <climits>

namespace {

// One cursor is handed by reference through the parsers, so each block starts at the byte where
// the one before it stopped.
struct Cursor {
  std::string_view s;
  size_t i = 0;
  bool End() const { return i >= s.size(); }
  // Past the end this gives 0, which matches no delimiter, digit or hex digit, so callers can test
  // the next byte without asking End() first.
  uint8_t Peek(size_t ahead = 0) const { return i + ahead < s.size() ? uint8_t(s[i + ahead]) : 0; }
  void SkipBlanks() {
    while (!End() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
};

}  // namespace

static const char kTagCaption[] = "日志错误";
static const char kNoTag[] = "未指定日志";
static const char kNoTagDot[] = "未指定日志。";

// The result is false on every call, so a parser can record the error and leave in one return
// statement.
static bool Fail(TagError* err, const char* caption, const char* message) {
  err->caption = caption;
  err->message = message;
  return false;
}

static bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Decimal digits (optionally signed); saturates instead of overflowing.
static int32_t ReadDecimal(Cursor& c, bool allow_sign) {
  bool neg = false;
  if (allow_sign && (c.Peek() == '-' || c.Peek() == '+')) {
    neg = c.Peek() == '-';
    ++c.i;
  }
  // With no digit at the cursor the result is 0 and nothing more is consumed; callers that need a
  // number test IsDigit first.
  int64_t v = 0;
  while (IsDigit(c.Peek())) {
    v = v * 10 + (c.Peek() - '0');
    // Clamping after every digit keeps the next v * 10 + 9 well inside 64 bits: 99999999999 ends
    // as 2147483647, and its negative still fits int32_t.
    if (v > INT_MAX) v = INT_MAX;
    ++c.i;
  }
  return int32_t(neg ? -v : v);
}

// The -1 also covers the 0 that Peek gives at the end, so a colour cut short is an error.
static int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Six hex digits at the cursor (after the "#").
static bool ReadHexColour(Cursor& c, uint32_t* out, TagError* err) {
  uint32_t v = 0;
  for (int k = 0; k < 6; ++k) {
    const int h = HexValue(c.Peek());
    if (h < 0) return Fail(err, "文本错误", "颜色指定有误。请以HTML相同格式（例如：#75fe1b）进行指定。");
    // The first digit ends up highest: "75fe1b" becomes 0x75FE1B, red in bits 16 to 23, which is
    // how LoadImage takes the key colour apart.
    v = (v << 4) | uint32_t(h);
    ++c.i;
  }
  *out = v;
  return true;
}

// "<" … ">": brightness and RGB scaling.
static bool ParseModifiers(Cursor& c, ImageTagSpec* t, TagError* err) {
  ++c.i;   // "<"
  for (;;) {
    if (c.End()) return Fail(err, kTagCaption, kNoTagDot);
    const uint8_t ch = c.Peek();
    if (ch == '>') {
      ++c.i;
      return true;
    }
    if (ch == ' ' || ch == '\t' || ch == ',') {
      ++c.i;
      continue;
    }
    if (ch == 'B' || ch == 'b') {
      ++c.i;
      t->brightness_given = true;
      // The loader multiplies each channel by this over 255: 128 turns 200 into 100, and values
      // above 255 brighten up to the cap. A bare "b" reads as 0, which gives black.
      t->brightness = ReadDecimal(c, false);
      continue;
    }
    if (ch == 'R' || ch == 'r') {
      // Setting bit 0x20 folds ASCII case, so "RGB" and "rgb" both pass. A tag ending early yields
      // 0x20 here and fails.
      if ((c.Peek(1) | 0x20) != 'g' || (c.Peek(2) | 0x20) != 'b') return Fail(err, kTagCaption, kNoTag);
      c.i += 3;
      c.SkipBlanks();
      t->scale_r = ReadDecimal(c, false);
      c.SkipBlanks();
      if (c.Peek() != ',') return Fail(err, kTagCaption, kNoTag);
      ++c.i;
      c.SkipBlanks();
      t->scale_g = ReadDecimal(c, false);
      c.SkipBlanks();
      if (c.Peek() != ',') return Fail(err, kTagCaption, kNoTagDot);
      ++c.i;
      c.SkipBlanks();
      t->scale_b = ReadDecimal(c, false);
      t->rgb_given = true;
      continue;
    }
    return Fail(err, kTagCaption, kNoTagDot);
  }
}

// "/" N ";" | N "," d "," m | N "," "<" d1 … dN ">" "," m  (after the "/").
static bool ParseCells(Cursor& c, ImageTagSpec* t, TagError* err) {
  t->cells_given = true;
  // A cell count below 1 would divide by zero wherever cells are measured.
  t->cells = std::max(1, ReadDecimal(c, false));
  if (c.End()) return Fail(err, kTagCaption, kNoTagDot);
  // The ";" stays unread because the loop in ParseOption needs it to end the block.
  if (c.Peek() == ';') {
    t->delay = kNoAnimationDelay;
    t->animation_mode = 3;
    return true;
  }
  if (c.Peek() != ',') return Fail(err, kTagCaption, kNoTagDot);
  ++c.i;
  if (c.Peek() == '<') {
    ++c.i;
    t->delay = -1;
    // The list must hold exactly one delay per cell. For "/3,<100,200,300>,0;" three numbers are
    // read and ">" follows; with two numbers the ">" comes where a digit is needed, with four a
    // "," stands where ">" is expected, and both fail.
    for (int32_t k = 0; k < t->cells; ++k) {
      while (!c.End() && !IsDigit(c.Peek()) && c.Peek() != '>') ++c.i;
      if (!IsDigit(c.Peek())) return Fail(err, kTagCaption, kNoTagDot);
      t->delays.push_back(ReadDecimal(c, false));
    }
    if (c.Peek() != '>') return Fail(err, kTagCaption, kNoTagDot);
    ++c.i;
  } else {
    t->delay = ReadDecimal(c, false);
  }
  if (c.Peek() != ',') return Fail(err, kTagCaption, kNoTagDot);
  ++c.i;
  if (!IsDigit(c.Peek())) return Fail(err, kTagCaption, kNoTagDot);
  t->animation_mode = ReadDecimal(c, false);
  // Mode 3 overrides the delay just read, giving the same result as the short "/N;" form.
  if (t->animation_mode == 3) t->delay = kNoAnimationDelay;
  return true;
}

// ":s": [ "/" w "," h "," p ["," t] ";" ] "#rrggbb"{1,11} (text | "$" n).
static bool ParseTextPicture(Cursor& c, ImageTagSpec* t, TagError* err) {
  t->source = TagSource::Text;
  t->mode = TransMode::alpha;
  if (c.Peek() == '/') {
    ++c.i;
    t->glyph_given = true;
    t->glyph_w = ReadDecimal(c, true);
    if (c.Peek() != ',') return Fail(err, kTagCaption, kNoTagDot);
    ++c.i;
    t->glyph_h = ReadDecimal(c, true);
    if (c.Peek() != ',') return Fail(err, kTagCaption, kNoTagDot);
    ++c.i;
    t->pitch = ReadDecimal(c, true);
    if (c.Peek() == ',') {
      ++c.i;
      t->text_type = ReadDecimal(c, true);
    }
    if (c.Peek() != ';') return Fail(err, kTagCaption, kNoTagDot);
    ++c.i;
  }
  // A "#" beyond the colour limit is no error here: the loop stops and that "#" becomes the first
  // character of the text.
  while (c.Peek() == '#' && int32_t(t->text_colours.size()) < kMaxTextColours) {
    ++c.i;
    uint32_t col = 0;
    if (!ReadHexColour(c, &col, err)) return false;
    t->text_colours.push_back(col);
  }
  if (t->text_colours.empty()) return Fail(err, "错误", "图像日志:s 的颜色指定为#rrggbb。");
  t->cells = int32_t(t->text_colours.size());
  t->delay = 268435455;
  t->animation_mode = 3;
  // Only "$" followed by a digit names a variable; "$abc" is drawn as literal text.
  if (c.Peek() == '$' && IsDigit(c.Peek(1))) {
    ++c.i;
    t->text_var = ReadDecimal(c, false);
  } else {
    t->text.assign(c.s.substr(c.i));
  }
  // The text picture owns the rest of the tag, so any ";" belongs to the text and whatever follows
  // a variable number is dropped.
  c.i = c.s.size();
  return true;
}

// ":" … ";" (the text picture has its own end).
static bool ParseOption(Cursor& c, ImageTagSpec* t, TagError* err) {
  ++c.i;   // ":"
  c.SkipBlanks();
  if (c.End()) return Fail(err, kTagCaption, kNoTagDot);
  // An empty block (":;") names no letter: the default mode stays.
  if (c.Peek() == ';') {
    ++c.i;
    return true;
  }
  const uint8_t letter = c.Peek();
  t->letter = char(letter);
  ++c.i;
  switch (letter) {
    case 'l': t->mode = TransMode::LEFTUP; break;
    case 'r': t->mode = TransMode::RIGHTUP; break;
    case 'c': t->mode = TransMode::COPY; break;
    case 'a': t->mode = TransMode::alpha; break;
    case '#':
      t->mode = TransMode::SELECT;
      if (!ReadHexColour(c, &t->key_colour, err)) return false;
      break;
    case '!':
      t->mode = TransMode::SELECT;
      // "!" without digits selects index 0.
      t->key_index = ReadDecimal(c, false);
      break;
    case 'm': {
      t->mode = TransMode::COPY;   // alpha once the mask is joined
      const size_t start = c.i;
      while (!c.End() && c.Peek() != '/' && c.Peek() != ';') ++c.i;
      // For ":mmask.bmp;" this stores "mask.bmp"; the stopping "/" or ";" is left for the loop
      // below.
      t->mask_name.assign(c.s.substr(start, c.i - start));
      break;
    }
    case 's': return ParseTextPicture(c, t, err);
    // An unknown letter keeps the default mode and is still stored in t->letter.
    default: break;
  }
  // Up to the ";": optional cell counts and delays, other bytes ignored.
  // GBK trail bytes are never taken for "/" or ";" (both are below 0x40).
  while (!c.End() && c.Peek() != ';') {
    if (c.Peek() == '/') {
      ++c.i;
      if (!ParseCells(c, t, err)) return false;
      continue;
    }
    ++c.i;
  }
  if (c.End()) return Fail(err, kTagCaption, kNoTagDot);
  ++c.i;   // ";"
  return true;
}

// ">" W "," H "," "#rrggbb"{1,32}
static bool ParseSolid(Cursor& c, ImageTagSpec* t, TagError* err) {
  ++c.i;   // ">"
  t->source = TagSource::Solid;
  t->solid_w = ReadDecimal(c, true);
  if (c.Peek() != ',') return Fail(err, "错误", "图形库日志指定错误。");
  ++c.i;
  t->solid_h = ReadDecimal(c, true);
  if (c.Peek() != ',') return Fail(err, "错误", "图形库日志指定错误。");
  ++c.i;
  // At least one colour is required, since MakeSolidBlock divides the width by the number of
  // colours.
  if (c.Peek() != '#') return Fail(err, "错误", "图形文件标记>不正确。");
  while (c.Peek() == '#') {
    if (int32_t(t->solid_colours.size()) == kMaxSolidColours)
      return Fail(err, "错误", "矩形填充的数量最多为32个");
    ++c.i;
    uint32_t col = 0;
    if (!ReadHexColour(c, &col, err)) return false;
    t->solid_colours.push_back(col);
  }
  // Unchecked sizes would reach the allocator; outside pictures have the same bound.
  if (t->solid_w < 0 || t->solid_h < 0 || t->solid_w > kMaxSurfaceSide || t->solid_h > kMaxSurfaceSide ||
      int64_t(t->solid_w) * t->solid_h > kMaxSurfacePixels)
    return Fail(err, "错误", "图形库日志指定错误。");
  return true;
}

// The blocks are tried in a fixed order: modifiers, option, then a solid picture or a file name.
// "<b128>:a/2,100,0;x.png" gives brightness 128, alpha mode, two cells with delay 100, and file
// "x.png". On failure out may be partly filled.
bool ParseImageTag(std::string_view tag, TransMode default_mode, ImageTagSpec* out, TagError* err) {
  *out = ImageTagSpec();
  out->mode = default_mode;
  Cursor c{tag};
  if (c.Peek() == '*') {
    out->source = TagSource::Plugin;
    out->mode = TransMode::COPY;
    return true;
  }
  if (c.Peek() == '<' && !ParseModifiers(c, out, err)) return false;
  if (c.Peek() == ':' && !ParseOption(c, out, err)) return false;
  // Without this return the code below would replace the Text source with File and an empty name.
  if (out->source == TagSource::Text) return true;
  if (c.Peek() == '>') return ParseSolid(c, out, err);
  out->source = TagSource::File;
  out->file.assign(tag.substr(c.i));
  return true;
}
