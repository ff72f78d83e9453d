// The JSON state dump written at exit: a small JSON writer, the table of
// sections the subsystems register, the dump itself, and the SHA-256 used for
// the screen hash.
//
// Index
//   [SECTION] JSON writer
//   [SECTION] Sections and the dump
//   [SECTION] SHA-256
#include "platform/dump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/options.h"
#include "platform/platform.h"

//-----------------------------------------------------------------------------
// [SECTION] JSON writer
//-----------------------------------------------------------------------------

void JsonWriter::Separator() {
  // The comma is written by the item that follows, not by the one that ended, so no comma can
  // trail before a closing bracket. Clearing the flag here means the first item after an opening
  // bracket, or the value after a key, gets none.
  if (need_comma_) out_ += ',';
  need_comma_ = false;
}

void JsonWriter::BeginObject() { Separator(); out_ += '{'; }
// Closing skips Separator and drops any pending comma, then marks the whole object as a finished
// value for whatever comes next.
void JsonWriter::EndObject() { out_ += '}'; need_comma_ = true; }
void JsonWriter::BeginArray() { Separator(); out_ += '['; }
void JsonWriter::EndArray() { out_ += ']'; need_comma_ = true; }

// Length of the valid UTF-8 sequence at s[i], or 0 (overlong forms,
// surrogates and code points above U+10FFFF are not valid).
static size_t Utf8SequenceLength(std::string_view s, size_t i) {
  uint8_t b = uint8_t(s[i]);
  size_t n;
  uint32_t cp;
  // Starting at 0xC2 rules out the two-byte overlong forms, since 0xC0 and 0xC1 could only encode
  // values below 0x80.
  if (b >= 0xC2 && b <= 0xDF) { n = 2; cp = b & 0x1F; }
  else if (b >= 0xE0 && b <= 0xEF) { n = 3; cp = b & 0x0F; }
  else if (b >= 0xF0 && b <= 0xF4) { n = 4; cp = b & 0x07; }
  else return 0;
  // Must come before the loop, which reads all n bytes without checking the end again.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; k++) {
    uint8_t c = uint8_t(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The lead byte alone can't settle these: E0 80 80 decodes to 0, and F4 90 80 80 to 0x110000.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

static void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  // No increment in the loop header: a valid multi-byte sequence advances by its length,
  // everything else by one byte.
  for (size_t i = 0; i < s.size();) {
    uint8_t c = uint8_t(s[i]);
    if (c >= 0x80) {
      if (size_t n = Utf8SequenceLength(s, i)) {
        out.append(s.substr(i, n));
        i += n;
      } else {
        out += "\\ufffd";   // a stray byte must not make the file invalid JSON
        i++;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
    i++;
  }
  out += '"';
}

// Leaves need_comma_ false, so the value written next follows the colon directly. Exactly one
// value must follow.
void JsonWriter::Key(std::string_view k) {
  Separator();
  AppendJsonString(out_, k);
  out_ += ':';
}

void JsonWriter::String(std::string_view s) {
  Separator();
  AppendJsonString(out_, s);
  need_comma_ = true;
}

void JsonWriter::Int(int64_t v) {
  Separator();
  out_ += std::to_string(v);
  need_comma_ = true;
}

void JsonWriter::Double(double v) {
  Separator();
  if (std::isfinite(v)) {
    char buf[32];
    // Seventeen significant digits are enough to read back the same double; 0.1 is written as
    // 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    out_ += buf;
  } else {
    out_ += "null";   // JSON has no infinities
  }
  need_comma_ = true;
}

void JsonWriter::Bool(bool v) {
  Separator();
  out_ += v ? "true" : "false";
  need_comma_ = true;
}

void JsonWriter::Null() {
  Separator();
  out_ += "null";
  need_comma_ = true;
}

//-----------------------------------------------------------------------------
// [SECTION] Sections and the dump
//-----------------------------------------------------------------------------

namespace {
struct DumpSection {
  std::string   key;
  DumpSectionFn fn;
};
}  // namespace

// The list is built on the first call, so a registration made during static initialisation finds
// it ready whatever the order of the source files.
static std::vector<DumpSection>& Sections() {
  static std::vector<DumpSection> sections;   // registration order
  return sections;
}

void RegisterDumpSection(const char* key, DumpSectionFn fn) {
  for (DumpSection& s : Sections()) {
    if (s.key == key) {
      // Replaced in place, so the key keeps its original position in the dump.
      s.fn = fn;
      return;
    }
  }
  Sections().push_back({key, fn});
}

std::string BuildDump(int status, const char* reason) {
  JsonWriter w;
  w.BeginObject();
  w.Key("exit");
  w.BeginObject();
  w.Key("reason");
  w.String(reason);
  w.Key("status");
  w.Int(status);
  w.Key("caption");
  w.String(ExitCaption());
  w.Key("message");
  w.String(ExitMessage());
  w.EndObject();
  w.Key("virtual_ms");
  w.Int(int64_t(ElapsedMs()));
  // A section function must write one complete value, with its brackets balanced, and must not
  // register a new key: growing the vector would invalidate this loop.
  for (const DumpSection& s : Sections()) {
    // These two keys are already written above; a section using either name is left out to avoid a
    // duplicate key.
    if (s.key == "exit" || s.key == "virtual_ms") continue;
    w.Key(s.key);
    s.fn(w);
  }
  w.EndObject();
  return w.Text() + "\n";
}

void WriteDumpIfRequested(int status, const char* reason) {
  const std::string& path = Options().dump_file;
  if (path.empty()) return;
  if (!AtomicWriteFile(path, BuildDump(status, reason)))
    std::fprintf(stderr, "kelv: cannot write the dump to %s\n", path.c_str());
}

//-----------------------------------------------------------------------------
// [SECTION] SHA-256
//-----------------------------------------------------------------------------

static const uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must be 1 to 31, because a shift by 32 is undefined; the callers here use 2 to 25.
static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes exactly 64 bytes at p into the state; length and buffering are the caller's concern.
static void Sha256Block(uint32_t st[8], const uint8_t* p) {
  uint32_t w[64];
  // Words are assembled big-endian by shifts, so host byte order doesn't matter: 61 62 63 80 gives
  // 0x61626380.
  for (int i = 0; i < 16; i++)
    w[i] = uint32_t(p[i * 4]) << 24 | uint32_t(p[i * 4 + 1]) << 16 | uint32_t(p[i * 4 + 2]) << 8 | p[i * 4 + 3];
  // Each later word depends on four earlier ones, w[16] on w[0], w[1], w[9] and w[14], so they
  // must be filled in ascending order. Sums wrap modulo 2^32.
  for (int i = 16; i < 64; i++) {
    uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
  for (int i = 0; i < 64; i++) {
    uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
    uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The order matters: each variable takes its neighbour's old value before that neighbour is
    // overwritten, and e needs d before d becomes c.
    h = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
  }
  st[0] += a; st[1] += b; st[2] += c; st[3] += d; st[4] += e; st[5] += f; st[6] += g; st[7] += h;
}

void Sha256Init(Sha256* h) {
  static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(h->state, kInit, sizeof kInit);
  h->length = 0;
  h->used = 0;
}

void Sha256Update(Sha256* h, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  h->length += n;
  while (n > 0) {
    // Whole blocks are hashed straight from the input, but only while nothing is buffered, or
    // bytes would be taken out of order.
    if (h->used == 0 && n >= 64) {
      Sha256Block(h->state, p);
      p += 64;
      n -= 64;
      continue;
    }
    // With 60 bytes waiting and 100 new ones, 4 complete the block, the next 64 are hashed
    // directly and 32 stay buffered. On return used is always below 64.
    size_t take = std::min(n, 64 - h->used);
    std::memcpy(h->block + h->used, p, take);
    h->used += take;
    p += take;
    n -= take;
    if (h->used == 64) {
      Sha256Block(h->state, h->block);
      h->used = 0;
    }
  }
}

std::string Sha256HexFinal(Sha256* h) {
  // Taken before padding, because the Update call below adds the padding to length.
  uint64_t bits = h->length * 8;
  uint8_t pad[72] = {0x80};
  // Pads up to 8 bytes short of a block end, using a second block when the length field no longer
  // fits: used 3 gives 53, used 56 gives 64. The result is 1 to 64, so the 0x80 marker always fits
  // and pad needs at most 72 bytes.
  size_t pad_len = (h->used < 56 ? 56 : 120) - h->used;
  for (int i = 0; i < 8; i++) pad[pad_len + i] = uint8_t(bits >> (56 - 8 * i));
  uint64_t length = h->length;
  Sha256Update(h, pad, pad_len + 8);
  // Restores the count of data bytes only; the state now includes the padding, so call Sha256Init
  // before hashing anything else with h.
  h->length = length;
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Highest nibble first, eight digits a word, so leading zeros are kept.
  for (uint32_t v : h->state)
    for (int s = 28; s >= 0; s -= 4) out += kHex[(v >> s) & 15];
  return out;
}

std::string Sha256Hex(std::string_view data) {
  Sha256 h;
  Sha256Init(&h);
  Sha256Update(&h, data.data(), data.size());
  return Sha256HexFinal(&h);
}
