// Code-page tables and converters: CP936 (GBK) and CP932 (Shift-JIS) to and
// from Unicode, built once from glibc iconv, plus the small UTF-8 helpers.
//
// Index
//   [SECTION] Tables
//   [SECTION] Building the tables from iconv
//   [SECTION] UTF-8
//   [SECTION] GBK
//   [SECTION] Shift-JIS

#include "platform/encoding.h"

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

//-----------------------------------------------------------------------------
// [SECTION] Tables
//-----------------------------------------------------------------------------

// Each code page has a forward table indexed by (lead << 8 | trail) for two-byte
// characters and by the byte itself (lead 0) for single bytes, giving a BMP code
// point (0 = unmapped, except for the byte 0 itself), and a reverse table
// indexed by BMP code point giving the code-page bytes (0 = unmapped; a value
// below 0x100 is one byte).
struct CodePageTables {
  std::vector<uint16_t> to_unicode;    // 65536 entries
  std::vector<uint16_t> from_unicode;  // 65536 entries
};

// Each table is built on first use (the reverse GBK table and the Shift-JIS
// ones are rarely needed), or all at once by InitEncodingTables.
static CodePageTables g_gbk;
static CodePageTables g_sjis;
static std::once_flag g_gbk_to_once, g_gbk_from_once, g_sjis_once;

static constexpr uint32_t kReplacement = 0xFFFD;

//-----------------------------------------------------------------------------
// [SECTION] Building the tables from iconv
//-----------------------------------------------------------------------------

// Converts one character with an open descriptor; returns the number of output
// bytes, or -1 when iconv refuses the input or leaves some of it unconverted.
// Both code pages are stateless, so no shift state needs resetting between calls.
static int ConvertOne(iconv_t cd, const char* in, size_t in_len, char* out, size_t out_cap) {
  char* ip = const_cast<char*>(in);
  char* op = out;
  size_t il = in_len, ol = out_cap;
  if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0) return -1;
  return int(out_cap - ol);
}

static uint32_t ReadLe32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

static iconv_t OpenConverter(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1))
    // Without the tables every non-ASCII character becomes U+FFFD / '?';
    // the engine still runs, so say so and go on.
    std::fprintf(stderr, "kelv: iconv cannot convert %s to %s; non-ASCII text will not show\n",
                 from, to);
  return cd;
}

// is_lead says which bytes start a two-byte character in this code page.
static void BuildToUnicode(std::vector<uint16_t>* table, const char* code_page,
                           bool (*is_lead)(uint8_t)) {
  table->assign(65536, 0);
  for (uint32_t c = 0; c < 0x80; ++c) (*table)[c] = uint16_t(c);
  iconv_t cd = OpenConverter("UTF-32LE", code_page);
  if (cd == iconv_t(-1)) return;
  char out[16];
  for (uint32_t lead = 0x80; lead < 256; ++lead) {
    if (!is_lead(uint8_t(lead))) {
      char in[1] = {char(lead)};
      if (ConvertOne(cd, in, 1, out, sizeof out) == 4 && ReadLe32(out) < 0x10000)
        (*table)[lead] = uint16_t(ReadLe32(out));
      continue;
    }
    for (uint32_t trail = 0; trail < 256; ++trail) {
      char in[2] = {char(lead), char(trail)};
      if (ConvertOne(cd, in, 2, out, sizeof out) != 4) continue;
      uint32_t cp = ReadLe32(out);
      if (cp < 0x10000 && cp != 0) (*table)[lead << 8 | trail] = uint16_t(cp);
    }
  }
  iconv_close(cd);
}

// The reverse direction is asked of iconv too, not inverted from the forward
// table: several code-page characters share one code point in CP932.
static void BuildFromUnicode(std::vector<uint16_t>* table, const char* code_page,
                             bool (*is_lead)(uint8_t)) {
  table->assign(65536, 0);
  for (uint32_t c = 0; c < 0x80; ++c) (*table)[c] = uint16_t(c);
  iconv_t cd = OpenConverter(code_page, "UTF-32LE");
  if (cd == iconv_t(-1)) return;
  char out[16];
  for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    char in[4] = {char(cp & 0xFF), char(cp >> 8 & 0xFF), 0, 0};
    int n = ConvertOne(cd, in, 4, out, sizeof out);
    if (n == 1) (*table)[cp] = uint8_t(out[0]);
    else if (n == 2 && is_lead(uint8_t(out[0])))
      (*table)[cp] = uint16_t(uint8_t(out[0]) << 8 | uint8_t(out[1]));
  }
  iconv_close(cd);
}

static bool GbkLead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }
static bool SjisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

static const std::vector<uint16_t>& GbkToUnicodeTable() {
  std::call_once(g_gbk_to_once, [] { BuildToUnicode(&g_gbk.to_unicode, "CP936", GbkLead); });
  return g_gbk.to_unicode;
}

static const std::vector<uint16_t>& GbkFromUnicodeTable() {
  std::call_once(g_gbk_from_once, [] { BuildFromUnicode(&g_gbk.from_unicode, "CP936", GbkLead); });
  return g_gbk.from_unicode;
}

