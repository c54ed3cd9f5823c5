#include "engine/render/soft.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#define NB_SSE2 1
#endif
// Hosts with 256-bit integer vectors use them where the renderer spends
// most of its time, chosen at run time; same arithmetic, same bytes.
#if defined(NB_SSE2) && defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#include <immintrin.h>
#define NB_AVX2 1
#define NB_AVX2_FN __attribute__((target("avx2")))
#endif

namespace nb {

namespace {

// Pixels are read and written as 32-bit words over the byte buffers:
// R | G << 8 | B << 16 | A << 24 on the little-endian hosts we build for.
typedef uint32_t __attribute__((may_alias)) px32;

#define NB_INLINE inline __attribute__((always_inline))

constexpr uint32_t M = 0x00ff00ff; // two 8-bit channels in 16-bit lanes

// ((a * (256 - f) + b * f) >> 8) per channel, f in 0..255.
NB_INLINE uint32_t lerpPx(uint32_t a, uint32_t b, uint32_t f) {
  uint32_t g = 256 - f;
  uint32_t rb = (((a & M) * g + (b & M) * f) >> 8) & M;
  uint32_t ag = ((((a >> 8) & M) * g + ((b >> 8) & M) * f) >> 8) & M;
  return rb | (ag << 8);
}

// x * y / 255 rounded, per 16-bit lane, given t = x * y + 128.
NB_INLINE uint32_t div255Lanes(uint32_t t) { return ((t + ((t >> 8) & M)) >> 8) & M; }

// Adds two lane pairs and saturates each lane at 255.
NB_INLINE uint32_t satLanes(uint32_t v) {
  uint32_t ov = v & 0x01000100;
  return (v | (ov - (ov >> 8))) & M;
}

// Premultiplied "over": s + d * (255 - s.a) / 255, each channel saturated.
NB_INLINE uint32_t over(uint32_t s, uint32_t d) {
  uint32_t ia = 255 - (s >> 24);
  uint32_t rb = div255Lanes((d & M) * ia + 0x00800080);
  uint32_t ag = div255Lanes(((d >> 8) & M) * ia + 0x00800080);
  rb = satLanes(rb + (s & M));
  ag = satLanes(ag + ((s >> 8) & M));
  return rb | (ag << 8);
}

// (c * k) >> 8 per channel, k in 0..256.
NB_INLINE uint32_t mulAll(uint32_t s, uint32_t k) {
  uint32_t rb = (((s & M) * k) >> 8) & M;
  uint32_t ag = ((((s >> 8) & M) * k) >> 8) & M;
  return rb | (ag << 8);
}

NB_INLINE uint32_t div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// put() is over() with shortcuts that give the same bytes.
NB_INLINE void put(px32* d, uint32_t s) {
  if (s == 0) return;
  if ((s >> 24) == 255) *d = s;
  else *d = over(s, *d);
}

struct Interval {
  int a, b; // [a, b)
};

enum Mode { Plain, Alpha, Tint };

struct Paint {
  uint32_t r = 256, g = 256, b = 256, a = 256; // tint times opacity, 0..256
  int mode = Plain;
  int32_t emboss = 0;  // relief gain, 8.8 fixed point; 0: off
  int32_t off = 256;   // relief sample offset, 24.8 texels
};

template <int MODE> inline uint32_t paint(uint32_t s, const Paint& p) {
  if constexpr (MODE == Plain) {
    return s;
  } else if constexpr (MODE == Alpha) {
    return mulAll(s, p.a);
  } else {
    uint32_t r = ((s & 255) * p.r) >> 8, g = (((s >> 8) & 255) * p.g) >> 8;
    uint32_t b = (((s >> 16) & 255) * p.b) >> 8, a = ((s >> 24) * p.a) >> 8;
    return r | (g << 8) | (b << 16) | (a << 24);
  }
}

// A texture with the texel rectangle sampling is clamped to, in 24.8
// fixed point of texel centres (texel i's centre is at i).
struct Src {
  const px32* px;
  ptrdiff_t stride;
  int64_t sLo, sHi, tLo, tHi;
};

// The reference sampler: bilinear between the four texels around (s, t)
// (24.8 fixed point), after clamping: first down each column, then across.
// Every fast path gives the same.
NB_INLINE uint32_t sample(const Src& t, int64_t s, int64_t v) {
  s = s < t.sLo ? t.sLo : s > t.sHi ? t.sHi : s;
  v = v < t.tLo ? t.tLo : v > t.tHi ? t.tHi : v;
  uint32_t fx = uint32_t(s & 255), fy = uint32_t(v & 255);
  const px32* r0 = t.px + ptrdiff_t(v >> 8) * t.stride + ptrdiff_t(s >> 8);
  const px32* r1 = fy ? r0 + t.stride : r0;
  int dx = fx ? 1 : 0;
  return lerpPx(lerpPx(r0[0], r1[0], fy), lerpPx(r0[dx], r1[dx], fy), fx);
}

// Relief height of a texel: the mean of its luma and its alpha.
NB_INLINE int32_t relief(uint32_t p) {
  uint32_t lum = ((p & 255) * 77 + ((p >> 8) & 255) * 150 + ((p >> 16) & 255) * 29) >> 8;
  return int32_t((lum + (p >> 24)) >> 1);
}

// Grey relief lit from the top-left: mid grey where the texture is flat,
// lighter or darker by the height difference across the pixel, with the
// texel's own alpha.
NB_INLINE uint32_t embossPx(const Src& t, int64_t s, int64_t v, const Paint& p) {
  uint32_t c = sample(t, s, v);
  uint32_t a = c >> 24;
  if (a == 0) return 0;
  int32_t d = relief(sample(t, s - p.off, v - p.off)) - relief(sample(t, s + p.off, v + p.off));
  int32_t g = 128 + ((d * p.emboss) >> 8);
  g = g < 0 ? 0 : g > 255 ? 255 : g;
  uint32_t gp = div255(uint32_t(g) * a);
  return gp | (gp << 8) | (gp << 16) | (a << 24);
}

// ---- spans: n pixels of one row starting at d, 16.16 texel coordinates
// (s, t) of the first pixel's centre and their steps per pixel.

// Floor of a / b for b > 0.
NB_INLINE int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The i in [0, n) with lo <= S + i * D < hi, as [i0, i1) (maybe empty).
NB_INLINE void linearRange(int64_t S, int64_t D, int64_t lo, int64_t hi, int n, int64_t& i0, int64_t& i1) {
  if (D == 0) {
    bool in = S >= lo && S < hi;
    i0 = 0;
    i1 = in ? n : 0;
  } else if (D > 0) {
    i0 = floorDiv(lo - S + D - 1, D);
    i1 = floorDiv(hi - S - 1, D) + 1;
  } else {
    i0 = floorDiv(S - hi, -D) + 1;
    i1 = floorDiv(S - lo, -D) + 1;
  }
  i0 = std::clamp<int64_t>(i0, 0, n);
  i1 = std::clamp<int64_t>(i1, i0, n);
}

template <int MODE>
void spanClamped(px32* d, int n, int64_t S, int64_t Sx, int64_t T, int64_t Tx, const Src& t,
                 const Paint& p) {
  for (int i = 0; i < n; ++i, S += Sx, T += Tx) put(d + i, paint<MODE>(sample(t, S >> 8, T >> 8), p));
}

template <int MODE>
void spanEmboss(px32* d, int n, int64_t S, int64_t Sx, int64_t T, int64_t Tx, const Src& t,
                const Paint& p) {
  for (int i = 0; i < n; ++i, S += Sx, T += Tx) put(d + i, paint<MODE>(embossPx(t, S >> 8, T >> 8, p), p));
}

#ifdef NB_SSE2
NB_INLINE __m128i ld(const px32* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
NB_INLINE void st(px32* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

NB_INLINE __m128i div255x(__m128i t) { return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8); }

NB_INLINE __m128i over4(__m128i s, __m128i d) {
  const __m128i z = _mm_setzero_si128(), h = _mm_set1_epi16(128);
  __m128i ia = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
  ia = _mm_or_si128(ia, _mm_slli_epi32(ia, 16));
  __m128i lo = div255x(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, z), _mm_unpacklo_epi32(ia, ia)), h));
  __m128i hi = div255x(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, z), _mm_unpackhi_epi32(ia, ia)), h));
  return _mm_adds_epu8(_mm_packus_epi16(lo, hi), s);
}

NB_INLINE __m128i mulAll4(__m128i s, __m128i k16) {
  const __m128i z = _mm_setzero_si128();
  __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, z), k16), 8);
  __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, z), k16), 8);
  return _mm_packus_epi16(lo, hi);
}

// Four pixels of put(): skip when all are clear, store when all opaque.
NB_INLINE void put4(px32* d, __m128i s) {
  const __m128i z = _mm_setzero_si128(), am = _mm_set1_epi32(int(0xff000000u));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, z)) == 0xffff) return;
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, am), am)) == 0xffff) st(d, s);
  else st(d, over4(s, ld(d)));
}

// The last pixels of a run through a block that overlaps pixels already
// done: only when all four are opaque (storing an opaque texel again gives
// the same bytes) or all clear. False: do them one by one.
NB_INLINE bool tail4(px32* d, __m128i s) {
  const __m128i z = _mm_setzero_si128(), am = _mm_set1_epi32(int(0xff000000u));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, z)) == 0xffff) return true;
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, am), am)) != 0xffff) return false;
  st(d, s);
  return true;
}

