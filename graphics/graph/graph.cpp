#include "graphics/graph/graph.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "common/processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define ZORNA_GRAPH_SSE2 1
#else
#define ZORNA_GRAPH_SSE2 0
#endif

#if defined(__MMX__) && defined(__SSE__)
#include <xmmintrin.h>
#define ZORNA_GRAPH_MMX 1
#else
#define ZORNA_GRAPH_MMX 0
#endif

namespace graph {

namespace {

CGraph* gGraph = nullptr;

constexpr int32_t kMultiplySize = 256 * 256;
constexpr int32_t kAddClampSize = 511;

int32_t ClampByte(int32_t v) {
  return std::clamp(v, 0, 255);
}

int32_t ClampIndex(int64_t v, int32_t size) {
  if (v < 0) return 0;
  return v >= size ? size - 1 : static_cast<int32_t>(v);
}

uint32_t LoadPixel(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void StorePixel(uint8_t* p, uint32_t v) {
  std::memcpy(p, &v, 4);
}

uint32_t MakePixel(int32_t r, int32_t g, int32_t b, int32_t alpha) {
  return static_cast<uint32_t>(b & 255) | static_cast<uint32_t>(g & 255) << 8 |
         static_cast<uint32_t>(r & 255) << 16 | static_cast<uint32_t>(alpha & 255) << 24;
}

bool Usable(ISurface* dst, ISurface* src, int32_t w, int32_t h) {
  return dst != nullptr && src != nullptr && w > 0 && h > 0;
}

// Calls op(d, s) for each pixel pair of two same-sized rectangles.
template <class Op>
void EachPixel(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
               int32_t w, int32_t h, Op op) {
  if (!Usable(dst, src, w, h)) return;
  for (int32_t i = 0; i < h; ++i) {
    uint8_t* d = dst->GetPixelAddress(dx, dy + i);
    const uint8_t* s = src->GetPixelAddress(sx, sy + i);
    for (int32_t j = 0; j < w; ++j, d += 4, s += 4) op(d, s);
  }
}

template <class Op>
void EachPixel(ISurface* dst, int32_t x, int32_t y, int32_t w, int32_t h, Op op) {
  if (dst == nullptr || w <= 0 || h <= 0) return;
  for (int32_t i = 0; i < h; ++i) {
    uint8_t* d = dst->GetPixelAddress(x, y + i);
    for (int32_t j = 0; j < w; ++j, d += 4) op(d);
  }
}

// The mirrored copies read the source rows or columns backwards.
template <class Op>
void EachPixelMirrored(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                       int32_t w, int32_t h, bool mirrorX, Op op) {
  if (!Usable(dst, src, w, h)) return;
  for (int32_t i = 0; i < h; ++i) {
    uint8_t* d = dst->GetPixelAddress(dx, dy + i);
    if (mirrorX) {
      const uint8_t* s = src->GetPixelAddress(sx + w - 1, sy + i);
      for (int32_t j = 0; j < w; ++j, d += 4, s -= 4) op(d, s);
    } else {
      const uint8_t* s = src->GetPixelAddress(sx, sy + h - 1 - i);
      for (int32_t j = 0; j < w; ++j, d += 4, s += 4) op(d, s);
    }
  }
}

// 2^shift * round(v) + trunc((v - round(v)) * 2^shift), rounding ties to even.
// Out-of-range values are limited first (no source is that large).
int64_t ToFixed(float v, int32_t shift) {
  if (std::isnan(v)) return 0;
  v = std::clamp(v, -1048576.0f, 1048576.0f);
  const float whole = std::nearbyint(v);
  const float one = static_cast<float>(1 << shift);
  return static_cast<int64_t>(whole) * (int64_t{1} << shift) +
         static_cast<int64_t>((v - whole) * one);
}

int32_t TruncToInt(float v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -1073741824.0f, 1073741824.0f));
}

#if ZORNA_GRAPH_SSE2

// Whole pixels, 16 bytes per store while the destination is aligned.
void CopyRowSSE2(uint8_t* d, const uint8_t* s, int32_t n) {
  while (n > 0) {
    if (n >= 4 && (reinterpret_cast<uintptr_t>(d) & 15) == 0) {
      _mm_store_si128(reinterpret_cast<__m128i*>(d),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
      d += 16;
      s += 16;
      n -= 4;
    } else {
      StorePixel(d, LoadPixel(s));
      d += 4;
      s += 4;
      --n;
    }
  }
}

void FillRowSSE2(uint8_t* d, int32_t n, uint32_t pixel) {
  const __m128i four = _mm_set1_epi32(static_cast<int32_t>(pixel));
  while (n > 0) {
    if (n >= 4 && (reinterpret_cast<uintptr_t>(d) & 15) == 0) {
      _mm_store_si128(reinterpret_cast<__m128i*>(d), four);
      d += 16;
      n -= 4;
    } else {
      StorePixel(d, pixel);
      d += 4;
      --n;
    }
  }
}

// d + (((s - d) * (a >> 1)) >> 7) on 16-bit lanes, two pixels per register; the
// products stay within 255 * 127.
__m128i BlendBySrcAlpha16(__m128i d16, __m128i s16) {
  __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
  a = _mm_srli_epi16(a, 1);
  const __m128i delta = _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(s16, d16), a), 7);
  return _mm_add_epi16(d16, delta);
}

