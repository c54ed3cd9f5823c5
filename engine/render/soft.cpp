#include "engine/render/soft.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#define NB_SSE2 1
#endif

namespace nb {

namespace {

// Pixels are read and written as 32-bit words over the byte buffers:
// R | G << 8 | B << 16 | A << 24 on the little-endian hosts we build for.
typedef uint32_t __attribute__((may_alias)) px32;

constexpr uint32_t M = 0x00ff00ff; // two 8-bit channels in 16-bit lanes

// ((a * (256 - f) + b * f) >> 8) per channel, f in 0..255.
inline uint32_t lerpPx(uint32_t a, uint32_t b, uint32_t f) {
  uint32_t g = 256 - f;
  uint32_t rb = (((a & M) * g + (b & M) * f) >> 8) & M;
  uint32_t ag = ((((a >> 8) & M) * g + ((b >> 8) & M) * f) >> 8) & M;
  return rb | (ag << 8);
}

// x * y / 255 rounded, per 16-bit lane, given t = x * y + 128.
inline uint32_t div255Lanes(uint32_t t) { return ((t + ((t >> 8) & M)) >> 8) & M; }

// Adds two lane pairs and saturates each lane at 255.
inline uint32_t satLanes(uint32_t v) {
  uint32_t ov = v & 0x01000100;
  return (v | (ov - (ov >> 8))) & M;
}

// Premultiplied "over": s + d * (255 - s.a) / 255, each channel saturated.
inline uint32_t over(uint32_t s, uint32_t d) {
  uint32_t ia = 255 - (s >> 24);
  uint32_t rb = div255Lanes((d & M) * ia + 0x00800080);
  uint32_t ag = div255Lanes(((d >> 8) & M) * ia + 0x00800080);
  rb = satLanes(rb + (s & M));
  ag = satLanes(ag + ((s >> 8) & M));
  return rb | (ag << 8);
}

// (c * k) >> 8 per channel, k in 0..256.
inline uint32_t mulAll(uint32_t s, uint32_t k) {
  uint32_t rb = (((s & M) * k) >> 8) & M;
  uint32_t ag = ((((s >> 8) & M) * k) >> 8) & M;
  return rb | (ag << 8);
}

inline uint32_t div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// put() is over() with shortcuts that give the same bytes.
inline void put(px32* d, uint32_t s) {
  if (s == 0) return;
  if ((s >> 24) == 255) *d = s;
  else *d = over(s, *d);
}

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
// (24.8 fixed point), after clamping. Every fast path gives the same.
inline uint32_t sample(const Src& t, int64_t s, int64_t v) {
  s = s < t.sLo ? t.sLo : s > t.sHi ? t.sHi : s;
  v = v < t.tLo ? t.tLo : v > t.tHi ? t.tHi : v;
  uint32_t fx = uint32_t(s & 255), fy = uint32_t(v & 255);
  const px32* r0 = t.px + ptrdiff_t(v >> 8) * t.stride + ptrdiff_t(s >> 8);
  const px32* r1 = fy ? r0 + t.stride : r0;
  int dx = fx ? 1 : 0;
  return lerpPx(lerpPx(r0[0], r0[dx], fx), lerpPx(r1[0], r1[dx], fx), fy);
}

// Relief height of a texel: the mean of its luma and its alpha.
inline int32_t relief(uint32_t p) {
  uint32_t lum = ((p & 255) * 77 + ((p >> 8) & 255) * 150 + ((p >> 16) & 255) * 29) >> 8;
  return int32_t((lum + (p >> 24)) >> 1);
}

// Grey relief lit from the top-left: mid grey where the texture is flat,
// lighter or darker by the height difference across the pixel, with the
// texel's own alpha.
inline uint32_t embossPx(const Src& t, int64_t s, int64_t v, const Paint& p) {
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

template <int MODE>
void spanGeneral(px32* d, int n, int64_t S, int64_t Sx, int64_t T, int64_t Tx, const Src& t,
                 const Paint& p) {
  for (int i = 0; i < n; ++i, S += Sx, T += Tx) put(d + i, paint<MODE>(sample(t, S >> 8, T >> 8), p));
}

template <int MODE>
void spanEmboss(px32* d, int n, int64_t S, int64_t Sx, int64_t T, int64_t Tx, const Src& t,
                const Paint& p) {
  for (int i = 0; i < n; ++i, S += Sx, T += Tx) put(d + i, paint<MODE>(embossPx(t, S >> 8, T >> 8, p), p));
}

// Axis-aligned: t is the same along the row.
template <int MODE>
void spanSep(px32* d, int n, int64_t S, int64_t Sx, int64_t T, const Src& t, const Paint& p) {
  int64_t v = T >> 8;
  v = v < t.tLo ? t.tLo : v > t.tHi ? t.tHi : v;
  uint32_t fy = uint32_t(v & 255);
  const px32* r0 = t.px + ptrdiff_t(v >> 8) * t.stride;
  const px32* r1 = fy ? r0 + t.stride : r0;
  for (int i = 0; i < n; ++i, S += Sx) {
    int64_t s = S >> 8;
    s = s < t.sLo ? t.sLo : s > t.sHi ? t.sHi : s;
    ptrdiff_t x = ptrdiff_t(s >> 8);
    uint32_t fx = uint32_t(s & 255);
    int dx = fx ? 1 : 0;
    put(d + i, paint<MODE>(lerpPx(lerpPx(r0[x], r0[x + dx], fx), lerpPx(r1[x], r1[x + dx], fx), fy), p));
  }
}

#ifdef NB_SSE2
inline __m128i ld(const px32* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void st(px32* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline __m128i div255x(__m128i t) { return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8); }

inline __m128i over4(__m128i s, __m128i d) {
  const __m128i z = _mm_setzero_si128(), h = _mm_set1_epi16(128);
  __m128i ia = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
  ia = _mm_or_si128(ia, _mm_slli_epi32(ia, 16));
  __m128i lo = div255x(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, z), _mm_unpacklo_epi32(ia, ia)), h));
  __m128i hi = div255x(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, z), _mm_unpackhi_epi32(ia, ia)), h));
  return _mm_adds_epu8(_mm_packus_epi16(lo, hi), s);
}