// Eight pixels: the all-opaque and all-clear cases decided at once.
NB_INLINE void put8(px32* d, __m128i s0, __m128i s1) {
  const __m128i z = _mm_setzero_si128(), am = _mm_set1_epi32(int(0xff000000u));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(_mm_and_si128(s0, s1), am), am)) == 0xffff) {
    st(d, s0);
    st(d + 4, s1);
  } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(s0, s1), z)) != 0xffff) {
    put4(d, s0);
    put4(d + 4, s1);
  }
}

// ((a * g + b * f) >> 8) in 16-bit lanes.
NB_INLINE __m128i lerp16(__m128i a, __m128i b, __m128i g, __m128i f) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, g), _mm_mullo_epi16(b, f)), 8);
}
// The same on four packed pixels.
NB_INLINE __m128i lerp8(__m128i a, __m128i b, __m128i g, __m128i f) {
  const __m128i z = _mm_setzero_si128();
  return _mm_packus_epi16(lerp16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), g, f),
                          lerp16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), g, f));
}
// The same for f == 128: floor((a + b) / 2) per byte.
NB_INLINE __m128i half8(__m128i a, __m128i b) {
  return _mm_add_epi8(_mm_and_si128(a, b), _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(a, b), 1), _mm_set1_epi8(0x7f)));
}

#endif

// ---- scaled and rotated quads: every pixel has its own weights.

#ifdef NB_SSE2
// Weights (256 - f, f) in both 16-bit halves of every 32-bit lane.
NB_INLINE __m128i pairWeights(uint32_t f) { return _mm_set1_epi32(int((256 - f) | (f << 16))); }

// One pixel of the full filter from texels r[0], r[1] and the row below
// r[st], r[st + 1]: down each column with wy, then across with wx; four
// 32-bit lanes.
NB_INLINE __m128i bilinear1(const px32* r, ptrdiff_t st, __m128i wx, __m128i wy) {
  const __m128i z = _mm_setzero_si128();
  __m128i u = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r)),
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + st))); // top, bottom side by side
  __m128i left = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(u, z), wy), 8);
  __m128i right = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(u, z), wy), 8);
  __m128i cols = _mm_packs_epi32(left, right);
  return _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cols, _mm_srli_si128(cols, 8)), wx), 8);
}
#endif

// Any affine map. Where both coordinates stay strictly inside the clamp
// rectangle the four texels can be read without clamping (a zero weight
// makes the extra texel irrelevant), so only the ends pay for clamps.
#ifdef NB_SSE2
// Whether the n pixels from (s, v) on, steps (Sx, Tx), need no clamping
// and read only clear texels: those of the box around the first and the
// last sample, by the rows' ink from texel row inkV0 on.
NB_INLINE bool clearRun(const Interval* ink, int inkV0, int64_t s, int64_t v, int64_t Sx, int64_t Tx, int n) {
  int64_t se = s + (n - 1) * Sx, ve = v + (n - 1) * Tx;
  int xl = int(std::min(s, se) >> 16), xh = int(std::max(s, se) >> 16) + 1;
  int yl = int(std::min(v, ve) >> 16), yh = int(std::max(v, ve) >> 16) + 1;
  for (int y = yl; y <= yh; ++y) {
    const Interval& r = ink[y - inkV0];
    if (r.b > r.a && r.b > xl && r.a <= xh) return false;
  }
  return true;
}
#endif

#ifdef NB_AVX2
// Pixel q's two texel rows at offset off[q] of t: top and bottom side by
// side per channel.
NB_AVX2_FN NB_INLINE __m128i texelRows(const Src& t, const int32_t* off, int q) {
  const px32* r = t.px + off[q];
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + t.stride)));
}

// Two pixels of the full filter (as bilinear1 does one), the weights of
// each picked from the 32-bit lanes of wx, wy by sel: [pa | pb].
NB_AVX2_FN NB_INLINE __m256i bilinear2(__m128i ua, __m128i ub, __m256i wx, __m256i wy, __m256i sel) {
  const __m256i z = _mm256_setzero_si256();
  __m256i u = _mm256_inserti128_si256(_mm256_castsi128_si256(ua), ub, 1);
  __m256i wyq = _mm256_permutevar8x32_epi32(wy, sel), wxq = _mm256_permutevar8x32_epi32(wx, sel);
  __m256i left = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(u, z), wyq), 8);
  __m256i right = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi8(u, z), wyq), 8);
  __m256i cols = _mm256_packs_epi32(left, right);
  return _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(cols, _mm256_srli_si256(cols, 8)), wxq), 8);
}

// Pixels j .. j + 3 of a general span, the first at (sj, vj): their
// coordinates, texel offsets and weights at once in 32-bit lanes (the
// caller makes sure they fit), two pixels a 256-bit step.
template <int MODE>
NB_AVX2_FN NB_INLINE void generalFour(px32* d, int64_t sj, int64_t vj, int32_t Sx, int32_t Tx, const Src& t,
                                      __m128i k, ptrdiff_t ahead, ptrdiff_t last) {
  const __m128i steps = _mm_setr_epi32(0, 1, 2, 3), b255 = _mm_set1_epi32(255), w256 = _mm_set1_epi32(256);
  alignas(16) int32_t off[4];
  __m128i sv = _mm_add_epi32(_mm_set1_epi32(int32_t(sj)), _mm_mullo_epi32(steps, _mm_set1_epi32(Sx)));
  __m128i vv = _mm_add_epi32(_mm_set1_epi32(int32_t(vj)), _mm_mullo_epi32(steps, _mm_set1_epi32(Tx)));
  _mm_store_si128(reinterpret_cast<__m128i*>(off),
                  _mm_add_epi32(_mm_mullo_epi32(_mm_srai_epi32(vv, 16), _mm_set1_epi32(int32_t(t.stride))),
                                _mm_srai_epi32(sv, 16)));
  if (ahead) { // the texels of the same pixels a few rows below
    ptrdiff_t o = std::clamp<ptrdiff_t>(off[0] + ahead, 0, last);
    __builtin_prefetch(t.px + o);
    __builtin_prefetch(t.px + std::min(o + t.stride, last));
  }
  __m128i fx = _mm_and_si128(_mm_srli_epi32(sv, 8), b255), fy = _mm_and_si128(_mm_srli_epi32(vv, 8), b255);
  __m256i wx = _mm256_castsi128_si256(_mm_or_si128(_mm_sub_epi32(w256, fx), _mm_slli_epi32(fx, 16)));
  __m256i wy = _mm256_castsi128_si256(_mm_or_si128(_mm_sub_epi32(w256, fy), _mm_slli_epi32(fy, 16)));
  const __m256i first = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2), second = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
  __m256i a = bilinear2(texelRows(t, off, 0), texelRows(t, off, 2), wx, wy, first);
  __m256i b = bilinear2(texelRows(t, off, 1), texelRows(t, off, 3), wx, wy, second);
  __m256i ab = _mm256_packs_epi32(a, b); // [p0 p1 | p2 p3]
  __m128i o = _mm_packus_epi16(_mm256_castsi256_si128(ab), _mm256_extracti128_si256(ab, 1));
  if (MODE == Alpha) o = mulAll4(o, k);
  put4(d, o);
}

// The pixels [i, i1) of a general span from (s, v) on, none of them
// clamped, 4 at a time as the 128-bit loop of spanGeneral paints them.
// Returns the first pixel not done and moves s, v there.
template <int MODE>
NB_AVX2_FN int64_t generalAvx2(px32* d, int64_t i, int64_t i1, int64_t& s, int64_t& v, int64_t Sx, int64_t Tx,
                               const Src& t, uint32_t alpha, const Interval* ink, int inkV0, ptrdiff_t ahead) {
  // Rows of a turned picture cross many texel rows, too short a stretch
  // of each for the hardware to see coming: the texels that the pixels a
  // few rows below read are asked for ahead (`ahead`: their offset).
  const ptrdiff_t last = t.stride * ((t.tHi >> 8) + 1) - 1;
  constexpr int kRun = 16;
  const __m128i k = _mm_set1_epi16(short(alpha));
  for (; i + kRun <= i1; i += kRun, s += kRun * Sx, v += kRun * Tx) {
    if (ink && clearRun(ink, inkV0, s, v, Sx, Tx, kRun)) continue;
    for (int q = 0; q < kRun; q += 4)
      generalFour<MODE>(d + i + q, s + q * Sx, v + q * Tx, int32_t(Sx), int32_t(Tx), t, k, ahead, last);
  }
  for (; i + 4 <= i1; i += 4, s += 4 * Sx, v += 4 * Tx)
    generalFour<MODE>(d + i, s, v, int32_t(Sx), int32_t(Tx), t, k, ahead, last);
  return i;
}
#endif