void BlendBySrcAlphaRowSSE2(uint8_t* d, const uint8_t* s, int32_t n) {
  const __m128i zero = _mm_setzero_si128();
  while (n > 0) {
    if (n >= 4 && (reinterpret_cast<uintptr_t>(d) & 15) == 0) {
      const __m128i dv = _mm_load_si128(reinterpret_cast<const __m128i*>(d));
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      const __m128i lo =
          BlendBySrcAlpha16(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero));
      const __m128i hi =
          BlendBySrcAlpha16(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero));
      _mm_store_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
      d += 16;
      s += 16;
      n -= 4;
    } else {
      const __m128i dv = _mm_cvtsi32_si128(static_cast<int32_t>(LoadPixel(d)));
      const __m128i sv = _mm_cvtsi32_si128(static_cast<int32_t>(LoadPixel(s)));
      const __m128i one =
          BlendBySrcAlpha16(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero));
      StorePixel(d, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(one, one))));
      d += 4;
      s += 4;
      --n;
    }
  }
}

// T[i][j] = (2ij + 1) / 510 equals ij / 255 rounded down (2ij + 1 is odd), and
// for ij < 65536 that is (ij * 0x8081) >> 23: the high half, shifted by 7.
__m128i Divide255(__m128i products) {
  return _mm_srli_epi16(_mm_mulhi_epu16(products, _mm_set1_epi16(static_cast<int16_t>(0x8081))), 7);
}

// The alpha lanes of in and keep hold 0 and 255, so the alpha byte comes out as it was.
__m128i BlendRate16(__m128i d16, __m128i s16, __m128i in, __m128i keep) {
  return _mm_add_epi16(Divide255(_mm_mullo_epi16(s16, in)), Divide255(_mm_mullo_epi16(d16, keep)));
}

void BlendRateRowSSE2(uint8_t* d, const uint8_t* s, int32_t n, int32_t rate) {
  const __m128i zero = _mm_setzero_si128();
  const int16_t r = static_cast<int16_t>(rate);
  const int16_t k = static_cast<int16_t>(255 - rate);
  const __m128i in = _mm_set_epi16(0, r, r, r, 0, r, r, r);
  const __m128i keep = _mm_set_epi16(255, k, k, k, 255, k, k, k);
  for (; n >= 4; n -= 4, d += 16, s += 16) {
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i lo =
        BlendRate16(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero), in, keep);
    const __m128i hi =
        BlendRate16(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero), in, keep);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
  }
  for (; n > 0; --n, d += 4, s += 4) {
    const __m128i dv = _mm_cvtsi32_si128(static_cast<int32_t>(LoadPixel(d)));
    const __m128i sv = _mm_cvtsi32_si128(static_cast<int32_t>(LoadPixel(s)));
    const __m128i one =
        BlendRate16(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero), in, keep);
    StorePixel(d, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(one, one))));
  }
}

