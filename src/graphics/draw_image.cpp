// DrawImage: clipping, cell and mode selection, and the row loops (scalar
// reference and SIMD forms that give the same bytes).
//
// Index
//   [SECTION] Scalar row loops (the reference)
//   [SECTION] SIMD row loops
//   [SECTION] Path selection
//   [SECTION] DrawImage
#include "graphics/draw_image.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Left undefined on other processors, where `#if KELV_X86_SIMD` counts as 0: the vector sections
// drop out, BestDrawPath returns Scalar and Kernels can hand out the scalar table alone.
#define KELV_X86_SIMD 1
#endif

// One row of n pixels. a < 0 means no extra alpha; otherwise 0…255.
struct RowKernels {
  // Needs a in 0…255: there is no branch for a < 0 here, and DrawImage copies such rows with
  // memcpy instead of calling it.
  void (*blend_const)(uint8_t* d, const uint8_t* s, int32_t n, int32_t a);
  // The key is three bytes in the pixel's own byte order, blue first, compared as they lie in
  // memory.
  void (*key)(uint8_t* d, const uint8_t* s, int32_t n, const uint8_t key[3], int32_t a);
  // m runs in step with s, one 3-byte mask pixel for each colour pixel. DrawImage passes two
  // pointers into the same source row.
  void (*mask)(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t n, int32_t a);
  // Same arguments as mask, but the source colours are added as they are instead of being weighted
  // by the mask first.
  void (*premul)(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t n, int32_t a);
};

//-----------------------------------------------------------------------------
// [SECTION] Scalar row loops (the reference)
//-----------------------------------------------------------------------------

// COPY with alpha a: d = T[s][a] + T[d][255 - a].
static void ScalarBlendConstRow(uint8_t* d, const uint8_t* s, int32_t n, int32_t a) {
  // The three channels are treated alike, so the row is simply n * 3 bytes. a = 255 leaves the
  // source, a = 0 the destination.
  for (int32_t i = 0; i < n * 3; ++i) d[i] = uint8_t(Blend(s[i], a) + Blend(d[i], 255 - a));
}

// Colour-key modes: key pixels skipped, others copied or blended with a.
static void ScalarKeyRow(uint8_t* d, const uint8_t* s, int32_t n, const uint8_t key[3], int32_t a) {
  for (int32_t i = 0; i < n; ++i, s += 3, d += 3) {
    if (s[0] == key[0] && s[1] == key[1] && s[2] == key[2]) continue;
    for (int c = 0; c < 3; ++c)
      d[c] = a < 0 ? s[c] : uint8_t(Blend(s[c], a) + Blend(d[c], 255 - a));
  }
}

// alpha mode: m = mask blue byte (0 opaque, 255 transparent).
static void ScalarMaskRow(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t n, int32_t a) {
  for (int32_t i = 0; i < n; ++i, s += 3, d += 3, m += 3) {
    // One byte of the mask pixel serves all three channels; its other two bytes are not read.
    const uint32_t mb = m[0];
    if (a < 0) {
      for (int c = 0; c < 3; ++c) d[c] = uint8_t(Blend(s[c], 255 - mb) + Blend(d[c], mb));
    } else {
      // The mask's opacity and the extra alpha are multiplied into one source weight, and the
      // destination gets the rest. With mb = 55 and a = 128, w = 200 * 128 / 255 = 100, so the
      // destination weighs 155. With a = 255, w is 255 - mb, the same result as without extra
      // alpha.
      const uint32_t w = Blend(255 - mb, a);
      for (int c = 0; c < 3; ++c) d[c] = uint8_t(Blend(s[c], w) + Blend(d[c], 255 - w));
    }
  }
}

// alpha mode with premultiplied colours.
static void ScalarPremulRow(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t n, int32_t a) {
  for (int32_t i = 0; i < n; ++i, s += 3, d += 3, m += 3) {
    const uint32_t mb = m[0];
    for (int c = 0; c < 3; ++c) {
      // The extra alpha scales the source term only; the destination's weight stays the mask byte.
      // The vector form has to keep this to give the same bytes.
      const uint32_t v = (a < 0 ? s[c] : Blend(s[c], a)) + Blend(d[c], mb);
      // Nothing guarantees that the stored colour is at most 255 - mb, so the sum can pass 255 and
      // would wrap in the byte. For s = 200, d = 255, mb = 100 it is 300 and is held at 255.
      d[c] = uint8_t(std::min<uint32_t>(255, v));
    }
  }
}