// ink: for each texel row from inkV0 on, the texels that are not clear
// (null: not known); runs of pixels that read only clear texels are
// skipped, as putting them would change nothing.
template <int MODE>
void spanGeneral(px32* d, int n, int64_t S, int64_t Sx, int64_t T, int64_t Tx, const Src& t, const Paint& p,
                 bool simd, bool avx2, const Interval* ink, int inkV0, ptrdiff_t ahead) {
  int64_t a0, a1, b0, b1;
  linearRange(S, Sx, t.sLo << 8, t.sHi << 8, n, a0, a1);
  linearRange(T, Tx, t.tLo << 8, t.tHi << 8, n, b0, b1);
  int64_t i0 = std::max(a0, b0), i1 = std::min(a1, b1);
  if (i1 <= i0) return spanClamped<MODE>(d, n, S, Sx, T, Tx, t, p);
  spanClamped<MODE>(d, int(i0), S, Sx, T, Tx, t, p);
  int64_t s = S + i0 * Sx, v = T + i0 * Tx, i = i0;
  const ptrdiff_t st = t.stride;
#ifdef NB_AVX2
  // 32-bit lanes hold every coordinate and offset of the unclamped pixels
  // of textures below 32768 texels a side and 2^31 texels in all.
  if (MODE != Tint && avx2 && t.sHi < (int64_t(1) << 23) && t.tHi < (int64_t(1) << 23) &&
      std::abs(Sx) < (int64_t(1) << 28) && std::abs(Tx) < (int64_t(1) << 28) &&
      t.stride * ((t.tHi >> 8) + 2) < (int64_t(1) << 31))
    i = generalAvx2<MODE>(d, i, i1, s, v, Sx, Tx, t, p.a, ink, inkV0, ahead);
#else
  (void)avx2;
#endif
#ifdef NB_SSE2
  if (MODE != Tint && simd) {
    const __m128i k = _mm_set1_epi16(short(p.a));
    auto one = [&](int64_t sa, int64_t va) {
      return bilinear1(t.px + ptrdiff_t(va >> 16) * st + ptrdiff_t(sa >> 16), st,
                       pairWeights(uint32_t(sa >> 8) & 255), pairWeights(uint32_t(va >> 8) & 255));
    };
    auto two = [&](int64_t sa, int64_t va, int64_t sb, int64_t vb) {
      return _mm_packs_epi32(one(sa, va), one(sb, vb));
    };
    const ptrdiff_t last = st * ((t.tHi >> 8) + 1) - 1;
    auto four = [&](int64_t j, int64_t sj, int64_t vj) {
      if (ahead) { // as generalAvx2 does
        ptrdiff_t o = std::clamp<ptrdiff_t>(ptrdiff_t(vj >> 16) * st + ptrdiff_t(sj >> 16) + ahead, 0, last);
        __builtin_prefetch(t.px + o);
        __builtin_prefetch(t.px + std::min(o + st, last));
      }
      __m128i lo = two(sj, vj, sj + Sx, vj + Tx), hi = two(sj + 2 * Sx, vj + 2 * Tx, sj + 3 * Sx, vj + 3 * Tx);
      __m128i o = _mm_packus_epi16(lo, hi);
      if (MODE == Alpha) o = mulAll4(o, k);
      put4(d + j, o);
    };
    // Sixteen pixels at a time, first asking whether the texels they read
    // (those of the box around their first and last samples) are all clear.
    constexpr int kRun = 16;
    for (; i + kRun <= i1; i += kRun, s += kRun * Sx, v += kRun * Tx) {
      if (ink && clearRun(ink, inkV0, s, v, Sx, Tx, kRun)) continue;
      for (int q = 0; q < kRun; q += 4) four(i + q, s + q * Sx, v + q * Tx);
    }
    for (; i + 4 <= i1; i += 4, s += 4 * Sx, v += 4 * Tx) four(i, s, v);
  }
#else
  (void)simd;
  (void)ahead;
  (void)ink;
  (void)inkV0;
#endif
  for (; i < i1; ++i, s += Sx, v += Tx) {
    const px32* r = t.px + ptrdiff_t(v >> 16) * st + ptrdiff_t(s >> 16);
    uint32_t fx = uint32_t(s >> 8) & 255, fy = uint32_t(v >> 8) & 255;
    put(d + i, paint<MODE>(lerpPx(lerpPx(r[0], r[st], fy), lerpPx(r[1], r[st + 1], fy), fx), p));
  }
  spanClamped<MODE>(d + i1, int(n - i1), s, Sx, v, Tx, t, p);
}

// Axis-aligned quads map pixel column c to the same texel coordinate
// S0 + c * Sx on every row: its texel x(c) and weight f(c) are worked out
// once per quad, for the columns its rows reach.
struct Columns {
  int32_t* x;  // x(c), indexed by pixel column
  uint64_t* w; // f(c) in each of four 16-bit lanes
};

// Room the renderer lends the paint functions: a row of the widest texture
// and the column tables for the widest target.
struct Work {
  px32* row;
  Columns cols;
  bool avx2; // the host has 256-bit integer vectors
};

#ifdef NB_AVX2
// ((a * g + b * f) >> 8) in 16-bit lanes.
NB_AVX2_FN NB_INLINE __m256i lerp16w(__m256i a, __m256i b, __m256i g, __m256i f) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, g), _mm256_mullo_epi16(b, f)), 8);
}

// Four texels in 16-bit channels.
NB_AVX2_FN NB_INLINE __m256i widen(const px32* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
NB_AVX2_FN NB_INLINE void store16(uint16_t* o, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v); }

// Texels [0, m) of row r0 (and r1, weight fy, when fy > 0) filtered down
// into h in 16-bit channels, 4 texels a step, the last one overlapping;
// m >= 4. `ahead`: a texel row to ask for meanwhile, or null.

NB_AVX2_FN void downAvx2(uint16_t* h, const px32* r0, const px32* r1, ptrdiff_t m, uint32_t fy,
                         const px32* ahead) {
  ptrdiff_t j = 0;
  if (ahead) __builtin_prefetch(ahead + m - 1);
  if (fy) {
    const __m256i fv = _mm256_set1_epi16(short(fy)), gv = _mm256_set1_epi16(short(256 - fy));
    if (ahead)
      for (; j + 16 <= m; j += 16) {
        __builtin_prefetch(ahead + j);
        for (int q = 0; q < 16; q += 4)
          store16(h + 4 * (j + q), lerp16w(widen(r0 + j + q), widen(r1 + j + q), gv, fv));
      }
    for (; j + 4 <= m; j += 4) store16(h + 4 * j, lerp16w(widen(r0 + j), widen(r1 + j), gv, fv));
    if (j < m) store16(h + 4 * (m - 4), lerp16w(widen(r0 + m - 4), widen(r1 + m - 4), gv, fv));
  } else {
    if (ahead)
      for (; j + 16 <= m; j += 16) {
        __builtin_prefetch(ahead + j);
        for (int q = 0; q < 16; q += 4) store16(h + 4 * (j + q), widen(r0 + j + q));
      }
    for (; j + 4 <= m; j += 4) store16(h + 4 * j, widen(r0 + j));
    if (j < m) store16(h + 4 * (m - 4), widen(r0 + m - 4));
  }
}

// Pixels i .. i + 3 of an axis-aligned row filtered across from the
// 16-bit texels at col (texel x at col + 4 x), as 16-bit lanes: pixels
// [0 1 | 2 3].
NB_AVX2_FN NB_INLINE __m256i acrossAvx2(const uint16_t* col, const int32_t* X, const uint64_t* Wt, int64_t i) {
#define NB_AT(c) _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + 4 * ptrdiff_t(X[c])))
  __m256i y0 = _mm256_inserti128_si256(_mm256_castsi128_si256(NB_AT(i)), NB_AT(i + 2), 1); // [a0 b0 | a2 b2]
  __m256i y1 = _mm256_inserti128_si256(_mm256_castsi128_si256(NB_AT(i + 1)), NB_AT(i + 3), 1);
#undef NB_AT
  __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Wt + i));
  return lerp16w(_mm256_unpacklo_epi64(y0, y1), _mm256_unpackhi_epi64(y0, y1),
                 _mm256_sub_epi16(_mm256_set1_epi16(256), f), f);
}

template <int MODE>
NB_AVX2_FN NB_INLINE __m128i fourAvx2(const uint16_t* col, const int32_t* X, const uint64_t* Wt, int64_t i,
                                      __m128i k) {
  __m256i v = acrossAvx2(col, X, Wt, i);
  __m128i o = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  if (MODE == Alpha) o = mulAll4(o, k);
  return o;
}

// Eight pixels in order: [0 1 4 5 | 2 3 6 7] packed, then the middle
// quarters swapped.
template <int MODE>
NB_AVX2_FN NB_INLINE __m256i eightAvx2(const uint16_t* col, const int32_t* X, const uint64_t* Wt, int64_t i,
                                       __m256i k) {
  __m256i o = _mm256_permute4x64_epi64(
      _mm256_packus_epi16(acrossAvx2(col, X, Wt, i), acrossAvx2(col, X, Wt, i + 4)), _MM_SHUFFLE(3, 1, 2, 0));
  if (MODE == Alpha) {
    const __m256i z = _mm256_setzero_si256();
    o = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(o, z), k), 8),
                            _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(o, z), k), 8));
  }
  return o;
}