#endif  // ZORNA_GRAPH_SSE2

#if ZORNA_GRAPH_MMX

// The same arithmetic one pixel at a time in MMX registers (the alpha broadcast
// needs SSE's pshufw).
void BlendBySrcAlphaRowMMX(uint8_t* d, const uint8_t* s, int32_t n) {
  const __m64 zero = _mm_setzero_si64();
  for (; n > 0; --n, d += 4, s += 4) {
    const __m64 d16 = _mm_unpacklo_pi8(_mm_cvtsi32_si64(static_cast<int32_t>(LoadPixel(d))), zero);
    const __m64 s16 = _mm_unpacklo_pi8(_mm_cvtsi32_si64(static_cast<int32_t>(LoadPixel(s))), zero);
    const __m64 a = _mm_srli_pi16(_mm_shuffle_pi16(s16, 0xFF), 1);
    const __m64 delta = _mm_srai_pi16(_mm_mullo_pi16(_mm_sub_pi16(s16, d16), a), 7);
    const __m64 out = _mm_add_pi16(d16, delta);
    StorePixel(d, static_cast<uint32_t>(_mm_cvtsi64_si32(_mm_packs_pu16(out, out))));
  }
  _mm_empty();
}

#endif  // ZORNA_GRAPH_MMX

// One box-blurred line of colour: `in` holds n packed pixels, out(x) goes to
// out + x * stride. The sum slides, so the cost does not grow with the radius.
void BlurLine(const uint8_t* in, int32_t n, uint8_t* out, ptrdiff_t stride, int32_t r,
              const uint8_t* divide) {
  for (int32_t c = 0; c < 3; ++c) {
    int32_t sum = 0;
    for (int32_t k = -r; k <= r; ++k) sum += in[4 * std::clamp(k, 0, n - 1) + c];
    uint8_t* o = out + c;
    for (int32_t x = 0; x < n; ++x, o += stride) {
      *o = divide[sum];
      sum += in[4 * std::min(x + r + 1, n - 1) + c] - in[4 * std::max(x - r, 0) + c];
    }
  }
}

// The radius rule of both blurs; a length of 1 gives 0, a plain copy.
int32_t BlurRadius(int32_t radius, int32_t length) {
  int32_t r = std::max(radius, 1);
  const int32_t half = length / 2;
  if (r >= half) r = half - 1;
  return std::max(r, 0);
}

// divide[k] = k / (2r + 1) for every sum of 2r + 1 bytes; null when out of memory.
std::unique_ptr<uint8_t[]> MakeDivideTable(int32_t r) {
  const int32_t count = 2 * r + 1;
  const int32_t size = 255 * count + 1;
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (table) {
    for (int32_t k = 0; k < size; ++k) table[k] = static_cast<uint8_t>(k / count);
  }
  return table;
}

template <bool kWholePixel>
void StretchNearest(ISurface* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, ISurface* src,
                    float sx, float sy, float sw, float sh) {
  if (!Usable(dst, src, dw, dh)) return;
  const int32_t srcW = src->GetWidth();
  const int32_t srcH = src->GetHeight();
  if (srcW < 1 || srcH < 1) return;
  const int64_t stepX = ToFixed(sw / static_cast<float>(dw), 16);
  const int64_t stepY = ToFixed(sh / static_cast<float>(dh), 16);
  const int64_t startX = ToFixed(sx, 16);
  int64_t y = ToFixed(sy, 16);
  for (int32_t i = 0; i < dh; ++i, y += stepY) {
    const uint8_t* s = src->GetPixelAddress(0, ClampIndex(y >> 16, srcH));
    uint8_t* d = dst->GetPixelAddress(dx, dy + i);
    int64_t x = startX;
    for (int32_t j = 0; j < dw; ++j, x += stepX, d += 4) {
      const uint8_t* p = s + 4 * ClampIndex(x >> 16, srcW);
      std::memcpy(d, p, kWholePixel ? 4 : 3);
    }
  }
}

}  // namespace