// The initialisers are positional and must follow the field order of RowKernels; mask and premul
// have the same signature, so swapping them would still compile.
static const RowKernels kScalarKernels = {ScalarBlendConstRow, ScalarKeyRow, ScalarMaskRow,
                                          ScalarPremulRow};

// 8-bit sources: the palette entry of each index; key is an index or -1.
static void PaletteRow(uint8_t* d, const uint8_t* s, int32_t n, const uint8_t* pal, int32_t key,
                       int32_t a) {
  // s is indexed by i because a source pixel is one byte, while d moves on by three.
  for (int32_t i = 0; i < n; ++i, d += 3) {
    const uint32_t idx = s[i];
    // An index is 0…255, so key = -1 never matches and no pixel is skipped.
    if (int32_t(idx) == key) continue;
    // Entries are four bytes apart, and the first three go to d in their stored order. The largest
    // index reads up to byte 1023, which is why DrawImage asks for at least 1024 palette bytes.
    const uint8_t* p = pal + idx * 4;
    for (int c = 0; c < 3; ++c)
      d[c] = a < 0 ? p[c] : uint8_t(Blend(p[c], a) + Blend(d[c], 255 - a));
  }
}

//-----------------------------------------------------------------------------
// [SECTION] SIMD row loops
//-----------------------------------------------------------------------------
#if KELV_X86_SIMD