// The pixels [k0, k1) of an axis-aligned row (k1 - k0 >= 4), opaque over
// [q0, q1), as the 128-bit loop of spanSep paints them. Returns the first
// pixel left for the caller to do one by one.
template <int MODE>
NB_AVX2_FN int64_t acrossRowAvx2(px32* d, const uint16_t* col, const int32_t* X, const uint64_t* Wt, int64_t k0,
                                 int64_t k1, int64_t q0, int64_t q1, uint32_t alpha) {
  const __m128i k = _mm_set1_epi16(short(alpha));
  const __m256i kw = _mm256_set1_epi16(short(alpha));
  if (q1 - q0 >= 4) {
    for (int64_t i = k0; i < q0; i += 4) put4(d + i, fourAvx2<MODE>(col, X, Wt, i, k));
    int64_t i = q0;
    for (; i + 8 <= q1; i += 8)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), eightAvx2<MODE>(col, X, Wt, i, kw));
    for (; i + 4 <= q1; i += 4) st(d + i, fourAvx2<MODE>(col, X, Wt, i, k));
    if (i < q1) st(d + q1 - 4, fourAvx2<MODE>(col, X, Wt, q1 - 4, k));
    for (int64_t e = k1 - (k1 - q1 + 3) / 4 * 4; e < k1; e += 4) put4(d + e, fourAvx2<MODE>(col, X, Wt, e, k));
    return k1;
  }
  int64_t i = k0;
  for (; i + 4 <= k1; i += 4) put4(d + i, fourAvx2<MODE>(col, X, Wt, i, k));
  return i;
}
#endif

// Axis-aligned: t is the same along the row, so are the two texel rows
// and their weights. Of the pixels that need no clamping, those outside
// [inkA, inkB) are clear and skipped, those in [opA, opB) opaque and
// stored without blending. With the vector unit the two rows are first
// filtered down into `scratch` (16-bit channels, two texel rows' room) for
// every texel the pixels reach, then each pixel only filters across, with
// x(c) and f(c) from `cols` (offset so that entry 0 is pixel d[0]).
template <int MODE>
void spanSep(px32* d, int n, int64_t S, int64_t Sx, int64_t T, const Src& t, const Paint& p, bool simd,
             px32* scratch, const Columns& cols, bool avx2, int inkA, int inkB, int opA, int opB) {
  (void)avx2; // used with 256-bit vectors only
  int64_t v = T >> 8;
  v = v < t.tLo ? t.tLo : v > t.tHi ? t.tHi : v;
  uint32_t fy = uint32_t(v & 255);
  const px32* r0 = t.px + ptrdiff_t(v >> 8) * t.stride;
  const px32* r1 = fy ? r0 + t.stride : r0;
  int64_t i0, i1;
  linearRange(S, Sx, t.sLo << 8, t.sHi << 8, n, i0, i1);
  auto one = [&](int64_t i, uint32_t fx, ptrdiff_t x, int dx) {
    put(d + i, paint<MODE>(lerpPx(lerpPx(r0[x], r1[x], fy), lerpPx(r0[x + dx], r1[x + dx], fy), fx), p));
  };
  auto clamped = [&](int64_t i) {
    int64_t s = (S + i * Sx) >> 8;
    s = s < t.sLo ? t.sLo : s > t.sHi ? t.sHi : s;
    uint32_t fx = uint32_t(s & 255);
    one(i, fx, ptrdiff_t(s >> 8), fx ? 1 : 0);
  };
  auto inside = [&](int64_t i) { // no clamp, x + 1 is in the rectangle
    one(i, uint32_t(cols.w[i] & 255), cols.x[i], 1);
  };
  int64_t k0 = std::clamp<int64_t>(inkA, i0, i1), k1 = std::clamp<int64_t>(inkB, k0, i1);
  for (int64_t i = 0; i < i0; ++i) clamped(i);
  bool done = false;
#ifdef NB_SSE2
  if (MODE != Tint && simd && k1 - k0 >= 4) {
    int64_t q0 = std::clamp<int64_t>(opA, k0, k1), q1 = std::clamp<int64_t>(opB, q0, k1);
    ptrdiff_t xa = cols.x[k0], xb = cols.x[k1 - 1];
    ptrdiff_t x0 = std::min(xa, xb), x1 = std::max(xa, xb) + 2; // texels [x0, x1) are read
    // The two rows filtered down into 16-bit channels, 4 texels a step,
    // the last step overlapping; a single row only widened.
    uint16_t* h = reinterpret_cast<uint16_t*>(scratch);
    const __m128i fv = _mm_set1_epi16(short(fy)), gv = _mm_set1_epi16(short(256 - fy)), z = _mm_setzero_si128();
    auto down4 = [&](ptrdiff_t j) {
      __m128i a = ld(r0 + x0 + j), lo, hi;
      if (fy) {
        __m128i b = ld(r1 + x0 + j);
        lo = lerp16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), gv, fv);
        hi = lerp16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), gv, fv);
      } else {
        lo = _mm_unpacklo_epi8(a, z);
        hi = _mm_unpackhi_epi8(a, z);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4 * j), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4 * j + 8), hi);
    };
    ptrdiff_t m = x1 - x0, j = 0;
    // The texel rows a few pixel rows below are asked for while these are
    // filtered: rows are far apart and short, too short for the hardware
    // to see the stream in time.
    constexpr int kAhead = 3;
    const bool ask = (v >> 8) + 1 + kAhead <= (t.tHi >> 8);
#ifdef NB_AVX2
    if (avx2 && m >= 4) {
      downAvx2(h, r0 + x0, r1 + x0, m, fy, ask ? r1 + kAhead * t.stride + x0 : nullptr);
      j = m;
    }
#endif
    if (ask) {
      const px32* ahead = r1 + kAhead * t.stride + x0;
      __builtin_prefetch(ahead + m - 1);
      for (; j + 16 <= m; j += 16) {
        __builtin_prefetch(ahead + j);
        down4(j);
        down4(j + 4);
        down4(j + 8);
        down4(j + 12);
      }
    }
    for (; j + 4 <= m; j += 4) down4(j);
    if (j < m && m >= 4) down4(m - 4);
    else if (j < m)
      for (; j < m; ++j) {
        uint32_t c = fy ? lerpPx(r0[x0 + j], r1[x0 + j], fy) : r0[x0 + j];
        for (int q = 0; q < 4; ++q) h[4 * j + q] = uint16_t((c >> (8 * q)) & 255);
      }
    const uint16_t* col = h - 4 * x0; // texel x at col + 4 x
    const __m128i k = _mm_set1_epi16(short(p.a)), full = _mm_set1_epi16(256);
    const int32_t* X = cols.x;
    const uint64_t* Wt = cols.w;
    // Two pixels: each one's texel pair [a b] in one load, the a and the b
    // of both side by side, ((a * (256 - f) + b * f) >> 8) per channel.
    auto two = [&](int64_t i) {
      __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + 4 * X[i]));
      __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + 4 * X[i + 1]));
      __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Wt + i));
      return lerp16(_mm_unpacklo_epi64(l0, l1), _mm_unpackhi_epi64(l0, l1), _mm_sub_epi16(full, f), f);
    };
    auto four = [&](int64_t i) {
      __m128i o = _mm_packus_epi16(two(i), two(i + 2));
      if (MODE == Alpha) o = mulAll4(o, k);
      return o;
    };
#ifdef NB_AVX2
    if (avx2) {
      for (int64_t i = acrossRowAvx2<MODE>(d, col, X, Wt, k0, k1, q0, q1, p.a); i < k1; ++i) inside(i);
    } else
#endif
    if (q1 - q0 >= 4) {
      // Edge blocks may reach into the opaque stretch: putting an opaque
      // pixel twice gives the same bytes.
      for (int64_t i = k0; i < q0; i += 4) put4(d + i, four(i));
      int64_t i = q0;
      for (; i + 4 <= q1; i += 4) st(d + i, four(i));
      if (i < q1) st(d + q1 - 4, four(q1 - 4));
      for (int64_t e = k1 - (k1 - q1 + 3) / 4 * 4; e < k1; e += 4) put4(d + e, four(e));
    } else {
      int64_t i = k0;
      for (; i + 4 <= k1; i += 4) put4(d + i, four(i));
      for (; i < k1; ++i) inside(i);
    }
    done = true;
  }
#else
  (void)simd;
  (void)scratch;
  (void)opA;
  (void)opB;
#endif
  if (!done)
    for (int64_t i = k0; i < k1; ++i) inside(i);
  for (int64_t i = i1; i < n; ++i) clamped(i);
}

// The column tables of an axis-aligned quad for pixels [c0, c1).
void fillColumns(const Columns& cols, int c0, int c1, int64_t S0, int64_t Sx) {
  int64_t s = S0 + c0 * Sx;
  for (int c = c0; c < c1; ++c, s += Sx) {
    cols.x[c] = int32_t(s >> 16);
    cols.w[c] = (uint64_t(s >> 8) & 255) * 0x0001000100010001ull;
  }
}

// ---- translated quads: every pixel filters the same four weights.

// Which texels a pixel reads: one (K_COPY), a pair along x or y, or four;
// "half" kinds have weight 128, where the formula is an exact average.
enum Kind { K_COPY, K_H, K_HHALF, K_V, K_VHALF, K_HV, K_HVHALF };

struct TransRow {
  const px32* r0; // texel row of pixel 0 (texel ox + c for pixel c)
  const px32* r1; // the row below, when filtering two rows
  uint32_t fx, fy;
};