CGraph::CGraph() = default;
CGraph::~CGraph() = default;

bool CGraph::Init() {
  if (!multiply_) multiply_.reset(new (std::nothrow) uint8_t[kMultiplySize]);
  if (!addClamp_) addClamp_.reset(new (std::nothrow) uint8_t[kAddClampSize]);
  if (!multiply_ || !addClamp_) {
    multiply_.reset();
    addClamp_.reset();
    return false;
  }
  for (int32_t i = 0; i < 256; ++i) {
    for (int32_t j = 0; j < 256; ++j) {
      multiply_[(i << 8) | j] = static_cast<uint8_t>((2 * i * j + 1) / 510);
    }
  }
  for (int32_t k = 0; k < kAddClampSize; ++k) addClamp_[k] = static_cast<uint8_t>(std::min(k, 255));
  SetUseSIMD(true);
  return true;
}

void CGraph::SetUseSIMD(bool on) {
  if (!on) {
    SetPaths(false, false, false);
    return;
  }
  const bool mmx = common::HasMMX();
  const bool sse = common::HasSSE();
  SetPaths(mmx, mmx && sse, sse && common::HasSSE2());
}

void CGraph::SetPaths(bool mmx, bool mmxAndSse, bool sse2) {
  mmx_ = mmx && ZORNA_GRAPH_MMX;
  mmxAndSse_ = mmxAndSse && ZORNA_GRAPH_MMX;
  sse2_ = sse2 && ZORNA_GRAPH_SSE2;
}

void CGraph::CopyRGB(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                     int32_t w, int32_t h) {
#if ZORNA_GRAPH_SSE2
  // Without alpha in the destination its alpha byte may be overwritten too.
  if (sse2_ && Usable(dst, src, w, h) && !dst->HasAlpha()) {
    for (int32_t i = 0; i < h; ++i) {
      CopyRowSSE2(dst->GetPixelAddress(dx, dy + i), src->GetPixelAddress(sx, sy + i), w);
    }
    return;
  }
#endif
  EachPixel(dst, dx, dy, src, sx, sy, w, h,
            [](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 3); });
}

void CGraph::CopyAlpha(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                       int32_t w, int32_t h) {
  EachPixel(dst, dx, dy, src, sx, sy, w, h, [](uint8_t* d, const uint8_t* s) { d[3] = s[3]; });
}

void CGraph::BlendRGBRate(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                          int32_t sy, int32_t w, int32_t h, int32_t rate) {
  if (!multiply_) return;
  rate = ClampByte(rate);
  const uint8_t* in = &multiply_[rate << 8];
  const uint8_t* keep = &multiply_[(255 - rate) << 8];
  auto blend = [in, keep](uint8_t* d, const uint8_t* s) {
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(in[s[c]] + keep[d[c]]);
  };
#if ZORNA_GRAPH_SSE2
  if (sse2_ && Usable(dst, src, w, h)) {
    const uintptr_t rowBytes = uintptr_t{4} * static_cast<uint32_t>(w);
    for (int32_t i = 0; i < h; ++i) {
      uint8_t* d = dst->GetPixelAddress(dx, dy + i);
      const uint8_t* s = src->GetPixelAddress(sx, sy + i);
      // Where the two rows overlap (other than exactly), the plain loop reads
      // bytes it has already blended; only the plain loop gives those results.
      const uintptr_t du = reinterpret_cast<uintptr_t>(d);
      const uintptr_t su = reinterpret_cast<uintptr_t>(s);
      if (du == su || du >= su + rowBytes || su >= du + rowBytes) {
        BlendRateRowSSE2(d, s, w, rate);
        continue;
      }
      for (int32_t j = 0; j < w; ++j, d += 4, s += 4) blend(d, s);
    }
    return;
  }
#endif
  EachPixel(dst, dx, dy, src, sx, sy, w, h, blend);
}

void CGraph::AddRGB(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                    int32_t w, int32_t h) {
  if (!addClamp_) return;
  const uint8_t* clamp = addClamp_.get();
  EachPixel(dst, dx, dy, src, sx, sy, w, h, [clamp](uint8_t* d, const uint8_t* s) {
    for (int c = 0; c < 3; ++c) d[c] = clamp[d[c] + s[c]];
  });
}