static const CodePageTables& Sjis() {
  std::call_once(g_sjis_once, [] {
    BuildToUnicode(&g_sjis.to_unicode, "CP932", SjisLead);
    BuildFromUnicode(&g_sjis.from_unicode, "CP932", SjisLead);
  });
  return g_sjis;
}

void InitEncodingTables() {
  GbkToUnicodeTable();
  GbkFromUnicodeTable();
  Sjis();
}

//-----------------------------------------------------------------------------
// [SECTION] UTF-8
//-----------------------------------------------------------------------------

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | cp >> 18);
    out += char(0x80 | (cp >> 12 & 0x3F));
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Strict decoding: overlong forms, surrogates and values past U+10FFFF are bad
// sequences; a bad sequence consumes one byte so the text after it survives.
uint32_t DecodeUtf8(std::string_view s, size_t* i) {
  size_t p = *i;
  if (p >= s.size()) return kReplacement;
  uint8_t b = uint8_t(s[p]);
  if (b < 0x80) {
    *i = p + 1;
    return b;
  }
  int len;
  uint32_t cp, min;
  if (b >= 0xC2 && b <= 0xDF) len = 2, cp = b & 0x1F, min = 0x80;
  else if (b >= 0xE0 && b <= 0xEF) len = 3, cp = b & 0x0F, min = 0x800;
  else if (b >= 0xF0 && b <= 0xF4) len = 4, cp = b & 0x07, min = 0x10000;
  else {
    *i = p + 1;
    return kReplacement;
  }
  if (p + len > s.size()) {
    *i = p + 1;
    return kReplacement;
  }
  for (int k = 1; k < len; ++k) {
    uint8_t c = uint8_t(s[p + k]);
    if ((c & 0xC0) != 0x80) {
      *i = p + 1;
      return kReplacement;
    }
    cp = cp << 6 | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    *i = p + 1;
    return kReplacement;
  }
  *i = p + len;
  return cp;
}

//-----------------------------------------------------------------------------
// [SECTION] GBK
//-----------------------------------------------------------------------------

uint32_t GbkCharToUnicode(uint8_t lead, uint8_t trail) {
  if (lead < 0x80) return lead;
  const std::vector<uint16_t>& t = GbkToUnicodeTable();
  uint16_t cp = IsLeadByte(lead) ? t[lead << 8 | trail] : t[lead];
  return cp ? cp : kReplacement;
}

int UnicodeToGbkChar(uint32_t cp, uint8_t out[2]) {
  if (cp < 0x80) {
    out[0] = uint8_t(cp);
    return 1;
  }
  if (cp >= 0x10000) return 0;
  uint16_t v = GbkFromUnicodeTable()[cp];
  if (v == 0) return 0;
  if (v < 0x100) {
    out[0] = uint8_t(v);
    return 1;
  }
  out[0] = uint8_t(v >> 8);
  out[1] = uint8_t(v);
  return 2;
}

// Every byte >= 0x81 takes the next byte with it, as the interpreter reads the
// text; a lead byte at the end or before a 0 byte is a truncated pair: U+FFFD,
// and the 0 is left for the next round.
std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  size_t i = 0;
  while (i < gbk.size()) {
    uint8_t b = uint8_t(gbk[i]);
    if (b < 0x80) {
      out += char(b);
      ++i;
    } else if (!IsLeadByte(b)) {
      AppendUtf8(out, GbkCharToUnicode(b, 0));
      ++i;
    } else if (i + 1 >= gbk.size() || gbk[i + 1] == 0) {
      AppendUtf8(out, kReplacement);
      ++i;
    } else {
      AppendUtf8(out, GbkCharToUnicode(b, uint8_t(gbk[i + 1])));
      i += 2;
    }
  }
  return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    uint8_t bytes[2];
    int n = UnicodeToGbkChar(DecodeUtf8(utf8, &i), bytes);
    if (n == 0) out += '?';
    else out.append(reinterpret_cast<const char*>(bytes), size_t(n));
  }
  return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Shift-JIS
//-----------------------------------------------------------------------------

static bool SjisTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

std::string SjisToUtf8(std::string_view sjis) {
  const CodePageTables& t = Sjis();
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  size_t i = 0;
  while (i < sjis.size()) {
    uint8_t b = uint8_t(sjis[i]);
    uint16_t cp;
    if (b < 0x80) {
      cp = b;
      ++i;
    } else if (SjisLead(b) && i + 1 < sjis.size() && SjisTrail(uint8_t(sjis[i + 1]))) {
      cp = t.to_unicode[b << 8 | uint8_t(sjis[i + 1])];
      i += 2;
    } else {
      cp = SjisLead(b) ? 0 : t.to_unicode[b];
      ++i;
    }
    AppendUtf8(out, cp || b == 0 ? cp : kReplacement);
  }
  return out;
}

std::string Utf8ToSjis(std::string_view utf8) {
  const CodePageTables& t = Sjis();
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp = DecodeUtf8(utf8, &i);
    uint16_t v = cp < 0x80 ? uint16_t(cp) : cp < 0x10000 ? t.from_unicode[cp] : 0;
    if (cp >= 0x80 && v == 0) out += '?';
    else if (v < 0x100) out += char(v);
    else out += char(v >> 8), out += char(v & 0xFF);
  }
  return out;
}