template <int K, int MODE> NB_INLINE uint32_t transPx(const TransRow& t, int c, const Paint& p) {
  uint32_t v;
  if constexpr (K == K_COPY) v = t.r0[c];
  else if constexpr (K == K_H || K == K_HHALF) v = lerpPx(t.r0[c], t.r0[c + 1], t.fx);
  else if constexpr (K == K_V || K == K_VHALF) v = lerpPx(t.r0[c], t.r1[c], t.fy);
  else v = lerpPx(lerpPx(t.r0[c], t.r1[c], t.fy), lerpPx(t.r0[c + 1], t.r1[c + 1], t.fy), t.fx);
  return paint<MODE>(v, p);
}

#ifdef NB_SSE2
struct Weights {
  __m128i f, g, fv, gv, k;
  Weights(const TransRow& t, const Paint& p)
      : f(_mm_set1_epi16(short(t.fx))), g(_mm_set1_epi16(short(256 - t.fx))), fv(_mm_set1_epi16(short(t.fy))),
        gv(_mm_set1_epi16(short(256 - t.fy))), k(_mm_set1_epi16(short(p.a))) {}
};

// Pixels c .. c + 3, exactly as transPx gives them.
template <int K, int MODE> NB_INLINE __m128i transPx4(const TransRow& t, int c, const Weights& w) {
  const __m128i z = _mm_setzero_si128();
  const px32 *r0 = t.r0 + c, *r1 = t.r1 + c;
  __m128i o;
  if constexpr (K == K_COPY) o = ld(r0);
  else if constexpr (K == K_H) o = lerp8(ld(r0), ld(r0 + 1), w.g, w.f);
  else if constexpr (K == K_HHALF) o = half8(ld(r0), ld(r0 + 1));
  else if constexpr (K == K_V) o = lerp8(ld(r0), ld(r1), w.gv, w.fv);
  else if constexpr (K == K_VHALF) o = half8(ld(r0), ld(r1));
  else if constexpr (K == K_HVHALF) o = half8(half8(ld(r0), ld(r1)), half8(ld(r0 + 1), ld(r1 + 1)));
  else {
    __m128i a = ld(r0), b = ld(r0 + 1), cc = ld(r1), e = ld(r1 + 1);
    __m128i lo = lerp16(lerp16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(cc, z), w.gv, w.fv),
                        lerp16(_mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(e, z), w.gv, w.fv), w.g, w.f);
    __m128i hi = lerp16(lerp16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(cc, z), w.gv, w.fv),
                        lerp16(_mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(e, z), w.gv, w.fv), w.g, w.f);
    o = _mm_packus_epi16(lo, hi);
  }
  if constexpr (MODE == Alpha) o = mulAll4(o, w.k);
  return o;
}
#endif

// Blends pixels [c0, c1) of the row, checking each block for the
// all-clear and all-opaque shortcuts.
template <int K, int MODE>
void transChecked(px32* row, const TransRow& t, int c0, int c1, const Paint& p, bool simd) {
  int c = c0;
#ifdef NB_SSE2
  if (MODE != Tint && simd) {
    Weights w(t, p);
    for (; c + 8 <= c1; c += 8) put8(row + c, transPx4<K, MODE>(t, c, w), transPx4<K, MODE>(t, c + 4, w));
    for (; c + 4 <= c1; c += 4) put4(row + c, transPx4<K, MODE>(t, c, w));
    if (c < c1 && c1 - c0 >= 4 && tail4(row + c1 - 4, transPx4<K, MODE>(t, c1 - 4, w))) c = c1;
  }
#else
  (void)simd;
#endif
  for (; c < c1; ++c) put(row + c, transPx<K, MODE>(t, c, p));
}

// One row of a translated quad within its unclamped pixels [f0, f1):
// nothing outside the ink, a plain store over the opaque stretch [o0, o1),
// checked blending for the edges. Edge blocks may reach into the opaque
// stretch: putting an opaque pixel twice gives the same bytes.
template <int K, int MODE>
void transRow(px32* row, const TransRow& t, int i0, int i1, int o0, int o1, const Paint& p, bool simd) {
#ifdef NB_SSE2
  if (MODE != Tint && simd && o1 - o0 >= 4) {
    Weights w(t, p);
    for (int c = i0; c < o0; c += 4) put4(row + c, transPx4<K, MODE>(t, c, w));
    int c = o0;
    if constexpr (K == K_COPY && MODE == Plain) {
      std::memcpy(row + o0, t.r0 + o0, size_t(o1 - o0) * 4);
    } else {
      for (; c + 8 <= o1; c += 8) {
        __m128i a = transPx4<K, MODE>(t, c, w), b = transPx4<K, MODE>(t, c + 4, w);
        st(row + c, a);
        st(row + c + 4, b);
      }
      for (; c + 4 <= o1; c += 4) st(row + c, transPx4<K, MODE>(t, c, w));
      if (c < o1) st(row + o1 - 4, transPx4<K, MODE>(t, o1 - 4, w));
    }
    for (int e = i1 - (i1 - o1 + 3) / 4 * 4; e < i1; e += 4) put4(row + e, transPx4<K, MODE>(t, e, w));
    return;
  }
#endif
  transChecked<K, MODE>(row, t, i0, o0, p, simd);
  for (int c = o0; c < o1; ++c) put(row + c, transPx<K, MODE>(t, c, p));
  transChecked<K, MODE>(row, t, o1, i1, p, simd);
}

NB_INLINE void fill32(px32* d, int n, uint32_t v, bool simd) {
  int i = 0;
#ifdef NB_SSE2
  if (simd) {
    __m128i x = _mm_set1_epi32(int(v));
    for (; i + 4 <= n; i += 4) st(d + i, x);
  }
#else
  (void)simd;
#endif
  for (; i < n; ++i) d[i] = v;
}

float unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 0.f; }

bool fix16(double v, int64_t& out) {
  if (!(std::fabs(v) < 1e12)) return false;
  out = int64_t(std::floor(v * 65536.0 + 0.5));
  return true;
}

uint32_t packColor(const Color& c) {
  float a = unit(c.a);
  uint32_t A = uint32_t(a * 255 + 0.5f);
  uint32_t R = uint32_t(unit(c.r) * a * 255 + 0.5f), G = uint32_t(unit(c.g) * a * 255 + 0.5f);
  uint32_t B = uint32_t(unit(c.b) * a * 255 + 0.5f);
  return R | (G << 8) | (B << 16) | (A << 24);
}

// Integer n with n - 1 < v <= n, for |v| well inside int range.
int ceilInt(double v) {
  int i = int(v);
  return i < v ? i + 1 : i;
}

// Opaque texels count where they lie in a run of alpha 255 at least
// kMinRun texels long (measured over the whole texel row).
constexpr int kMinRun = 8;
// What the renderer knows of a texture's pixels at `version`: per texel
// rectangle drawn from it (a sheet frame, or the whole texture), for each
// of its rows the texels that are not clear and the longest opaque
// stretch, both within the rectangle.
struct Opacity {
  uint64_t id = 0;
  uint32_t version = 0;
  int w = 0, h = 0;
  bool known = false;
  uint64_t seen = 0; // frame of the last use
  struct Frame {
    int u0, u1, v0, v1;
    std::vector<Interval> ink, opaque;
    int widest = 0; // longest opaque stretch of any row
  };
  std::deque<Frame> frames; // stable addresses: quads point at their frame
};

// The longest stretch of [lo, hi) in texel row r (w texels) that lies in
// an opaque run, the first of the longest; only texels of [from, to) may
// be opaque (the row's ink within [lo, hi)).
Interval opaqueStretch(const px32* r, int w, int lo, int hi, int from, int to) {
  Interval best{0, 0};
  int x = from;
  while (x < to) {
    while (x < to && (r[x] >> 24) != 255) ++x;
    if (x >= to) break;
    int s = x;
    while (x < to && (r[x] >> 24) == 255) ++x;
    int e = x;
    // The run goes on past the rectangle's edges.
    int a = s, b = e;
    if (s == lo)
      while (a > 0 && (r[a - 1] >> 24) == 255) --a;
    if (e == hi)
      while (b < w && (r[b] >> 24) == 255) ++b;
    if (b - a >= kMinRun && e - s > best.b - best.a) best = {s, e};
  }
  return best;
}

const Opacity::Frame& frameOf(const Texture& t, Opacity& o, int u0, int u1, int v0, int v1) {
  for (const Opacity::Frame& f : o.frames)
    if (f.u0 == u0 && f.u1 == u1 && f.v0 == v0 && f.v1 == v1) return f;
  Opacity::Frame f{u0, u1, v0, v1, {}, {}};
  f.ink.reserve(size_t(v1 - v0));
  f.opaque.reserve(size_t(v1 - v0));
  const px32* px = reinterpret_cast<const px32*>(t.pixels.data());
  for (int y = v0; y < v1; ++y) {
    const px32* r = px + ptrdiff_t(y) * t.width;
    int a = u0, b = u1;
    while (a < b && r[a] == 0) ++a;
    while (b > a && r[b - 1] == 0) --b;
    f.ink.push_back({a, b});
    f.opaque.push_back(opaqueStretch(r, t.width, u0, u1, a, b));
    f.widest = std::max(f.widest, f.opaque.back().b - f.opaque.back().a);
  }
  o.frames.push_back(std::move(f));
  return o.frames.back();
}