// floor(x / 255) == (x * 0x8081) >> 23 for every product of two bytes.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3,sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3,sse4.1")
#endif
namespace sse {
using V = __m128i;
// Each instruction-set namespace defines the same names (V, kPix, kLanes and the helpers), so that
// the one draw_image_rows.inc compiles against each vector width. Keep the three sets in step.
// kPix equals the vector's size in bytes, so kPix pixels of three bytes fill exactly three
// vectors: 16 * 3 = 48 = 3 * 16.
constexpr int32_t kPix = 16;
// Number of 128-bit lanes in V, which is also how many offsets LoadLanes reads from off.
constexpr int kLanes = 1;
// k counts whole vectors from p, not bytes. The load is unaligned, since a clipped row can start
// at any pixel.
static inline V LoadC(const uint8_t* p, int k) { return _mm_loadu_si128(reinterpret_cast<const V*>(p + 16 * k)); }
static inline void StoreC(uint8_t* p, int k, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p + 16 * k), v); }
// Fills each lane with 16 bytes from its own offset. The wider versions need this because their
// byte shuffle cannot move data from one lane to another.
static inline V LoadLanes(const uint8_t* p, const int32_t* off) {
  return _mm_loadu_si128(reinterpret_cast<const V*>(p + off[0]));
}
// An aligned load: c must lie on a 16-byte boundary, or the instruction faults. The wider versions
// need 32 and 64 bytes.
static inline V LoadCtl(const uint8_t* c) { return _mm_load_si128(reinterpret_cast<const V*>(c)); }
// A control byte picks a source byte by its low four bits; one with the top bit set gives zero.
static inline V ShufV(V v, V ctl) { return _mm_shuffle_epi8(v, ctl); }
static inline V Set8(uint8_t v) { return _mm_set1_epi8(char(v)); }
static inline V Or(V a, V b) { return _mm_or_si128(a, b); }
static inline V And(V a, V b) { return _mm_and_si128(a, b); }
static inline V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }   // ~a & b
static inline V Xor(V a, V b) { return _mm_xor_si128(a, b); }
static inline V CmpEq(V a, V b) { return _mm_cmpeq_epi8(a, b); }
// Stops at 255 instead of wrapping, the vector counterpart of the std::min in ScalarPremulRow.
static inline V AddSat(V a, V b) { return _mm_adds_epu8(a, b); }
static inline bool AllZero(V a) { return _mm_testz_si128(a, a); }
static inline bool AllOnes(V a) { return _mm_test_all_ones(a); }
// Looks only at the top bit of each byte of m, so masks should be whole bytes of 0x00 or 0xFF, as
// CmpEq gives.
static inline V Select(V a, V b, V m) { return _mm_blendv_epi8(a, b, m); }  // m ? b : a
// Bytes are worked on as even and odd 16-bit halves (mask and shift), which
// keeps the byte shuffles of unpacking and packing out of the loops.
static inline V Div255(V x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(short(0x8081))), 7); }
static inline V Even(V v) { return _mm_and_si128(v, _mm_set1_epi16(0x00FF)); }
static inline V Odd(V v) { return _mm_srli_epi16(v, 8); }
// Both halves must already be at most 255; a larger even value would spill into the odd byte
// beside it.
static inline V Join(V even, V odd) { return _mm_or_si128(even, _mm_slli_epi16(odd, 8)); }
// The product of two bytes is at most 255 * 255 = 65025, so the low 16 bits that mullo keeps hold
// all of it.
static inline V Mul255(V a, V b) {
  return Join(Div255(_mm_mullo_epi16(Even(a), Even(b))), Div255(_mm_mullo_epi16(Odd(a), Odd(b))));
}
// T[s][w] + T[d][255 - w] per byte (the sum never exceeds 255).
static inline V BlendW(V s, V d, V w) {
  // For a byte held in 16 bits, XOR with 0x00FF equals 255 - w, which gives the destination's
  // weight without a subtraction.
  const V ff = _mm_set1_epi16(0x00FF);
  const V we = Even(w), wo = Odd(w);
  // Each product is divided and rounded down before the addition, as in the scalar loops; adding
  // first would give other bytes. For s = 200, d = 100, w = 128: 25600 / 255 gives 100, 12700 /
  // 255 gives 49, so the result is 149, where a single division of the sum gives 150.
  const V even = _mm_add_epi16(Div255(_mm_mullo_epi16(Even(s), we)),
                               Div255(_mm_mullo_epi16(Even(d), _mm_xor_si128(we, ff))));
  const V odd = _mm_add_epi16(Div255(_mm_mullo_epi16(Odd(s), wo)),
                              Div255(_mm_mullo_epi16(Odd(d), _mm_xor_si128(wo, ff))));
  return Join(even, odd);
}
#include "graphics/draw_image_rows.inc"
}  // namespace sse
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// AVX2: two lanes per vector.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
using V = __m256i;
constexpr int32_t kPix = 32;
constexpr int kLanes = 2;
static inline V LoadC(const uint8_t* p, int k) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p + 32 * k)); }
static inline void StoreC(uint8_t* p, int k, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p + 32 * k), v); }
static inline V LoadLanes(const uint8_t* p, const int32_t* off) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + off[0]));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + off[1]));
  // The cast leaves the upper lane undefined; the insert then fills it, so no undefined byte gets
  // out.
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
static inline V LoadCtl(const uint8_t* c) { return _mm256_load_si256(reinterpret_cast<const V*>(c)); }
// Shuffles within each 128-bit lane separately, so control indices count from the start of their
// own lane.
static inline V ShufV(V v, V ctl) { return _mm256_shuffle_epi8(v, ctl); }
static inline V Set8(uint8_t v) { return _mm256_set1_epi8(char(v)); }
static inline V Or(V a, V b) { return _mm256_or_si256(a, b); }
static inline V And(V a, V b) { return _mm256_and_si256(a, b); }
static inline V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
static inline V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
static inline V CmpEq(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
static inline V AddSat(V a, V b) { return _mm256_adds_epu8(a, b); }
static inline bool AllZero(V a) { return _mm256_testz_si256(a, a); }
// testc is true when no bit of the second operand is missing from a, so against all ones it means
// that a is all ones.
static inline bool AllOnes(V a) { return _mm256_testc_si256(a, _mm256_set1_epi8(-1)); }
static inline V Select(V a, V b, V m) { return _mm256_blendv_epi8(a, b, m); }
static inline V Div255(V x) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(short(0x8081))), 7);
}
static inline V Even(V v) { return _mm256_and_si256(v, _mm256_set1_epi16(0x00FF)); }
static inline V Odd(V v) { return _mm256_srli_epi16(v, 8); }
static inline V Join(V even, V odd) { return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8)); }
static inline V Mul255(V a, V b) {
  return Join(Div255(_mm256_mullo_epi16(Even(a), Even(b))), Div255(_mm256_mullo_epi16(Odd(a), Odd(b))));
}
static inline V BlendW(V s, V d, V w) {
  const V ff = _mm256_set1_epi16(0x00FF);
  const V we = Even(w), wo = Odd(w);
  const V even = _mm256_add_epi16(Div255(_mm256_mullo_epi16(Even(s), we)),
                                  Div255(_mm256_mullo_epi16(Even(d), _mm256_xor_si256(we, ff))));
  const V odd = _mm256_add_epi16(Div255(_mm256_mullo_epi16(Odd(s), wo)),
                                 Div255(_mm256_mullo_epi16(Odd(d), _mm256_xor_si256(wo, ff))));
  return Join(even, odd);
}
#include "graphics/draw_image_rows.inc"
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// AVX-512BW: four lanes per vector.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
// GCC 12's own AVX-512 headers trip these (their "undefined" vectors).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace avx512 {
using V = __m512i;
constexpr int32_t kPix = 64;
constexpr int kLanes = 4;
static inline V LoadC(const uint8_t* p, int k) { return _mm512_loadu_si512(p + 64 * k); }
static inline void StoreC(uint8_t* p, int k, V v) { _mm512_storeu_si512(p + 64 * k, v); }
static inline V LoadLanes(const uint8_t* p, const int32_t* off) {
  // Loads the 16 bytes for one lane; the four offsets are independent of each other.
  auto at = [&](int lane) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + off[lane])); };
  V v = _mm512_castsi128_si512(at(0));
  v = _mm512_inserti32x4(v, at(1), 1);
  v = _mm512_inserti32x4(v, at(2), 2);
  return _mm512_inserti32x4(v, at(3), 3);
}
static inline V LoadCtl(const uint8_t* c) { return _mm512_load_si512(c); }
static inline V ShufV(V v, V ctl) { return _mm512_shuffle_epi8(v, ctl); }
static inline V Set8(uint8_t v) { return _mm512_set1_epi8(char(v)); }
static inline V Or(V a, V b) { return _mm512_or_si512(a, b); }
static inline V And(V a, V b) { return _mm512_and_si512(a, b); }
static inline V AndNot(V a, V b) { return _mm512_andnot_si512(a, b); }
static inline V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
// AVX-512 compares into a bit mask. It is widened back to 0x00 or 0xFF bytes so that And, Or and
// Select can use the result as in the narrower versions.
static inline V CmpEq(V a, V b) { return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b)); }
static inline V AddSat(V a, V b) { return _mm512_adds_epu8(a, b); }
static inline bool AllZero(V a) { return _mm512_test_epi8_mask(a, a) == 0; }
static inline bool AllOnes(V a) { return _mm512_cmpneq_epi8_mask(a, _mm512_set1_epi8(-1)) == 0; }
// Takes the top bit of each byte of m, the same rule as the blendv forms.
static inline V Select(V a, V b, V m) { return _mm512_mask_blend_epi8(_mm512_movepi8_mask(m), a, b); }
static inline V Div255(V x) {
  return _mm512_srli_epi16(_mm512_mulhi_epu16(x, _mm512_set1_epi16(short(0x8081))), 7);
}
static inline V Even(V v) { return _mm512_and_si512(v, _mm512_set1_epi16(0x00FF)); }
static inline V Odd(V v) { return _mm512_srli_epi16(v, 8); }
static inline V Join(V even, V odd) { return _mm512_or_si512(even, _mm512_slli_epi16(odd, 8)); }
static inline V Mul255(V a, V b) {
  return Join(Div255(_mm512_mullo_epi16(Even(a), Even(b))), Div255(_mm512_mullo_epi16(Odd(a), Odd(b))));
}
static inline V BlendW(V s, V d, V w) {
  const V ff = _mm512_set1_epi16(0x00FF);
  const V we = Even(w), wo = Odd(w);
  const V even = _mm512_add_epi16(Div255(_mm512_mullo_epi16(Even(s), we)),
                                  Div255(_mm512_mullo_epi16(Even(d), _mm512_xor_si512(we, ff))));
  const V odd = _mm512_add_epi16(Div255(_mm512_mullo_epi16(Odd(s), wo)),
                                 Div255(_mm512_mullo_epi16(Odd(d), _mm512_xor_si512(wo, ff))));
  return Join(even, odd);
}
#include "graphics/draw_image_rows.inc"
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