void CGraph::BlendRGBBySrcAlpha(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                                int32_t sy, int32_t w, int32_t h) {
  // The vector forms write a meaningless alpha byte, so they serve only
  // destinations without alpha.
  if ((sse2_ || mmxAndSse_) && Usable(dst, src, w, h) && !dst->HasAlpha()) {
    for (int32_t i = 0; i < h; ++i) {
      uint8_t* d = dst->GetPixelAddress(dx, dy + i);
      const uint8_t* s = src->GetPixelAddress(sx, sy + i);
#if ZORNA_GRAPH_SSE2
      if (sse2_) {
        BlendBySrcAlphaRowSSE2(d, s, w);
        continue;
      }
#endif
#if ZORNA_GRAPH_MMX
      BlendBySrcAlphaRowMMX(d, s, w);
#endif
    }
    return;
  }
  EachPixel(dst, dx, dy, src, sx, sy, w, h, [](uint8_t* d, const uint8_t* s) {
    const int32_t a = s[3];
    // >> on a negative product rounds toward minus infinity, as intended.
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] + (((s[c] - d[c]) * a) >> 8));
  });
}

void CGraph::BlendColorByAMap(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                              int32_t sy, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b) {
  if (!multiply_) return;
  const int32_t colour[3] = {ClampByte(b), ClampByte(g), ClampByte(r)};
  const uint8_t* table = multiply_.get();
  EachPixel(dst, dx, dy, src, sx, sy, w, h, [table, &colour](uint8_t* d, const uint8_t* s) {
    const int32_t a = s[3];
    if (a == 0) return;
    if (a == 255) {
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(colour[c]);
      return;
    }
    const uint8_t* keep = &table[(255 - a) << 8];
    for (int c = 0; c < 3; ++c) {
      d[c] = static_cast<uint8_t>(keep[d[c]] + table[(colour[c] << 8) | a]);
    }
  });
}

void CGraph::MultiplyRGB(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                         int32_t sy, int32_t w, int32_t h) {
  if (!multiply_) return;
  const uint8_t* table = multiply_.get();
  EachPixel(dst, dx, dy, src, sx, sy, w, h, [table](uint8_t* d, const uint8_t* s) {
    for (int c = 0; c < 3; ++c) d[c] = table[(d[c] << 8) | s[c]];
  });
}

void CGraph::FillRGB(ISurface* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r,
                     int32_t g, int32_t b) {
#if ZORNA_GRAPH_SSE2
  if (sse2_ && dst != nullptr && w > 0 && h > 0 && !dst->HasAlpha()) {
    const uint32_t pixel = MakePixel(r, g, b, 255);
    for (int32_t i = 0; i < h; ++i) FillRowSSE2(dst->GetPixelAddress(x, y + i), w, pixel);
    return;
  }
#endif
  const uint8_t colour[3] = {static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                             static_cast<uint8_t>(r)};
  EachPixel(dst, x, y, w, h, [&colour](uint8_t* d) { std::memcpy(d, colour, 3); });
}

void CGraph::FillAlpha(ISurface* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t alpha) {
  const uint8_t value = static_cast<uint8_t>(alpha);
  EachPixel(dst, x, y, w, h, [value](uint8_t* d) { d[3] = value; });
}

void CGraph::BlendColorRate(ISurface* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r,
                            int32_t g, int32_t b, int32_t rate) {
  if (!multiply_) return;
  rate = ClampByte(rate);
  const uint8_t* in = &multiply_[rate << 8];
  const uint8_t* keep = &multiply_[(255 - rate) << 8];
  const uint8_t add[3] = {in[ClampByte(b)], in[ClampByte(g)], in[ClampByte(r)]};
  EachPixel(dst, x, y, w, h, [keep, &add](uint8_t* d) {
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(add[c] + keep[d[c]]);
  });
}