// Opaque pixels already promised on one row by quads in front: a few
// disjoint, sorted intervals, in 16 bits (targets wider than that hide
// nothing: see kMaxOccWidth).
constexpr int kOcc = 6;
constexpr int kMinHide = 128; // pixels
constexpr int kMaxOccWidth = 32767;
struct Occ {
  struct Span {
    int16_t a, b;
  };
  Span iv[kOcc];
  int16_t n = 0;

  void add(Interval x) {
    if (x.b <= x.a) return;
    int i = 0;
    while (i < n && iv[i].b < x.a) ++i;
    int j = i; // iv[i, j) touch x: merge them into it
    while (j < n && iv[j].a <= x.b) {
      x.a = std::min(x.a, int(iv[j].a));
      x.b = std::max(x.b, int(iv[j].b));
      ++j;
    }
    if (j > i) {
      iv[i] = {int16_t(x.a), int16_t(x.b)};
      for (int k = j; k < n; ++k) iv[i + 1 + k - j] = iv[k];
      n = int16_t(n - (j - i - 1));
      return;
    }
    if (n == kOcc) { // full: forget the shortest, which may be x
      int k = 0;
      for (int m = 1; m < n; ++m)
        if (iv[m].b - iv[m].a < iv[k].b - iv[k].a) k = m;
      if (iv[k].b - iv[k].a >= x.b - x.a) return;
      for (int m = k; m + 1 < n; ++m) iv[m] = iv[m + 1];
      --n;
      if (k < i) --i;
    }
    for (int k = n; k > i; --k) iv[k] = iv[k - 1];
    iv[i] = {int16_t(x.a), int16_t(x.b)};
    ++n;
  }
};

struct RowInfo {
  uint32_t first, count; // pieces of the row in Impl::pieces
};

// Translated quads, per row: the pixels that are not clear, and a stretch
// of them that is opaque.
struct Coverage {
  Interval ink{0, 0}, opaque{0, 0};
};

enum Path { Trans, Sep, General, Emboss, Reference };

// A quad made ready to draw: paint, texture, fixed-point mapping, rows.
struct Prep;
using PaintFn = void (*)(const Prep&, px32* fb, int W, const RowInfo* rows, const Interval* pieces, bool simd,
                         const Work& work);

struct Prep {
  Paint p;
  Src src;
  int path;
  PaintFn paint;
  int64_t S0, Sx, Sy, T0, Tx, Ty; // 16.16 texel coordinates of pixel (0, 0) and steps
  double X[4], Y[4];
  bool rect;    // axis-aligned rectangle: the span [rc0, rc1) on every row
  int rc0, rc1;
  int r0, r1;   // rows [r0, r1)
  int iu0, iu1, iv0, iv1; // the clamp rectangle [iu0, iu1) x [iv0, iv1) of texels
  // Trans: pixel (c, y) filters texels from (ox + c, oy + y) with weights
  // fx, fy; pixels [cLo, cHi) x rows [yLo, yHi) need no clamping.
  int ox, oy, cLo, cHi, yLo, yHi;
  uint32_t fx, fy;
  const Opacity::Frame* cover; // Trans: where its texels are clear and opaque
  bool hides;                  // Trans at full opacity with wide opaque stretches
  size_t rowInfo;        // first entry of its rows in Impl::rows
  // The coverage of the row last asked for (the pieces of a row and the
  // pass that finds what it hides all ask for the same).
  mutable int covRow = -1;
  mutable Coverage cov;
  mutable Interval memoInk{0, 0}, memoOp{0, 0}; // and the texels it came from
  mutable Coverage memoCov;
};

// The same for an axis-aligned scaled quad: its texel rows are those of
// the (clamped) row coordinate; pixel c reads texels x(c) and x(c) + 1,
// x(c) = (S0 + c Sx) >> 16, a linear map solved for the intervals. Only
// pixels that need no clamping count (the others are always painted).
Coverage sepPixels(const Prep& P, Interval ink, Interval op);

Coverage sepCoverageOf(const Prep& P, int y) {
  Coverage ri;
  const Opacity::Frame& f = *P.cover;
  int64_t v = (P.T0 + int64_t(y) * P.Ty) >> 8;
  v = std::clamp(v, P.src.tLo, P.src.tHi);
  size_t k = size_t((v >> 8) - f.v0);
  Interval ink = f.ink[k], op = f.opaque[k];
  if (v & 255) {
    const Interval &i2 = f.ink[k + 1], &o2 = f.opaque[k + 1];
    if (i2.b > i2.a) ink = ink.b > ink.a ? Interval{std::min(ink.a, i2.a), std::max(ink.b, i2.b)} : i2;
    op = {std::max(op.a, o2.a), std::min(op.b, o2.b)};
  }
  if (ink.b <= ink.a) return ri;
  // Rows of the same ink and opaque stretch (all of an opaque picture's)
  // cover the same pixels.
  if (ink.a == P.memoInk.a && ink.b == P.memoInk.b && op.a == P.memoOp.a && op.b == P.memoOp.b) return P.memoCov;
  P.memoInk = ink;
  P.memoOp = op;
  P.memoCov = ri = sepPixels(P, ink, op);
  return ri;
}

// The pixels of an axis-aligned quad that read the texels of ink and
// those that read only the opaque texels of op.
Coverage sepPixels(const Prep& P, Interval ink, Interval op) {
  Coverage ri;
  const int wide = 1 << 30; // pixel indices are far below this
  int64_t c0, c1;
  linearRange(P.S0, P.Sx, int64_t(ink.a - 1) << 16, int64_t(ink.b) << 16, wide, c0, c1);
  ri.ink = {int(c0), int(c1)};
  if (P.p.a != 256 || op.b - op.a < 2) return ri;
  linearRange(P.S0, P.Sx, int64_t(op.a) << 16, int64_t(op.b - 1) << 16, wide, c0, c1);
  ri.opaque = {int(c0), int(c1)};
  return ri;
}


// For a translated quad on row y: the pixels whose filtered texel is not
// clear, and a stretch where it is opaque (opaque only when painted at
// full opacity). Only pixels that need no clamping count.
Coverage transCoverage(const Prep& P, int y) {
  Coverage ri;
  if (y < P.yLo || y >= P.yHi) return ri;
  const Opacity::Frame& f = *P.cover;
  size_t k = size_t(P.oy + y - f.v0);
  Interval ink = f.ink[k], op = f.opaque[k];
  if (P.fy) { // two rows: clear where both are, opaque where both are
    const Interval &i2 = f.ink[k + 1], &o2 = f.opaque[k + 1];
    if (i2.b > i2.a) ink = ink.b > ink.a ? Interval{std::min(ink.a, i2.a), std::max(ink.b, i2.b)} : i2;
    op = {std::max(op.a, o2.a), std::min(op.b, o2.b)};
  }
  if (ink.b <= ink.a) return ri; // ink stays empty: nothing to paint
  int fx = P.fx ? 1 : 0;         // pixel c reads texels ox + c and ox + c + fx
  ri.ink = {std::max(ink.a - P.ox - fx, P.cLo), std::min(ink.b - P.ox, P.cHi)};
  if (P.p.a != 256) return ri;
  ri.opaque = {std::max(op.a - P.ox, P.cLo), std::min(op.b - fx - P.ox, P.cHi)};
  if (ri.opaque.b < ri.opaque.a) ri.opaque.b = ri.opaque.a;
  return ri;
}

Coverage rowCoverage(const Prep& P, int y) {
  if (P.covRow != y) {
    P.cov = P.path == Sep ? sepCoverageOf(P, y) : transCoverage(P, y);
    P.covRow = y;
  }
  return P.cov;
}