#endif  // KELV_X86_SIMD

//-----------------------------------------------------------------------------
// [SECTION] Path selection
//-----------------------------------------------------------------------------

static DrawPath g_path = DrawPath::Auto;

DrawPath BestDrawPath() {
#if KELV_X86_SIMD
  // The processor is asked once, on the first call; later calls return the stored answer.
  static const DrawPath best = [] {
    __builtin_cpu_init();
    // Tested from the widest set down, so the first hit is the best. AVX-512BW builds on AVX-512F,
    // so this one test covers both features the avx512 functions are compiled for.
    if (__builtin_cpu_supports("avx512bw")) return DrawPath::Avx512;
    if (__builtin_cpu_supports("avx2")) return DrawPath::Avx2;
    // Both are needed: the byte shuffle is SSSE3, while the blend and the all-zero test are
    // SSE4.1.
    if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1")) return DrawPath::Sse;
    return DrawPath::Scalar;
  }();
  return best;
#else
  return DrawPath::Scalar;
#endif
}

// Accepts any path, even one the processor lacks, because Kernels limits it at each use. Images
// with a palette do not go through Kernels and are unaffected.
void SetDrawPath(DrawPath p) { g_path = p; }

// The limit compares enum values as numbers, so DrawPath must list its paths from narrowest to
// widest. Asking for Avx512 on a processor with AVX2 at best then gives Avx2, instead of running
// instructions it cannot execute.
static const RowKernels& Kernels() {
  DrawPath p = g_path == DrawPath::Auto ? BestDrawPath() : g_path;
  // A path the processor lacks falls back to the best one it has.
  if (int(p) > int(BestDrawPath())) p = BestDrawPath();
#if KELV_X86_SIMD
  if (p == DrawPath::Avx512) return avx512::kKernels;
  if (p == DrawPath::Avx2) return avx2::kKernels;
  if (p == DrawPath::Sse) return sse::kKernels;
#endif
  return kScalarKernels;
}