void CGraph::TileBlend(ISurface* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, ISurface* src,
                       int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t ox, int32_t oy,
                       int32_t rate) {
  if (!multiply_ || !Usable(dst, src, w, h) || sw <= 0 || sh <= 0) return;
  rate = ClampByte(rate);
  const uint8_t* in = &multiply_[rate << 8];
  const uint8_t* keep = &multiply_[(255 - rate) << 8];
  int32_t firstColumn = ox % sw;
  if (firstColumn < 0) firstColumn += sw;
  for (int32_t i = 0; i < h; ++i) {
    int32_t row = static_cast<int32_t>((int64_t{oy} + i) % sh);
    if (row < 0) row += sh;
    const uint8_t* tileRow = src->GetPixelAddress(sx, sy + row);
    uint8_t* d = dst->GetPixelAddress(dx, dy + i);
    int32_t column = firstColumn;
    for (int32_t done = 0; done < w;) {
      const int32_t run = std::min(sw - column, w - done);
      const uint8_t* s = tileRow + 4 * column;
      for (int32_t j = 0; j < run; ++j, d += 4, s += 4) {
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(in[s[c]] + keep[d[c]]);
      }
      done += run;
      column = 0;
    }
  }
}

void CGraph::StretchRGB(ISurface* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                        ISurface* src, float sx, float sy, float sw, float sh) {
  StretchNearest<false>(dst, dx, dy, dw, dh, src, sx, sy, sw, sh);
}

void CGraph::CopyReduce(ISurface* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                        ISurface* src, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  if (!Usable(dst, src, dw, dh) || sw <= 0 || sh <= 0) return;
  if (dst->GetBitsPerPixel() != 32 || src->GetBitsPerPixel() != 32) return;
  // A destination pixel spans sw (sh) units, a source pixel dw (dh) units; each
  // overlapping source pixel weighs with the area they share.
  const int64_t total = int64_t{sw} * sh;
  for (int32_t i = 0; i < dh; ++i) {
    const int64_t top = int64_t{i} * sh;
    const int64_t bottom = top + sh;
    const int32_t firstRow = static_cast<int32_t>(top / dh);
    const int32_t lastRow = static_cast<int32_t>((bottom - 1) / dh);
    uint8_t* d = dst->GetPixelAddress(dx, dy + i);
    for (int32_t j = 0; j < dw; ++j, d += 4) {
      const int64_t left = int64_t{j} * sw;
      const int64_t right = left + sw;
      const int32_t firstColumn = static_cast<int32_t>(left / dw);
      const int32_t lastColumn = static_cast<int32_t>((right - 1) / dw);
      int64_t sum[3] = {0, 0, 0};
      for (int32_t k = firstRow; k <= lastRow; ++k) {
        const int64_t overlapY =
            std::min(bottom, int64_t{k + 1} * dh) - std::max(top, int64_t{k} * dh);
        const uint8_t* s = src->GetPixelAddress(sx + firstColumn, sy + k);
        for (int32_t m = firstColumn; m <= lastColumn; ++m, s += 4) {
          const int64_t overlapX =
              std::min(right, int64_t{m + 1} * dw) - std::max(left, int64_t{m} * dw);
          const int64_t weight = overlapX * overlapY;
          for (int c = 0; c < 3; ++c) sum[c] += s[c] * weight;
        }
      }
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(sum[c] / total);
    }
  }
}

void CGraph::CopyRGBMirrorX(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                            int32_t sy, int32_t w, int32_t h) {
  EachPixelMirrored(dst, dx, dy, src, sx, sy, w, h, true,
                    [](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 3); });
}

void CGraph::CopyRGBMirrorY(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                            int32_t sy, int32_t w, int32_t h) {
  EachPixelMirrored(dst, dx, dy, src, sx, sy, w, h, false,
                    [](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 3); });
}

void CGraph::CopyAlphaMirrorX(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                              int32_t sy, int32_t w, int32_t h) {
  EachPixelMirrored(dst, dx, dy, src, sx, sy, w, h, true,
                    [](uint8_t* d, const uint8_t* s) { d[3] = s[3]; });
}