template <int MODE, int PATH, int K>
NB_INLINE void paintRow(const Prep& P, int y, px32* row, ptrdiff_t W, const RowInfo& ri, const Interval* pc,
                        bool simd, const Work& work) {
  const Src& t = P.src;
  Coverage cov;
  for (uint32_t k = 0; k < ri.count; ++k) {
    int a = pc[k].a, b = pc[k].b;
    int64_t S = P.S0 + a * P.Sx + y * P.Sy, T = P.T0 + a * P.Tx + y * P.Ty;
    if constexpr (PATH == Trans) {
      // Straight rows where no sample needs clamping, the reference
      // sampler at the (rare) ends.
      if (y < P.yLo || y >= P.yHi) {
        spanClamped<MODE>(row + a, b - a, S, 65536, T, 0, t, P.p);
        continue;
      }
      int f0 = std::clamp(P.cLo, a, b), f1 = std::clamp(P.cHi, f0, b);
      if (f0 > a) spanClamped<MODE>(row + a, f0 - a, S, 65536, T, 0, t, P.p);
      if (k == 0) cov = rowCoverage(P, y);
      int i0 = std::clamp(cov.ink.a, f0, f1), i1 = std::clamp(cov.ink.b, i0, f1);
      int o0 = std::clamp(cov.opaque.a, i0, i1), o1 = std::clamp(cov.opaque.b, o0, i1);
      if (i1 > i0) {
        TransRow tr;
        tr.r0 = t.px + ptrdiff_t(P.oy + y) * t.stride + P.ox;
        tr.r1 = P.fy ? tr.r0 + t.stride : tr.r0;
        tr.fx = P.fx;
        tr.fy = P.fy;
        transRow<K, MODE>(row, tr, i0, i1, o0, o1, P.p, simd);
        // Short rows wait mostly for the first cache lines of their edges:
        // ask for those a few rows ahead.
        constexpr int kAhead = 4;
        if (y + kAhead < P.r1) {
          const px32* ta = tr.r1 + kAhead * t.stride;
          px32* da = row + kAhead * W;
          __builtin_prefetch(ta + i0);
          __builtin_prefetch(ta + i1 - 1);
          __builtin_prefetch(da + i0, 1);
          __builtin_prefetch(da + i1 - 1, 1);
        }
      }
      if (b > f1) spanClamped<MODE>(row + f1, b - f1, S + int64_t(f1 - a) * 65536, 65536, T, 0, t, P.p);
    } else if constexpr (PATH == Sep) {
      if (k == 0) cov = rowCoverage(P, y);
      spanSep<MODE>(row + a, b - a, S, P.Sx, T, t, P.p, simd, work.row, Columns{work.cols.x + a, work.cols.w + a},
                    work.avx2, cov.ink.a - a, cov.ink.b - a, cov.opaque.a - a, cov.opaque.b - a);
    } else if constexpr (PATH == General) {
      constexpr int kAhead = 3;
      ptrdiff_t ahead = ptrdiff_t((kAhead * P.Ty) >> 16) * t.stride + ptrdiff_t((kAhead * P.Sy) >> 16);
      spanGeneral<MODE>(row + a, b - a, S, P.Sx, T, P.Tx, t, P.p, simd, work.avx2,
                        P.cover ? P.cover->ink.data() : nullptr, P.cover ? P.cover->v0 : 0, ahead);
    } else if constexpr (PATH == Reference) {
      spanClamped<MODE>(row + a, b - a, S, P.Sx, T, P.Tx, t, P.p);
    } else {
      spanEmboss<MODE>(row + a, b - a, S, P.Sx, T, P.Tx, t, P.p);
    }
  }
}

// Paints the visible pieces of every row of the quad.
template <int MODE, int PATH, int K>
void paintQuad(const Prep& P, px32* fb, int W, const RowInfo* rows, const Interval* pieces, bool simd,
               const Work& work) {
  // Piece by piece across the rows: the left parts of every row, then the
  // right parts, so each stream of memory moves at a steady stride.
  uint32_t most = 0;
  for (int y = P.r0; y < P.r1; ++y) most = std::max(most, rows[y - P.r0].count);
  if constexpr (PATH == Sep) {
    int c0 = W, c1 = 0;
    for (int y = P.r0; y < P.r1; ++y) {
      const RowInfo& ri = rows[y - P.r0];
      for (uint32_t k = 0; k < ri.count; ++k) {
        c0 = std::min(c0, pieces[ri.first + k].a);
        c1 = std::max(c1, pieces[ri.first + k].b);
      }
    }
    fillColumns(work.cols, c0, c1, P.S0, P.Sx);
  }
  for (uint32_t k = 0; k < most; ++k)
    for (int y = P.r0; y < P.r1; ++y) {
      const RowInfo& ri = rows[y - P.r0];
      if (k < ri.count) {
        RowInfo one{ri.first + k, 1};
        paintRow<MODE, PATH, K>(P, y, fb + ptrdiff_t(y) * W, W, one, pieces + one.first, simd, work);
      }
    }
}

template <int MODE> PaintFn paintFor(const Prep& P) {
  switch (P.path) {
  case Trans: {
    uint32_t fx = P.fx, fy = P.fy;
    if (fx == 0 && fy == 0) return &paintQuad<MODE, Trans, K_COPY>;
    if (fy == 0) return fx == 128 ? &paintQuad<MODE, Trans, K_HHALF> : &paintQuad<MODE, Trans, K_H>;
    if (fx == 0) return fy == 128 ? &paintQuad<MODE, Trans, K_VHALF> : &paintQuad<MODE, Trans, K_V>;
    if (fx == 128 && fy == 128) return &paintQuad<MODE, Trans, K_HVHALF>;
    return &paintQuad<MODE, Trans, K_HV>;
  }
  case Sep: return &paintQuad<MODE, Sep, 0>;
  case General: return &paintQuad<MODE, General, 0>;
  case Reference: return &paintQuad<MODE, Reference, 0>;
  default: return &paintQuad<MODE, Emboss, 0>;
  }
}

bool prepare(const Quad& q, int W, int H, bool fast, Prep& P) {
  const Texture* tex = q.tex;
  if (!tex || tex->width <= 0 || tex->height <= 0 ||
      tex->pixels.size() < size_t(tex->width) * size_t(tex->height) * 4)
    return false;

  Paint& p = P.p;
  p = Paint{};
  float a = unit(q.tint.a);
  p.a = uint32_t(a * 256 + 0.5f);
  if (p.a == 0) return false;
  p.r = uint32_t(unit(q.tint.r) * a * 256 + 0.5f);
  p.g = uint32_t(unit(q.tint.g) * a * 256 + 0.5f);
  p.b = uint32_t(unit(q.tint.b) * a * 256 + 0.5f);
  p.mode = (p.r == p.a && p.g == p.a && p.b == p.a) ? (p.a == 256 ? Plain : Alpha) : Tint;
  if (q.emboss > 0) {
    p.emboss = int32_t(std::min(q.emboss, 64.f) * 512 + 0.5f);
    p.off = std::max(1, int(tex->scale + 0.5f)) * 256;
  }

  double* X = P.X;
  double* Y = P.Y;
  for (int i = 0; i < 4; ++i) {
    X[i] = q.x[i];
    Y[i] = q.y[i];
    if (!std::isfinite(X[i]) || !std::isfinite(Y[i]) || !std::isfinite(q.u[i]) || !std::isfinite(q.v[i]))
      return false;
  }
  // Inverse of the affine map given by corners 0, 1 and 3.
  double ex = X[1] - X[0], ey = Y[1] - Y[0], fx = X[3] - X[0], fy = Y[3] - Y[0];
  double det = ex * fy - ey * fx;
  if (!(std::fabs(det) > 1e-9)) return false;
  double dadx = fy / det, dady = -fx / det, dbdx = -ey / det, dbdy = ex / det;
  double du1 = double(q.u[1]) - q.u[0], du3 = double(q.u[3]) - q.u[0];
  double dv1 = double(q.v[1]) - q.v[0], dv3 = double(q.v[3]) - q.v[0];
  double dudx = du1 * dadx + du3 * dbdx, dudy = du1 * dady + du3 * dbdy;
  double dvdx = dv1 * dadx + dv3 * dbdx, dvdy = dv1 * dady + dv3 * dbdy;
  // Texel-centre coordinates of pixel (0, 0)'s centre.
  double s0 = q.u[0] + dudx * (0.5 - X[0]) + dudy * (0.5 - Y[0]) - 0.5;
  double t0 = q.v[0] + dvdx * (0.5 - X[0]) + dvdy * (0.5 - Y[0]) - 0.5;
  if (!fix16(s0, P.S0) || !fix16(dudx, P.Sx) || !fix16(dudy, P.Sy) || !fix16(t0, P.T0) ||
      !fix16(dvdx, P.Tx) || !fix16(dvdy, P.Ty))
    return false;

  Src& src = P.src;
  src.px = reinterpret_cast<const px32*>(tex->pixels.data());
  src.stride = tex->width;
  float umin = std::min({q.u[0], q.u[1], q.u[2], q.u[3]}), umax = std::max({q.u[0], q.u[1], q.u[2], q.u[3]});
  float vmin = std::min({q.v[0], q.v[1], q.v[2], q.v[3]}), vmax = std::max({q.v[0], q.v[1], q.v[2], q.v[3]});
  auto lo = [](float v, int n) { return int(std::clamp(std::floor(v + 1e-3f), 0.f, float(n - 1))); };
  auto hi = [](float v, int l, int n) { return int(std::clamp(std::ceil(v - 1e-3f), float(l + 1), float(n))); };
  P.iu0 = lo(umin, tex->width);
  P.iu1 = hi(umax, P.iu0, tex->width);
  P.iv0 = lo(vmin, tex->height);
  P.iv1 = hi(vmax, P.iv0, tex->height);
  src.sLo = int64_t(P.iu0) * 256;
  src.sHi = int64_t(P.iu1 - 1) * 256;
  src.tLo = int64_t(P.iv0) * 256;
  src.tHi = int64_t(P.iv1 - 1) * 256;

  P.path = p.emboss ? Emboss
           : (P.Sx == 65536 && P.Sy == 0 && P.Tx == 0 && P.Ty == 65536) ? Trans
           : (P.Sy == 0 && P.Tx == 0)                                  ? Sep
                                                                       : General;
  if (!fast && P.path != Emboss) P.path = Reference;
  P.cover = nullptr;
  P.hides = false;
  if (P.path == Trans) {
    int64_t s8 = P.S0 >> 8, t8 = P.T0 >> 8; // 24.8 at pixel (0, 0)
    P.ox = int(s8 >> 8);
    P.oy = int(t8 >> 8);
    P.fx = uint32_t(s8 & 255);
    P.fy = uint32_t(t8 & 255);
    // Pixels c with sLo <= s8 + 256 c <= sHi; rows likewise.
    auto first = [](int64_t lo, int64_t v0) { return floorDiv(lo - v0 + 255, 256); };
    auto end = [](int64_t hi, int64_t v0) { return floorDiv(hi - v0, 256) + 1; };
    P.cLo = int(std::clamp<int64_t>(first(src.sLo, s8), -1, W + 1));
    P.cHi = int(std::clamp<int64_t>(end(src.sHi, s8), -1, W + 1));
    P.yLo = int(std::clamp<int64_t>(first(src.tLo, t8), -1, H + 1));
    P.yHi = int(std::clamp<int64_t>(end(src.tHi, t8), -1, H + 1));
  }
  P.paint = p.mode == Plain ? paintFor<Plain>(P) : p.mode == Alpha ? paintFor<Alpha>(P) : paintFor<Tint>(P);

  P.rect = (X[0] == X[3] && X[1] == X[2] && Y[0] == Y[1] && Y[2] == Y[3]) ||
           (X[0] == X[1] && X[2] == X[3] && Y[0] == Y[3] && Y[1] == Y[2]);
  if (P.rect) {
    double xl = std::min({X[0], X[1], X[2], X[3]}), xr = std::max({X[0], X[1], X[2], X[3]});
    P.rc0 = std::max(0, ceilInt(std::clamp(xl, -1.0, W + 1.0) - 0.5));
    P.rc1 = std::min(W, ceilInt(std::clamp(xr, -1.0, W + 1.0) - 0.5));
    if (P.rc0 >= P.rc1) return false;
  }
  double ymin = std::min({Y[0], Y[1], Y[2], Y[3]}), ymax = std::max({Y[0], Y[1], Y[2], Y[3]});
  P.r0 = std::max(0, ceilInt(std::clamp(ymin, -1.0, H + 1.0) - 0.5));
  P.r1 = std::min(H, ceilInt(std::clamp(ymax, -1.0, H + 1.0) - 0.5));
  return P.r0 < P.r1 && W > 0;
}