inline __m128i mulAll4(__m128i s, __m128i k16) {
  const __m128i z = _mm_setzero_si128();
  __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, z), k16), 8);
  __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, z), k16), 8);
  return _mm_packus_epi16(lo, hi);
}

// Four pixels of put(): skip when all are clear, store when all opaque.
inline void put4(px32* d, __m128i s) {
  const __m128i z = _mm_setzero_si128(), am = _mm_set1_epi32(int(0xff000000u));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, z)) == 0xffff) return;
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, am), am)) == 0xffff) st(d, s);
  else st(d, over4(s, ld(d)));
}

// ((a * g + b * f) >> 8) in 16-bit lanes.
inline __m128i lerp16(__m128i a, __m128i b, __m128i g, __m128i f) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, g), _mm_mullo_epi16(b, f)), 8);
}
#endif

// Whole-texel translation: texel row r straight onto the row.
template <int MODE> void rowCopy(px32* d, const px32* r, int n, const Paint& p, bool simd) {
  int i = 0;
#ifdef NB_SSE2
  if (simd && MODE != Tint) {
    __m128i k = _mm_set1_epi16(short(p.a));
    for (; i + 4 <= n; i += 4) {
      __m128i s = ld(r + i);
      if (MODE == Alpha) s = mulAll4(s, k);
      put4(d + i, s);
    }
  }
#else
  (void)simd;
#endif
  for (; i < n; ++i) put(d + i, paint<MODE>(r[i], p));
}