void CGraph::CopyAlphaMirrorY(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                              int32_t sy, int32_t w, int32_t h) {
  EachPixelMirrored(dst, dx, dy, src, sx, sy, w, h, false,
                    [](uint8_t* d, const uint8_t* s) { d[3] = s[3]; });
}

void CGraph::BlurX(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                   int32_t w, int32_t h, int32_t radius) {
  if (!Usable(dst, src, w, h)) return;
  const int32_t r = BlurRadius(radius, w);
  std::unique_ptr<uint8_t[]> divide = MakeDivideTable(r);
  // Each row is read into a copy first, so a blur in place sees unblurred input.
  std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[static_cast<size_t>(w) * 4]);
  if (!divide || !line) return;
  for (int32_t i = 0; i < h; ++i) {
    std::memcpy(line.get(), src->GetPixelAddress(sx, sy + i), static_cast<size_t>(w) * 4);
    BlurLine(line.get(), w, dst->GetPixelAddress(dx, dy + i), 4, r, divide.get());
  }
}

void CGraph::BlurY(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                   int32_t w, int32_t h, int32_t radius) {
  if (!Usable(dst, src, w, h)) return;
  const int32_t r = BlurRadius(radius, h);
  std::unique_ptr<uint8_t[]> divide = MakeDivideTable(r);
  std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[static_cast<size_t>(h) * 4]);
  if (!divide || !line) return;
  const ptrdiff_t srcPitch = src->GetPitch();
  const ptrdiff_t dstPitch = dst->GetPitch();
  for (int32_t j = 0; j < w; ++j) {
    const uint8_t* s = src->GetPixelAddress(sx + j, sy);
    for (int32_t i = 0; i < h; ++i, s += srcPitch) std::memcpy(&line[4 * i], s, 4);
    BlurLine(line.get(), h, dst->GetPixelAddress(dx + j, dy), dstPitch, r, divide.get());
  }
}

void CGraph::CopyRGBA(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                      int32_t w, int32_t h) {
#if ZORNA_GRAPH_SSE2
  if (sse2_ && Usable(dst, src, w, h)) {
    for (int32_t i = 0; i < h; ++i) {
      CopyRowSSE2(dst->GetPixelAddress(dx, dy + i), src->GetPixelAddress(sx, sy + i), w);
    }
    return;
  }
#endif
  EachPixel(dst, dx, dy, src, sx, sy, w, h,
            [](uint8_t* d, const uint8_t* s) { StorePixel(d, LoadPixel(s)); });
}

void CGraph::FillRGBA(ISurface* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r,
                      int32_t g, int32_t b, int32_t alpha) {
  const uint32_t pixel = MakePixel(r, g, b, alpha);
#if ZORNA_GRAPH_SSE2
  if (sse2_ && dst != nullptr && w > 0 && h > 0) {
    for (int32_t i = 0; i < h; ++i) FillRowSSE2(dst->GetPixelAddress(x, y + i), w, pixel);
    return;
  }
#endif
  EachPixel(dst, x, y, w, h, [pixel](uint8_t* d) { StorePixel(d, pixel); });
}

void CGraph::StretchRGBA(ISurface* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                         ISurface* src, float sx, float sy, float sw, float sh) {
  if (!Usable(dst, src, dw, dh)) return;
  const int32_t srcW = src->GetWidth();
  const int32_t srcH = src->GetHeight();
  // Whole-number enlargements of the whole source copy exact blocks; the
  // fixed-point steps would drift by one pixel here and there.
  if (srcW >= 1 && srcH >= 1 && std::trunc(sx) == 0.0f && std::trunc(sy) == 0.0f &&
      sw == static_cast<float>(srcW) && sh == static_cast<float>(srcH) && srcW < dw && srcH < dh &&
      dw % srcW == 0 && dh % srcH == 0) {
    const int32_t blockW = dw / srcW;
    const int32_t blockH = dh / srcH;
    for (int32_t v = 0; v < srcH; ++v) {
      const uint8_t* s = src->GetPixelAddress(0, v);
      for (int32_t i = 0; i < blockH; ++i) {
        uint8_t* d = dst->GetPixelAddress(dx, dy + v * blockH + i);
        for (int32_t u = 0; u < srcW; ++u) {
          const uint32_t pixel = LoadPixel(s + 4 * u);
          for (int32_t j = 0; j < blockW; ++j, d += 4) StorePixel(d, pixel);
        }
      }
    }
    return;
  }
  StretchNearest<true>(dst, dx, dy, dw, dh, src, sx, sy, sw, sh);
}