// Pixels [c0, c1) whose centres lie inside the quad on row y.
bool rowSpan(const Prep& P, int y, int W, int& c0, int& c1) {
  if (P.rect) {
    c0 = P.rc0;
    c1 = P.rc1;
    return true;
  }
  // Each edge is evaluated from its upper end, so two quads sharing an
  // edge get the same crossing whatever their winding.
  const double* X = P.X;
  const double* Y = P.Y;
  double yc = y + 0.5, xl = 1e300, xr = -1e300;
  for (int e = 0; e < 4; ++e) {
    double xa = X[e], ya = Y[e], xb = X[(e + 1) & 3], yb = Y[(e + 1) & 3];
    if (ya == yb) continue;
    if (ya > yb) {
      std::swap(xa, xb);
      std::swap(ya, yb);
    }
    if (yc < ya || yc >= yb) continue;
    double x = xa + (yc - ya) * (xb - xa) / (yb - ya);
    xl = std::min(xl, x);
    xr = std::max(xr, x);
  }
  if (!(xl < xr)) return false;
  c0 = std::max(0, ceilInt(std::clamp(xl, -1.0, W + 1.0) - 0.5));
  c1 = std::min(W, ceilInt(std::clamp(xr, -1.0, W + 1.0) - 0.5));
  return c0 < c1;
}

} // namespace

struct SoftRenderer::Impl {
  SoftOptions opt;
  uint64_t frame = 0;
  std::unordered_map<const Texture*, Opacity> opacity;
  std::vector<Prep> preps;
  std::vector<RowInfo> rows;
  std::vector<Interval> pieces;
  std::vector<Occ> occ;
  std::vector<uint32_t> scratch;
#ifdef NB_AVX2
  bool avx2 = __builtin_cpu_supports("avx2");
#else
  bool avx2 = false;
#endif
  std::vector<int32_t> colX;
  std::vector<uint64_t> colW;

  Opacity& opacityOf(const Texture& t) {
    Opacity& o = opacity[&t];
    if (!o.known || o.id != t.id || o.version != t.version || o.w != t.width || o.h != t.height) {
      o.id = t.id;
      o.version = t.version;
      o.w = t.width;
      o.h = t.height;
      o.known = true;
      o.frames.clear();
    }
    o.seen = frame;
    return o;
  }

  void draw(const DrawList& list, Image& target) {
    ++frame;
    if (list.width > 0 && list.height > 0 &&
        (target.width != list.width || target.height != list.height ||
         target.px.size() != size_t(list.width) * size_t(list.height) * 4))
      target.resize(list.width, list.height);
    int W = target.width, H = target.height;
    if (W <= 0 || H <= 0) return;
    px32* fb = reinterpret_cast<px32*>(target.px.data());
    bool simd = opt.simd;

    preps.clear();
    size_t nrows = 0, widest = 0;
    for (const Quad& q : list.quads) {
      Prep P;
      if (!prepare(q, W, H, opt.fastPaths, P)) continue;
      if (P.path == Trans || P.path == Sep || P.path == General) {
        P.cover = &frameOf(*q.tex, opacityOf(*q.tex), P.iu0, P.iu1, P.iv0, P.iv1);
        P.hides = P.path != General && opt.occlusion && W <= kMaxOccWidth && P.p.a == 256 && P.cover->widest >= kMinHide;
      }
      nrows += size_t(P.r1 - P.r0);
      widest = std::max(widest, size_t(q.tex->width));
      preps.push_back(P);
    }

    // A texture row in 16-bit channels.
    if (scratch.size() < 2 * (widest + 8)) scratch.resize(2 * (widest + 8));
    // The column tables are read in pairs, one past the last pixel.
    if (colX.size() < size_t(W) + 2) {
      colX.resize(size_t(W) + 2);
      colW.resize(size_t(W) + 2);
    }
    Work work{scratch.data(), {colX.data(), colW.data()}, simd && opt.wide && avx2};

    // Front to back: what each quad leaves visible of its rows, and what
    // it hides from the quads (and the clear) behind it.
    occ.resize(size_t(H));
    for (Occ& o : occ) o.n = 0;
    if (rows.size() < nrows) rows.resize(nrows);
    // Most rows keep one piece; the table grows when a row is split.
    if (pieces.size() < nrows + kOcc + 1) pieces.resize(nrows + kOcc + 1);
    size_t nr = 0;
    uint32_t np = 0;
    for (size_t k = preps.size(); k-- > 0;) {
      Prep& P = preps[k];
      P.rowInfo = nr;
      for (int y = P.r0; y < P.r1; ++y) {
        RowInfo& ri = rows[nr++];
        ri.first = np;
        int c0, c1;
        if (rowSpan(P, y, W, c0, c1)) {
          Occ& o = occ[size_t(y)];
          if (pieces.size() < np + size_t(o.n) + 1) {
            // A row yields at most one piece more than what hides it.
            pieces.reserve(pieces.size() + pieces.size() / 2 + kOcc + 1);
            pieces.resize(pieces.capacity());
          }
          int c = c0;
          for (int i = 0; i < o.n && c < c1; ++i) {
            if (o.iv[i].b <= c) continue;
            if (o.iv[i].a >= c1) break;
            if (o.iv[i].a > c) pieces[np++] = {c, o.iv[i].a};
            c = std::max(c, int(o.iv[i].b));
          }
          if (c < c1) pieces[np++] = {c, c1};
          if (P.hides) {
            // Splitting the rows behind costs more than painting a short
            // stretch twice.
            Interval op = rowCoverage(P, y).opaque;
            if (op.b - op.a >= kMinHide) o.add({std::max(op.a, c0), std::min(op.b, c1)});
          }
        }
        ri.count = np - ri.first;
      }
    }

    // The clear colour where nothing opaque will land.
    uint32_t clear = packColor(list.clear);
    for (int y = 0; y < H; ++y) {
      px32* r = fb + ptrdiff_t(y) * W;
      const Occ& o = occ[size_t(y)];
      int c = 0;
      for (int i = 0; i < o.n; ++i) {
        fill32(r + c, o.iv[i].a - c, clear, simd);
        c = o.iv[i].b;
      }
      fill32(r + c, W - c, clear, simd);
    }

    // Back to front.
    for (const Prep& P : preps) P.paint(P, fb, W, rows.data() + P.rowInfo, pieces.data(), simd, work);

    // Forget textures not drawn for a while (they may be gone), and at once
    // those without an id: another one could take the same address.
    for (auto i = opacity.begin(); i != opacity.end();) {
      if (i->second.id == 0 || (frame % 64 == 0 && frame - i->second.seen > 120)) i = opacity.erase(i);
      else ++i;
    }
  }
};

SoftRenderer::SoftRenderer(const SoftOptions& opt) : impl_(std::make_unique<Impl>()) { impl_->opt = opt; }
SoftRenderer::~SoftRenderer() = default;
void SoftRenderer::draw(const DrawList& list, Image& target) {
  // Pictures still waiting to be decoded are decoded now, before anything
  // looks at their pixels.
  const Texture* last = nullptr;
  for (const Quad& q : list.quads)
    if (q.tex && q.tex != last) {
      if (q.tex->pending) ensurePixels(q.tex);
      last = q.tex;
    }
  impl_->draw(list, target);
}
size_t SoftRenderer::knownTextures() const { return impl_->opacity.size(); }

void drawSoftware(const DrawList& list, Image& target, const SoftOptions& opt) {
  SoftRenderer r(opt);
  r.draw(list, target);
}

} // namespace nb