// Sub-texel translation: the same four weights for every pixel. r0, r1
// are the two texel rows; dx is 1, or 0 when fx is 0.
template <int MODE>
void rowFrac(px32* d, const px32* r0, const px32* r1, int dx, uint32_t fx, uint32_t fy, int n,
             const Paint& p, bool simd) {
  int i = 0;
#ifdef NB_SSE2
  if (simd && MODE != Tint) {
    const __m128i z = _mm_setzero_si128();
    __m128i f = _mm_set1_epi16(short(fx)), g = _mm_set1_epi16(short(256 - fx));
    __m128i fv = _mm_set1_epi16(short(fy)), gv = _mm_set1_epi16(short(256 - fy));
    __m128i k = _mm_set1_epi16(short(p.a));
    for (; i + 4 <= n; i += 4) {
      __m128i a = ld(r0 + i), b = ld(r0 + i + dx), c = ld(r1 + i), e = ld(r1 + i + dx);
      __m128i lo = lerp16(lerp16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), g, f),
                          lerp16(_mm_unpacklo_epi8(c, z), _mm_unpacklo_epi8(e, z), g, f), gv, fv);
      __m128i hi = lerp16(lerp16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), g, f),
                          lerp16(_mm_unpackhi_epi8(c, z), _mm_unpackhi_epi8(e, z), g, f), gv, fv);
      if (MODE == Alpha) {
        lo = _mm_srli_epi16(_mm_mullo_epi16(lo, k), 8);
        hi = _mm_srli_epi16(_mm_mullo_epi16(hi, k), 8);
      }
      put4(d + i, _mm_packus_epi16(lo, hi));
    }
  }
#else
  (void)simd;
#endif
  for (; i < n; ++i)
    put(d + i, paint<MODE>(lerpPx(lerpPx(r0[i], r0[i + dx], fx), lerpPx(r1[i], r1[i + dx], fx), fy), p));
}

// Unit-scale translation (s steps by exactly one texel per pixel, t is
// constant): the pixels whose samples need no clamping take the fast
// rows; the few at the ends (if any) go through the reference sampler.
template <int MODE>
void spanTrans(px32* d, int n, int64_t S, int64_t T, const Src& t, const Paint& p, bool simd) {
  int64_t s = S >> 8, v = T >> 8;
  if (v < t.tLo || v > t.tHi) return spanGeneral<MODE>(d, n, S, 65536, T, 0, t, p);
  int64_t i0 = s >= t.sLo ? 0 : (t.sLo - s + 255) / 256;
  int64_t i1 = s > t.sHi ? 0 : (t.sHi - s) / 256 + 1;
  i0 = std::min<int64_t>(i0, n);
  i1 = std::clamp<int64_t>(i1, i0, n);
  if (i0 > 0) spanGeneral<MODE>(d, int(i0), S, 65536, T, 0, t, p);
  if (i1 > i0) {
    int64_t s0 = s + i0 * 256;
    uint32_t fx = uint32_t(s0 & 255), fy = uint32_t(v & 255);
    const px32* r0 = t.px + ptrdiff_t(v >> 8) * t.stride + ptrdiff_t(s0 >> 8);
    if (fx == 0 && fy == 0) rowCopy<MODE>(d + i0, r0, int(i1 - i0), p, simd);
    else rowFrac<MODE>(d + i0, r0, fy ? r0 + t.stride : r0, fx ? 1 : 0, fx, fy, int(i1 - i0), p, simd);
  }
  if (i1 < n) spanGeneral<MODE>(d + i1, int(n - i1), S + i1 * 65536, 65536, T, 0, t, p);
}

struct Target {
  px32* px;
  int w, h;
  uint32_t clear;
  std::vector<uint8_t> ready; // rows already cleared
  // Rows are cleared just before their first use, while they are about to
  // be in the cache anyway.
  px32* row(int y) {
    px32* r = px + ptrdiff_t(y) * w;
    if (!ready[size_t(y)]) {
      std::fill(r, r + w, clear);
      ready[size_t(y)] = 1;
    }
    return r;
  }
};

float unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 0.f; }

bool fix16(double v, int64_t& out) {
  if (!(std::fabs(v) < 1e12)) return false;
  out = int64_t(std::floor(v * 65536.0 + 0.5));
  return true;
}

template <int MODE> struct Spans {
  static void run(int path, px32* d, int n, int64_t S, int64_t Sx, int64_t T, int64_t Tx,
                  const Src& t, const Paint& p, bool simd) {
    switch (path) {
    case 0: spanTrans<MODE>(d, n, S, T, t, p, simd); break;
    case 1: spanSep<MODE>(d, n, S, Sx, T, t, p); break;
    case 2: spanGeneral<MODE>(d, n, S, Sx, T, Tx, t, p); break;
    default: spanEmboss<MODE>(d, n, S, Sx, T, Tx, t, p); break;
    }
  }
};

void drawQuad(const Quad& q, Target& tg, bool simd) {
  const Texture* tex = q.tex;
  if (!tex || tex->width <= 0 || tex->height <= 0 ||
      tex->pixels.size() < size_t(tex->width) * size_t(tex->height) * 4)
    return;

  Paint p;
  float a = unit(q.tint.a);
  p.a = uint32_t(a * 256 + 0.5f);
  if (p.a == 0) return;
  p.r = uint32_t(unit(q.tint.r) * a * 256 + 0.5f);
  p.g = uint32_t(unit(q.tint.g) * a * 256 + 0.5f);
  p.b = uint32_t(unit(q.tint.b) * a * 256 + 0.5f);
  p.mode = (p.r == p.a && p.g == p.a && p.b == p.a) ? (p.a == 256 ? Plain : Alpha) : Tint;
  if (q.emboss > 0) {
    p.emboss = int32_t(std::min(q.emboss, 64.f) * 512 + 0.5f);
    p.off = std::max(1, int(tex->scale + 0.5f)) * 256;
  }

  double X[4], Y[4];
  for (int i = 0; i < 4; ++i) {
    X[i] = q.x[i];
    Y[i] = q.y[i];
    if (!std::isfinite(X[i]) || !std::isfinite(Y[i]) || !std::isfinite(q.u[i]) || !std::isfinite(q.v[i])) return;
  }
  // Inverse of the affine map given by corners 0, 1 and 3.
  double ex = X[1] - X[0], ey = Y[1] - Y[0], fx = X[3] - X[0], fy = Y[3] - Y[0];
  double det = ex * fy - ey * fx;
  if (!(std::fabs(det) > 1e-9)) return;
  double dadx = fy / det, dady = -fx / det, dbdx = -ey / det, dbdy = ex / det;
  double du1 = double(q.u[1]) - q.u[0], du3 = double(q.u[3]) - q.u[0];
  double dv1 = double(q.v[1]) - q.v[0], dv3 = double(q.v[3]) - q.v[0];
  double dudx = du1 * dadx + du3 * dbdx, dudy = du1 * dady + du3 * dbdy;
  double dvdx = dv1 * dadx + dv3 * dbdx, dvdy = dv1 * dady + dv3 * dbdy;
  // Texel-centre coordinates of pixel (0, 0)'s centre.
  double s0 = q.u[0] + dudx * (0.5 - X[0]) + dudy * (0.5 - Y[0]) - 0.5;
  double t0 = q.v[0] + dvdx * (0.5 - X[0]) + dvdy * (0.5 - Y[0]) - 0.5;
  int64_t S0, Sx, Sy, T0, Tx, Ty;
  if (!fix16(s0, S0) || !fix16(dudx, Sx) || !fix16(dudy, Sy) || !fix16(t0, T0) || !fix16(dvdx, Tx) ||
      !fix16(dvdy, Ty))
    return;

  Src src;
  src.px = reinterpret_cast<const px32*>(tex->pixels.data());
  src.stride = tex->width;
  {
    float umin = std::min({q.u[0], q.u[1], q.u[2], q.u[3]}), umax = std::max({q.u[0], q.u[1], q.u[2], q.u[3]});
    float vmin = std::min({q.v[0], q.v[1], q.v[2], q.v[3]}), vmax = std::max({q.v[0], q.v[1], q.v[2], q.v[3]});
    auto lo = [](float v, int n) { return int(std::clamp(std::floor(v + 1e-3f), 0.f, float(n - 1))); };
    auto hi = [](float v, int l, int n) { return int(std::clamp(std::ceil(v - 1e-3f), float(l + 1), float(n))); };
    int iu0 = lo(umin, tex->width), iu1 = hi(umax, iu0, tex->width);
    int iv0 = lo(vmin, tex->height), iv1 = hi(vmax, iv0, tex->height);
    src.sLo = int64_t(iu0) * 256;
    src.sHi = int64_t(iu1 - 1) * 256;
    src.tLo = int64_t(iv0) * 256;
    src.tHi = int64_t(iv1 - 1) * 256;
  }

  int path = p.emboss ? 3 : (Sx == 65536 && Sy == 0 && Tx == 0 && Ty == 65536) ? 0 : (Sy == 0 && Tx == 0) ? 1 : 2;
  auto run = p.mode == Plain ? &Spans<Plain>::run : p.mode == Alpha ? &Spans<Alpha>::run : &Spans<Tint>::run;

  double ymin = std::min({Y[0], Y[1], Y[2], Y[3]}), ymax = std::max({Y[0], Y[1], Y[2], Y[3]});
  int r0 = int(std::ceil(std::clamp(ymin, -1.0, tg.h + 1.0) - 0.5));
  int r1 = int(std::ceil(std::clamp(ymax, -1.0, tg.h + 1.0) - 0.5));
  r0 = std::max(r0, 0);
  r1 = std::min(r1, tg.h);
  for (int y = r0; y < r1; ++y) {
    // Span of pixel centres inside the quad on this row. Each edge is
    // evaluated from its upper end, so two quads sharing an edge get the
    // same crossing whatever their winding.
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
    if (!(xl < xr)) continue;
    int c0 = std::max(0, int(std::ceil(std::clamp(xl, -1.0, tg.w + 1.0) - 0.5)));
    int c1 = std::min(tg.w, int(std::ceil(std::clamp(xr, -1.0, tg.w + 1.0) - 0.5)));
    if (c0 >= c1) continue;
    run(path, tg.row(y) + c0, c1 - c0, S0 + c0 * Sx + y * Sy, Sx, T0 + c0 * Tx + y * Ty, Tx, src, p, simd);
  }
}

uint32_t packColor(const Color& c) {
  float a = unit(c.a);
  uint32_t A = uint32_t(a * 255 + 0.5f);
  uint32_t R = uint32_t(unit(c.r) * a * 255 + 0.5f), G = uint32_t(unit(c.g) * a * 255 + 0.5f);
  uint32_t B = uint32_t(unit(c.b) * a * 255 + 0.5f);
  return R | (G << 8) | (B << 16) | (A << 24);
}

} // namespace

void drawSoftware(const DrawList& list, Image& target, const SoftOptions& opt) {
  if (list.width > 0 && list.height > 0 &&
      (target.width != list.width || target.height != list.height ||
       target.px.size() != size_t(list.width) * size_t(list.height) * 4))
    target.resize(list.width, list.height);
  if (target.width <= 0 || target.height <= 0) return;
  Target tg;
  tg.px = reinterpret_cast<px32*>(target.px.data());
  tg.w = target.width;
  tg.h = target.height;
  tg.clear = packColor(list.clear);
  tg.ready.assign(size_t(tg.h), 0);
  for (const Quad& q : list.quads) drawQuad(q, tg, opt.simd);
  for (int y = 0; y < tg.h; ++y) tg.row(y);
}

} // namespace nb