void CGraph::StretchBilinear(ISurface* dst, float dx, float dy, float dw, float dh, ISurface* src,
                             float sx, float sy, float sw, float sh) {
  const int32_t destX = TruncToInt(dx);
  const int32_t destY = TruncToInt(dy);
  const int32_t destW = TruncToInt(dw);
  const int32_t destH = TruncToInt(dh);
  const int32_t srcW = TruncToInt(sw);
  const int32_t srcH = TruncToInt(sh);
  if (!Usable(dst, src, destW, destH) || srcW < 1 || srcH < 1) return;
  const int32_t surfaceW = src->GetWidth();
  const int32_t surfaceH = src->GetHeight();
  if (surfaceW < 1 || surfaceH < 1) return;
  const int32_t originX = TruncToInt(sx);
  const int32_t originY = TruncToInt(sy);
  const int64_t fx0 = ToFixed(sx - std::trunc(sx), 8);
  const int64_t fy0 = ToFixed(sy - std::trunc(sy), 8);

  // Per destination column: the two source columns (absolute, kept inside the
  // surface) and the fraction between them.
  std::unique_ptr<int32_t[]> columns(new (std::nothrow) int32_t[static_cast<size_t>(destW) * 3]);
  if (!columns) return;
  auto split = [](int64_t v, int32_t size, int32_t origin, int32_t surface, int32_t& first,
                  int32_t& second) {
    const int64_t index = v >> 8;
    int64_t a = index;
    int64_t b = index + 1;
    if (index < 0) {
      a = b = 0;
    } else if (index >= size - 1) {
      a = b = size - 1;
    }
    first = ClampIndex(origin + a, surface);
    second = ClampIndex(origin + b, surface);
  };
  for (int32_t j = 0; j < destW; ++j) {
    const int64_t u = int64_t{j} * srcW * 256 / destW + fx0;
    split(u, srcW, originX, surfaceW, columns[3 * j], columns[3 * j + 1]);
    columns[3 * j + 2] = static_cast<int32_t>(u & 255);
  }

  for (int32_t i = 0; i < destH; ++i) {
    const int64_t v = int64_t{i} * srcH * 256 / destH + fy0;
    int32_t row0 = 0;
    int32_t row1 = 0;
    split(v, srcH, originY, surfaceH, row0, row1);
    const int32_t fy = static_cast<int32_t>(v & 255);
    const uint8_t* top = src->GetPixelAddress(0, row0);
    const uint8_t* bottom = src->GetPixelAddress(0, row1);
    uint8_t* d = dst->GetPixelAddress(destX, destY + i);
    for (int32_t j = 0; j < destW; ++j, d += 4) {
      const uint8_t* p00 = top + 4 * columns[3 * j];
      const uint8_t* p01 = top + 4 * columns[3 * j + 1];
      const uint8_t* p10 = bottom + 4 * columns[3 * j];
      const uint8_t* p11 = bottom + 4 * columns[3 * j + 1];
      const int32_t fx = columns[3 * j + 2];
      for (int c = 0; c < 4; ++c) {
        const int32_t upper = p00[c] + (((p01[c] - p00[c]) * fx) >> 8);
        const int32_t lower = p10[c] + (((p11[c] - p10[c]) * fx) >> 8);
        d[c] = static_cast<uint8_t>(upper + (((lower - upper) * fy) >> 8));
      }
    }
  }
}

bool CreateGraph() {
  DestroyGraph();
  gGraph = new (std::nothrow) CGraph();
  return gGraph != nullptr;
}

void DestroyGraph() {
  delete gGraph;
  gGraph = nullptr;
}

IGraph* GetGraph() {
  return gGraph;
}

}  // namespace graph