//-----------------------------------------------------------------------------
// [SECTION] DrawImage
//-----------------------------------------------------------------------------

void DrawImage(const ClipRect* clip, int32_t x, int32_t y, ImageObject* src, ImageObject* dst) {
  if (!src->has_surface || !dst->has_surface) return;
  DibSurface& ds = dst->surface;
  const DibSurface& ss = src->surface;
  if (ds.bit_count != 24) return;

  // Clip rectangle, limited by the screen and (so that a smaller buffer is
  // never overrun) by the destination itself.
  int64_t left = 0, top = 0, right = ds.width - 1, bottom = ds.height - 1;
  // The clip's right and bottom are inclusive, like the defaults above: a width of 800 gives right
  // = 799.
  if (clip) {
    left = clip->left;
    top = clip->top;
    right = clip->right;
    bottom = clip->bottom;
  }
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>({right, Screen().width - 1, ds.width - 1});
  bottom = std::min<int64_t>({bottom, Screen().height - 1, ds.height - 1});

  // The corrected cell values are written back into the image, so the caller's picture keeps them.
  // cells comes first: it limits cell and is a divisor further down.
  if (src->cells < 1) src->cells = 1;
  if (src->cell >= src->cells) src->cell = src->cells - 1;
  if (src->cell < 0) src->cell = 0;

  // Two layouts are drawn: 8-bit with a full 256-entry palette, and 24-bit without one. Any other
  // leaves the destination untouched.
  const bool pal8 = ss.palette_size == 256 && ss.bit_count == 8 && ss.palette.size() >= 1024;
  if (!pal8 && !(ss.palette_size == 0 && ss.bit_count == 24)) return;
  // The mask is read from 3-byte pixels, and PaletteRow takes no mask, so nothing is drawn for
  // this pair.
  if (pal8 && src->mode == TransMode::alpha) return;

  // Cells lie side by side at equal width; columns left over by the division belong to no cell.
  const int64_t cw = ss.width / src->cells;
  // In alpha mode a cell holds colours on the left and the mask on the right, so half its width is
  // shown. A 400-pixel sheet of two cells has cw = 200 and sw = 100, and cell 1 starts at column
  // 200.
  const int64_t sw = src->mode == TransMode::alpha ? cw / 2 : cw;
  int64_t scol = cw * src->cell, srow = 0;
  // 64-bit, so that a position near the int32_t limits plus a size cannot overflow in the clipping
  // below.
  int64_t dx = x, dy = y, k = sw, rows = ss.height;
  // Cutting the left side also moves the source start. With x = -30, sw = 100 and left = 0: k =
  // 70, scol grows by 30 and dx becomes 0. dx is set last because the lines before it need the old
  // value.
  if (dx < left) {
    k = dx + sw - left;
    scol += left - dx;
    dx = left;
  }
  if (dy < top) {
    srow = top - dy;
    rows -= top - dy;
    dy = top;
  }
  // Runs after the left cut and so uses the reduced k. With dx = 750, k = 100 and right = 799, 50
  // columns remain.
  if (dx + k - 1 > right) k = right - dx + 1;
  if (dy + rows - 1 > bottom) rows = bottom - dy + 1;
  // Catches images wholly outside, empty clip rectangles and cells with no width. Past this point
  // the source has at least one row, which the key lookups in row 0 rely on.
  if (k <= 0 || rows <= 0) return;

  // Out-of-range alpha values are taken as the nearest valid opacity.
  int32_t a = src->alpha;
  // -1 is kept and reaches the row loops as "no extra alpha". Other negatives become 0, so -5
  // draws at zero opacity, and 300 becomes 255.
  if (a != -1) a = std::clamp(a, 0, 255);

  const int32_t n = int32_t(k);
  if (pal8) {
    int32_t key = -1;
    // The corner pixel is that of the whole sheet, not of the current cell, so all cells share one
    // key.
    if (src->mode == TransMode::LEFTUP) key = RowPointer(ss, 0)[0];
    else if (src->mode == TransMode::RIGHTUP) key = RowPointer(ss, 0)[ss.width - 1];
    else if (src->mode == TransMode::SELECT) key = src->key_index;
    // scol is used as a byte offset here, one byte per pixel; the 24-bit loop below multiplies it
    // by 3.
    for (int64_t r = 0; r < rows; ++r)
      PaletteRow(RowPointer(ds, int32_t(dy + r)) + dx * 3, RowPointer(ss, int32_t(srow + r)) + scol, n,
                 ss.palette.data(), key, a);
    return;
  }

  // Chosen once per call, so all rows of one image use the same path.
  const RowKernels& kern = Kernels();
  uint8_t key[3] = {0, 0, 0};
  const bool keyed = src->mode == TransMode::LEFTUP || src->mode == TransMode::RIGHTUP ||
                     src->mode == TransMode::SELECT;
  if (src->mode == TransMode::LEFTUP) {
    std::memcpy(key, RowPointer(ss, 0), 3);
  } else if (src->mode == TransMode::RIGHTUP) {
    std::memcpy(key, RowPointer(ss, 0) + size_t(ss.width - 1) * 3, 3);
  } else if (src->mode == TransMode::SELECT) {
    // Blue, green, red: the byte order of a pixel in memory, as the key loops compare it.
    key[0] = uint8_t(src->key_blue);
    key[1] = uint8_t(src->key_green);
    key[2] = uint8_t(src->key_red);
  }
  // Bytes from a colour pixel to its mask pixel. The distance is the same at any column, so a left
  // cut that moves s moves the mask along with it.
  const int64_t mask_offset = CellWidth(*src) * 3;
  for (int64_t r = 0; r < rows; ++r) {
    uint8_t* d = RowPointer(ds, int32_t(dy + r)) + dx * 3;
    const uint8_t* s = RowPointer(ss, int32_t(srow + r)) + scol * 3;
    if (src->mode == TransMode::alpha) {
      if (src->premultiplied) kern.premul(d, s, s + mask_offset, n, a);
      else kern.mask(d, s, s + mask_offset, n, a);
    } else if (keyed) {
      kern.key(d, s, n, key, a);
    } else if (a < 0) {
      // A plain copy without key, mask or alpha. It also keeps a negative a away from blend_const,
      // which has no case for it.
      std::memcpy(d, s, size_t(n) * 3);
    } else {
      kern.blend_const(d, s, n, a);
    }
  }
}
