// The free-quad routines' bodies: the plain routines and each path's SSE2 routines
// compile in units of their own (quad_routines.cpp, quad_routines_simd.cpp,
// quad_routines_portable.cpp): all in one unit were among the build's longest
// compiles under the sanitizers.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "sprite/quad/quad_routines.h"
#include "sprite/quad/quad_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fenno::quad_bodies {

constexpr int32_t kModulate = kQuadModulate;
constexpr int32_t kFilter = kQuadFilter;
constexpr int32_t kSSE2 = kQuadSSE2;
constexpr int32_t kRotated = kQuadRotated;
constexpr int32_t kPerspective = kQuadPerspective;
constexpr int32_t kRate = kQuadRate;
constexpr int32_t kSourceAlpha = kQuadSourceAlpha;

// For inputs that bring no table of their own.
constexpr std::array<uint8_t, 512> kAddClamp = [] {
  std::array<uint8_t, 512> table{};
  for (int i = 0; i < 512; ++i) table[i] = static_cast<uint8_t>(i < 255 ? i : 255);
  return table;
}();

// A colour as four bytes in memory order: B, G, R, A.
struct Bgra {
  int32_t c[4];
};

inline Bgra Load(const uint8_t* p) {
  return {{p[0], p[1], p[2], p[3]}};
}

// The pixels both sources read: a 32-bit surface's first pixel and pitch.
class SourcePixels {
 protected:
  bool Take(ISurface* source, int32_t& width, int32_t& height) {
    if (source == nullptr || source->GetBitsPerPixel() != 32) return false;
    width = source->GetWidth();
    height = source->GetHeight();
    if (width <= 0 || height <= 0) return false;
    base_ = source->GetPixelAddress(0, 0);
    if (base_ == nullptr) return false;
    pitch_ = source->GetPitch();
    return true;
  }
  const uint8_t* At(int32_t x, int32_t y) const {
    return base_ + static_cast<ptrdiff_t>(y) * pitch_ + static_cast<ptrdiff_t>(x) * 4;
  }

  const uint8_t* base_ = nullptr;
  int32_t pitch_ = 0;
};

class Source : SourcePixels {
 public:
  bool Prepare(ISurface* source) {
    int32_t width = 0, height = 0;
    if (!Take(source, width, height)) return false;
    maxU_ = width - 1;
    maxV_ = height - 1;
    maxUf_ = static_cast<float>(maxU_);
    maxVf_ = static_cast<float>(maxV_);
    // Bilinear clamps on U·256: a coordinate beyond these gives the edge texel
    // whatever its fraction, so clamping there first changes no result.
    lowScaled_ = -256.0f;
    highUScaled_ = Cap(static_cast<float>(int64_t{width} * 256));
    highVScaled_ = Cap(static_cast<float>(int64_t{height} * 256));
    return true;
  }

  const uint8_t* Nearest(float u, float v) const {
    return At(quad::NearestIndex(u, maxUf_), quad::NearestIndex(v, maxVf_));
  }

  // The four neighbours and the 8-bit fractions; the second column and row are
  // formed before the clamp.
  void Bilinear(float u, float v, const uint8_t* texel[4], int32_t& fu, int32_t& fv) const {
    const int32_t su = Scaled(u * 256.0f, highUScaled_);
    const int32_t sv = Scaled(v * 256.0f, highVScaled_);
    fu = su & 255;
    fv = sv & 255;
    const int32_t x0 = su >> 8;
    const int32_t y0 = sv >> 8;
    const int32_t cx0 = Clamp(x0, maxU_), cx1 = Clamp(x0 + 1, maxU_);
    const int32_t cy0 = Clamp(y0, maxV_), cy1 = Clamp(y0 + 1, maxV_);
    texel[0] = At(cx0, cy0);
    texel[1] = At(cx1, cy0);
    texel[2] = At(cx0, cy1);
    texel[3] = At(cx1, cy1);
  }

 private:
  static float Cap(float value) { return value < 2147483520.0f ? value : 2147483520.0f; }
  static int32_t Clamp(int32_t value, int32_t max) {
    return value < 0 ? 0 : (value > max ? max : value);
  }
  int32_t Scaled(float t, float high) const { return quad::ClampTruncate(t, lowScaled_, high); }
  int32_t maxU_ = 0, maxV_ = 0;
  float maxUf_ = 0, maxVf_ = 0;
  float lowScaled_ = 0, highUScaled_ = 0, highVScaled_ = 0;
};

// min(((c·m) >> 8) + a, 255) per byte through the add-clamp table.
class Modulation {
 public:
  explicit Modulation(const QuadInputs& in) : table_(in.addClamp ? in.addClamp : kAddClamp.data()) {
    // The record's colours are R, G, B, A; bytes are B, G, R, A.
    static constexpr int kChannel[4] = {2, 1, 0, 3};
    for (int i = 0; i < 4; ++i) {
      mul_[i] = in.multiplyColor[kChannel[i]] & 255;
      add_[i] = in.addColor[kChannel[i]] & 255;
    }
  }
  Bgra Apply(Bgra p) const {
    for (int i = 0; i < 4; ++i) p.c[i] = table_[((p.c[i] * mul_[i]) >> 8) + add_[i]];
    return p;
  }

 private:
  const uint8_t* table_;
  int32_t mul_[4];
  int32_t add_[4];
};

inline int32_t Lerp(int32_t from, int32_t to, int32_t fraction) {
  return from + (((to - from) * fraction) >> 8);
}

// One pixel moved toward s by weight/256 in each colour byte; alpha is kept.
inline void BlendColour(uint8_t* d, const Bgra& s, int32_t weight) {
  for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(Lerp(d[i], s.c[i], weight));
}

// The rate-blending blocks fetch the nearest texel whatever the filter bit.
template <int32_t kKey>
constexpr bool kBilinearKey = (kKey & kFilter) != 0 && (kKey & kRate) == 0;

// The texel at (u, v), filtered and modulated as the key asks.
template <int32_t kKey>
inline Bgra Fetch(const Source& source, const Modulation& modulation, float u, float v) {
  constexpr bool kModulated = (kKey & kModulate) != 0;
  if constexpr (kBilinearKey<kKey>) {
    const uint8_t* texel[4];
    int32_t fu, fv;
    source.Bilinear(u, v, texel, fu, fv);
    Bgra p[4];
    for (int i = 0; i < 4; ++i) {
      p[i] = Load(texel[i]);
      if constexpr (kModulated) p[i] = modulation.Apply(p[i]);
    }
    Bgra colour;
    for (int i = 0; i < 4; ++i) {
      const int32_t upper = Lerp(p[0].c[i], p[1].c[i], fu);
      const int32_t lower = Lerp(p[2].c[i], p[3].c[i], fu);
      colour.c[i] = Lerp(upper, lower, fv);
    }
    return colour;
  } else {
    const Bgra colour = Load(source.Nearest(u, v));
    if constexpr (kModulated) return modulation.Apply(colour);
    return colour;
  }
}

// Stores the colour, or blends its colour bytes, by the key's block.
template <int32_t kKey>
inline void Write(uint8_t* dst, const Bgra& colour, int32_t rate) {
  constexpr bool kByRate = (kKey & kRate) != 0;
  constexpr bool kByAlpha = (kKey & kSourceAlpha) != 0;
  if constexpr (kByRate && kByAlpha) {
    BlendColour(dst, colour, (colour.c[3] * rate) >> 8);
  } else if constexpr (kByRate) {
    BlendColour(dst, colour, rate);
  } else if constexpr (kByAlpha) {
    BlendColour(dst, colour, colour.c[3]);
  } else {
    for (int i = 0; i < 4; ++i) dst[i] = static_cast<uint8_t>(colour.c[i]);
  }
}

// How a routine computes: the scalar members (key bit 2 clear), and the members
// with bit 2 in SSE2 lanes or in plain C++ that does each lane's work alike.
enum class Path { kScalar, kSimd, kPortable };

// --- The members with key bit 2 ---

// Clamped as a float, then truncated: maxss answers 0 for NaN, as the first
// comparison here does.
inline float ClampCoordinate(float t, float high) {
  const float above = t > 0.0f ? t : 0.0f;
  return above < high ? above : high;
}

inline uint32_t LoadWord(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

inline void StoreWord(uint8_t* p, uint32_t w) {
  std::memcpy(p, &w, 4);
}

inline int32_t Byte(uint32_t w, int i) {
  return static_cast<int32_t>((w >> (8 * i)) & 255);
}

// The source of the members with key bit 2.
class VectorSource : SourcePixels {
 public:
  bool Prepare(ISurface* source) {
    int32_t width = 0, height = 0;
    if (!Take(source, width, height)) return false;
    maxU_ = static_cast<float>(width - 1);
    maxV_ = static_cast<float>(height - 1);
#if defined(__SSE2__)
    limits_ = _mm_setr_ps(maxU_, maxV_, maxU_, maxV_);
#endif
    return true;
  }

  template <Path kPath>
  uint32_t Nearest(float u, float v) const {
    if constexpr (kPath == Path::kSimd) {
      return LoadWord(At(quad::ClampTruncate(u, 0.0f, maxU_), quad::ClampTruncate(v, 0.0f, maxV_)));
    } else {
      return LoadWord(At(static_cast<int32_t>(ClampCoordinate(u, maxU_)),
                         static_cast<int32_t>(ClampCoordinate(v, maxV_))));
    }
  }

#if defined(__SSE2__)
  // As Nearest and Bilinear, with U and V in lanes 0 and 1.
  [[gnu::always_inline]] uint32_t NearestLanes(__m128 uv) const {
    const __m128i whole = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(uv, _mm_setzero_ps()), limits_));
    return LoadWord(At(_mm_cvtsi128_si32(whole), _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1))));
  }
  void BilinearLanes(__m128 uv, uint32_t texel[4], int32_t& fu, int32_t& fv) const {
    const __m128 coords = _mm_add_ps(_mm_movelh_ps(uv, uv), _mm_setr_ps(0, 0, 1.0f, 1.0f));
    Neighbours(coords, texel, fu, fv);
  }

  // The texel in 16-bit lanes 0 to 3.
  [[gnu::always_inline]] __m128i NearestWide(__m128 uv) const {
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(NearestLanes(uv))),
                             _mm_setzero_si128());
  }

  // p00 and p10 as bytes in `left`, p01 and p11 in `right` (lanes 0 to 7), and the
  // 7-bit fractions fu, fv in 32-bit lanes 0 and 1 of `fractions`.
  [[gnu::always_inline]] void NeighbourBytes(__m128 uv, __m128i& left, __m128i& right,
                                             __m128i& fractions) const {
    const __m128 coords = _mm_add_ps(_mm_movelh_ps(uv, uv), _mm_setr_ps(0, 0, 1.0f, 1.0f));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(coords, _mm_setzero_ps()), limits_);
    const __m128i whole = _mm_cvttps_epi32(clamped);
    fractions = _mm_cvttps_epi32(
        _mm_mul_ps(_mm_sub_ps(clamped, _mm_cvtepi32_ps(whole)), _mm_set1_ps(128.0f)));
    // Through memory: four loads cost less than four lane extractions.
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), whole);
    const ptrdiff_t x0 = at[0] * ptrdiff_t{4};
    const uint8_t* row0 = base_ + at[1] * ptrdiff_t{pitch_};
    const uint8_t* row1 = base_ + at[3] * ptrdiff_t{pitch_};
    if (at[2] == at[0] + 1) {
      // The two columns side by side: one 8-byte load per row.
      const __m128i pairs =
          _mm_unpacklo_epi32(_mm_loadl_epi64(Pair(row0 + x0)), _mm_loadl_epi64(Pair(row1 + x0)));
      left = pairs;
      right = _mm_srli_si128(pairs, 8);
    } else {
      const ptrdiff_t x1 = at[2] * ptrdiff_t{4};
      left = _mm_unpacklo_epi32(Word(row0 + x0), Word(row1 + x0));
      right = _mm_unpacklo_epi32(Word(row0 + x1), Word(row1 + x1));
    }
  }
#endif

  // The four neighbours p00, p01, p10, p11 and the 7-bit fractions. The column is
  // trunc(c) and the fraction trunc((c - trunc(c)) * 128): the same as splitting
  // trunc(c * 128) into its high bits and its low 7, without its overflow for the
  // widest sources. The second column is U + 1 clamped, not the first plus one.
  template <Path kPath>
  void Bilinear(float u, float v, uint32_t texel[4], int32_t& fu, int32_t& fv) const {
    int32_t x0, y0, x1, y1;
#if defined(__SSE2__)
    if constexpr (kPath == Path::kSimd) {
      Neighbours(_mm_add_ps(_mm_setr_ps(u, v, u, v), _mm_setr_ps(0, 0, 1.0f, 1.0f)), texel, fu, fv);
      return;
    } else
#endif
    {
      const float cu = ClampCoordinate(u, maxU_);
      const float cv = ClampCoordinate(v, maxV_);
      x0 = static_cast<int32_t>(cu);
      y0 = static_cast<int32_t>(cv);
      fu = static_cast<int32_t>((cu - static_cast<float>(x0)) * 128.0f);
      fv = static_cast<int32_t>((cv - static_cast<float>(y0)) * 128.0f);
      x1 = static_cast<int32_t>(ClampCoordinate(u + 1.0f, maxU_));
      y1 = static_cast<int32_t>(ClampCoordinate(v + 1.0f, maxV_));
    }
    texel[0] = LoadWord(At(x0, y0));
    texel[1] = LoadWord(At(x1, y0));
    texel[2] = LoadWord(At(x0, y1));
    texel[3] = LoadWord(At(x1, y1));
  }

 private:
#if defined(__SSE2__)
  static const __m128i* Pair(const uint8_t* p) {
    return reinterpret_cast<const __m128i*>(p);
  }
  static __m128i Word(const uint8_t* p) {
    return _mm_cvtsi32_si128(static_cast<int32_t>(LoadWord(p)));
  }

  // coords: U, V, U + 1, V + 1.
  void Neighbours(__m128 coords, uint32_t texel[4], int32_t& fu, int32_t& fv) const {
    const __m128 clamped = _mm_min_ps(_mm_max_ps(coords, _mm_setzero_ps()), limits_);
    const __m128i whole = _mm_cvttps_epi32(clamped);
    const __m128i fraction = _mm_cvttps_epi32(
        _mm_mul_ps(_mm_sub_ps(clamped, _mm_cvtepi32_ps(whole)), _mm_set1_ps(128.0f)));
    fu = _mm_cvtsi128_si32(fraction);
    fv = _mm_cvtsi128_si32(_mm_shuffle_epi32(fraction, 1));
    const int32_t x0 = _mm_cvtsi128_si32(whole);
    const int32_t y0 = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
    const int32_t x1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 2));
    const int32_t y1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 3));
    texel[0] = LoadWord(At(x0, y0));
    texel[1] = LoadWord(At(x1, y0));
    texel[2] = LoadWord(At(x0, y1));
    texel[3] = LoadWord(At(x1, y1));
  }
#endif

  float maxU_ = 0, maxV_ = 0;
#if defined(__SSE2__)
  __m128 limits_ = _mm_setzero_ps();  // maxU, maxV, maxU, maxV
#endif
};

// Every byte min(((c·m) >> 8) + a, 255), no table: a 16-bit product shifted
// logically, then a saturating byte addition.
class VectorModulation {
 public:
  explicit VectorModulation(const QuadInputs& in) {
    static constexpr int kChannel[4] = {2, 1, 0, 3};
    for (int i = 0; i < 4; ++i) {
      mul_[i] = in.multiplyColor[kChannel[i]] & 255;
      add_[i] = in.addColor[kChannel[i]] & 255;
    }
#if defined(__SSE2__)
    mulLanes_ = _mm_setr_epi16(static_cast<int16_t>(mul_[0]), static_cast<int16_t>(mul_[1]),
                               static_cast<int16_t>(mul_[2]), static_cast<int16_t>(mul_[3]),
                               static_cast<int16_t>(mul_[0]), static_cast<int16_t>(mul_[1]),
                               static_cast<int16_t>(mul_[2]), static_cast<int16_t>(mul_[3]));
    const int32_t add = add_[0] | (add_[1] << 8) | (add_[2] << 16) | (add_[3] << 24);
    addBytes_ = _mm_set1_epi32(add);
#endif
  }

  template <Path kPath>
  uint32_t Apply(uint32_t colour) const {
#if defined(__SSE2__)
    if constexpr (kPath == Path::kSimd) {
      const __m128i lanes =
          _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(colour)), _mm_setzero_si128());
      return static_cast<uint32_t>(_mm_cvtsi128_si32(ApplyLanes(lanes)));
    }
#endif
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
      const int32_t v = ((Byte(colour, i) * mul_[i]) >> 8) + add_[i];
      out |= static_cast<uint32_t>(v < 255 ? v : 255) << (8 * i);
    }
    return out;
  }

#if defined(__SSE2__)
  // Up to two colours in 16-bit lanes in, their modulated bytes out.
  [[gnu::always_inline]] __m128i ApplyLanes(__m128i lanes) const {
    const __m128i product = _mm_srli_epi16(_mm_mullo_epi16(lanes, mulLanes_), 8);
    return _mm_adds_epu8(_mm_packus_epi16(product, product), addBytes_);
  }
#endif

 private:
  int32_t mul_[4];
  int32_t add_[4];
#if defined(__SSE2__)
  __m128i mulLanes_;
  __m128i addBytes_;
#endif
};

// top = p00 + (((p01 - p00)·fu) >> 7), bottom alike, then out between them by fv;
// signed 16-bit lanes, every byte alike.
template <Path kPath>
inline uint32_t Filter(const uint32_t texel[4], int32_t fu, int32_t fv,
                       [[maybe_unused]] const VectorModulation& modulation,
                       [[maybe_unused]] bool modulated) {
#if defined(__SSE2__)
  if constexpr (kPath == Path::kSimd) {
    const __m128i zero = _mm_setzero_si128();
    __m128i left = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(texel[0])),
                                      _mm_cvtsi32_si128(static_cast<int32_t>(texel[2])));
    __m128i right = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(texel[1])),
                                       _mm_cvtsi32_si128(static_cast<int32_t>(texel[3])));
    left = _mm_unpacklo_epi8(left, zero);
    right = _mm_unpacklo_epi8(right, zero);
    if (modulated) {
      left = _mm_unpacklo_epi8(modulation.ApplyLanes(left), zero);
      right = _mm_unpacklo_epi8(modulation.ApplyLanes(right), zero);
    }
    const __m128i rows = _mm_add_epi16(
        left, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(right, left),
                                             _mm_set1_epi16(static_cast<int16_t>(fu))),
                             7));
    const __m128i bottom = _mm_unpackhi_epi64(rows, rows);
    const __m128i out = _mm_add_epi16(
        rows, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(bottom, rows),
                                             _mm_set1_epi16(static_cast<int16_t>(fv))),
                             7));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(out, out)));
  }
#endif
  uint32_t p[4];
  for (int k = 0; k < 4; ++k) p[k] = modulated ? modulation.Apply<kPath>(texel[k]) : texel[k];
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const int32_t top = Byte(p[0], i) + (((Byte(p[1], i) - Byte(p[0], i)) * fu) >> 7);
    const int32_t bottom = Byte(p[2], i) + (((Byte(p[3], i) - Byte(p[2], i)) * fu) >> 7);
    out |= static_cast<uint32_t>(top + (((bottom - top) * fv) >> 7)) << (8 * i);
  }
  return out;
}

// d + (((s - d)·w) >> 8) in the colour bytes, the target's alpha kept. The lanes
// form (d·(256 - w) + s·w) >> 8, the same value, which never leaves 16 bits.
template <Path kPath>
inline uint32_t BlendByWeight(uint32_t s, uint32_t d, int32_t w) {
#if defined(__SSE2__)
  if constexpr (kPath == Path::kSimd) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i sw = _mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(w)),
                                     _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0));
    const __m128i dw = _mm_sub_epi16(_mm_set1_epi16(256), sw);
    const __m128i s16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(s)), zero);
    const __m128i d16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(d)), zero);
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(s16, sw), _mm_mullo_epi16(d16, dw));
    const __m128i out = _mm_srli_epi16(sum, 8);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(out, out)));
  }
#endif
  uint32_t out = d & 0xFF000000u;
  for (int i = 0; i < 3; ++i) {
    const int32_t dv = Byte(d, i);
    out |= static_cast<uint32_t>((dv + (((Byte(s, i) - dv) * w) >> 8)) & 255) << (8 * i);
  }
  return out;
}

// The source-alpha blend of the members with key bit 2: all four bytes, weight
// alpha >> 1, d + (((s - d)·w) >> 7) in signed 16-bit lanes.
template <Path kPath>
inline uint32_t BlendByHalfAlpha(uint32_t s, uint32_t d) {
  const int32_t w = static_cast<int32_t>(s >> 25);
#if defined(__SSE2__)
  if constexpr (kPath == Path::kSimd) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i s16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(s)), zero);
    const __m128i d16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(d)), zero);
    const __m128i t =
        _mm_mullo_epi16(_mm_sub_epi16(s16, d16), _mm_set1_epi16(static_cast<int16_t>(w)));
    const __m128i out = _mm_add_epi16(d16, _mm_srai_epi16(t, 7));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(out, out)));
  }
#endif
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const int32_t dv = Byte(d, i);
    out |= static_cast<uint32_t>(dv + (((Byte(s, i) - dv) * w) >> 7)) << (8 * i);
  }
  return out;
}

// The clip brought inside the target; false when nothing of it is left.
inline bool TargetClip(const QuadInputs& in, SpriteRect& clip) {
  ISurface* target = in.target;
  if (target == nullptr || target->GetBitsPerPixel() != 32) return false;
  const int64_t left = in.clip.x > 0 ? in.clip.x : 0;
  const int64_t top = in.clip.y > 0 ? in.clip.y : 0;
  const int64_t right = std::min<int64_t>(int64_t{in.clip.x} + in.clip.w, target->GetWidth());
  const int64_t bottom = std::min<int64_t>(int64_t{in.clip.y} + in.clip.h, target->GetHeight());
  if (right <= left || bottom <= top) return false;
  clip = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
          static_cast<int32_t>(bottom - top)};
  return true;
}

inline int32_t ClampedRate(const QuadInputs& in) {
  return in.blendRate < 0 ? 0 : (in.blendRate > 255 ? 255 : in.blendRate);
}

#if defined(__SSE2__)
// A row's walk in lanes: λ1, λ2, μ, ν in one register, U and V in another (or, in
// perspective, λ0, λ1, λ2 broadcast against the columns s, t, q). Each lane adds
// and multiplies exactly as the scalar walk does.
// kTwin: the scalar members' meaning, a weight that is not a number inside and
// the exact division; otherwise NaN is outside and the reciprocal approximate.
template <bool kRotated, bool kPerspective, bool kTwin = false>
class LaneWalk {
 public:
  explicit LaneWalk(const quad::RowWalk<kRotated, kPerspective>& w)
      : edges_(_mm_setr_ps(w.lambda1, w.lambda2, w.mu, w.nu)),
        edgeSteps_(_mm_setr_ps(w.a1, w.a2, w.aMu, w.aNu)) {
    if constexpr (kPerspective) {
      l0_ = _mm_set1_ps(w.lambda0);
      l1_ = _mm_set1_ps(w.lambda1);
      l2_ = _mm_set1_ps(w.lambda2);
      a0_ = _mm_set1_ps(w.a0);
      a1_ = _mm_set1_ps(w.a1);
      a2_ = _mm_set1_ps(w.a2);
      c0_ = _mm_setr_ps(w.s_[0], w.t_[0], w.q_[0], 0);
      c1_ = _mm_setr_ps(w.s_[1], w.t_[1], w.q_[1], 0);
      c2_ = _mm_setr_ps(w.s_[2], w.t_[2], w.q_[2], 0);
    } else {
      uv_ = _mm_setr_ps(w.uValue, w.vValue, 0, 0);
      uvSteps_ = _mm_setr_ps(w.dU, w.dV, 0, 0);
    }
  }

  // No weight below 0; for the members with key bit 2, none not a number either.
  [[gnu::always_inline]] bool Inside() const {
    if constexpr (!kRotated) {
      return true;
    } else if constexpr (kTwin) {
      return _mm_movemask_ps(_mm_cmplt_ps(edges_, _mm_setzero_ps())) == 0;
    } else {
      return _mm_movemask_ps(_mm_cmpge_ps(edges_, _mm_setzero_ps())) == 15;
    }
  }

  // U, V in lanes 0 and 1.
  [[gnu::always_inline]] __m128 Coordinate() const {
    if constexpr (kPerspective) {
      const __m128 stq =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(l0_, c0_), _mm_mul_ps(l1_, c1_)), _mm_mul_ps(l2_, c2_));
      const __m128 q = _mm_shuffle_ps(stq, stq, _MM_SHUFFLE(2, 2, 2, 2));
      const __m128 r = kTwin ? _mm_div_ss(_mm_set_ss(1.0f), q) : _mm_rcp_ss(q);
      return _mm_mul_ps(stq, _mm_shuffle_ps(r, r, 0));
    } else {
      return uv_;
    }
  }

  [[gnu::always_inline]] void Step() {
    if constexpr (kPerspective) {
      l0_ = _mm_add_ps(l0_, a0_);
      l1_ = _mm_add_ps(l1_, a1_);
      l2_ = _mm_add_ps(l2_, a2_);
    } else {
      uv_ = _mm_add_ps(uv_, uvSteps_);
    }
    if constexpr (kRotated) edges_ = _mm_add_ps(edges_, edgeSteps_);
  }

 private:
  __m128 edges_, edgeSteps_;
  __m128 uv_ = _mm_setzero_ps(), uvSteps_ = _mm_setzero_ps();
  __m128 l0_ = _mm_setzero_ps(), l1_ = _mm_setzero_ps(), l2_ = _mm_setzero_ps();
  __m128 a0_ = _mm_setzero_ps(), a1_ = _mm_setzero_ps(), a2_ = _mm_setzero_ps();
  __m128 c0_ = _mm_setzero_ps(), c1_ = _mm_setzero_ps(), c2_ = _mm_setzero_ps();
};
#endif

#if defined(__SSE2__)
// The SIMD path's pixel work with the colour kept in 16-bit lanes 0 to 3 from the
// fetch to the store.
template <int32_t kKey>
class LanePixel {
 public:
  LanePixel(const VectorSource& source, const VectorModulation& modulation, int32_t rate)
      : source_(source),
        modulation_(modulation),
        rate_(_mm_set1_epi16(static_cast<int16_t>(rate))),
        rateSource_(_mm_and_si128(rate_, ColourLanes())),
        rateTarget_(_mm_sub_epi16(_mm_set1_epi16(256), rateSource_)) {}

  [[gnu::always_inline]] __m128i Fetch(__m128 uv) const {
    const __m128i zero = _mm_setzero_si128();
    if constexpr (kBilinearKey<kKey>) {
      __m128i left, right, fractions;
      source_.NeighbourBytes(uv, left, right, fractions);
      if constexpr ((kKey & kModulate) != 0) {
        left = modulation_.ApplyLanes(_mm_unpacklo_epi8(left, zero));
        right = modulation_.ApplyLanes(_mm_unpacklo_epi8(right, zero));
      }
      left = _mm_unpacklo_epi8(left, zero);
      right = _mm_unpacklo_epi8(right, zero);
      // fu in every 16-bit lane, then fv.
      const __m128i fu = _mm_shuffle_epi32(_mm_shufflelo_epi16(fractions, 0), 0);
      const __m128i fv = _mm_shuffle_epi32(_mm_shufflelo_epi16(fractions, 0xAA), 0);
      const __m128i rows =
          _mm_add_epi16(left, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(right, left), fu), 7));
      const __m128i bottom = _mm_unpackhi_epi64(rows, rows);
      return _mm_add_epi16(rows,
                           _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(bottom, rows), fv), 7));
    } else if constexpr ((kKey & kModulate) != 0) {
      return _mm_unpacklo_epi8(modulation_.ApplyLanes(source_.NearestWide(uv)), zero);
    } else {
      return source_.NearestWide(uv);
    }
  }

  [[gnu::always_inline]] void Write(uint8_t* dst, __m128i colour) const {
    constexpr bool kByRate = (kKey & kRate) != 0;
    constexpr bool kByAlpha = (kKey & kSourceAlpha) != 0;
    if constexpr (!kByRate && !kByAlpha) {
      _mm_storeu_si32(dst, _mm_packus_epi16(colour, colour));
      return;
    } else {
      const __m128i target = _mm_unpacklo_epi8(_mm_loadu_si32(dst), _mm_setzero_si128());
      const __m128i alpha = _mm_shufflelo_epi16(colour, 0xFF);
      __m128i out;
      if constexpr (kByRate) {
        __m128i toSource = rateSource_, toTarget = rateTarget_;
        if constexpr (kByAlpha) {
          toSource = _mm_and_si128(_mm_srli_epi16(_mm_mullo_epi16(alpha, rate_), 8), ColourLanes());
          toTarget = _mm_sub_epi16(_mm_set1_epi16(256), toSource);
        }
        out = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(colour, toSource), _mm_mullo_epi16(target, toTarget)), 8);
      } else {
        const __m128i weight = _mm_srli_epi16(alpha, 1);
        out = _mm_add_epi16(
            target, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(colour, target), weight), 7));
      }
      _mm_storeu_si32(dst, _mm_packus_epi16(out, out));
    }
  }

 private:
  static __m128i ColourLanes() { return _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0); }

  const VectorSource& source_;
  const VectorModulation& modulation_;
  __m128i rate_, rateSource_, rateTarget_;
};
#endif

// A member with key bit 2: the twin's set-up and walk, the coordinates, fetch,
// modulation and blends above.
template <int32_t kKey, Path kPath>
void DrawVectorQuad(const QuadInputs& in) {
  constexpr bool kModulated = (kKey & kModulate) != 0;
  constexpr bool kByRate = (kKey & kRate) != 0;
  constexpr bool kByAlpha = (kKey & kSourceAlpha) != 0;
  constexpr bool kBilinear = kBilinearKey<kKey>;

  SpriteRect clip;
  if (!TargetClip(in, clip)) return;
  quad::QuadScan<(kKey & kRotated) != 0, (kKey & kPerspective) != 0> scan;
  VectorSource source;
  if (!source.Prepare(in.source) || !scan.Prepare(in, clip)) return;
  const int32_t rate = kByRate ? ClampedRate(in) : 0;
  const VectorModulation modulation(in);

  uint8_t* row = in.target->GetPixelAddress(scan.xs, scan.ys);
  if (row == nullptr) return;
  const int32_t pitch = in.target->GetPitch();
  // The texel's colour, filtered and modulated, then its write.
  const auto colourOf = [&](const uint32_t* texel, int32_t fu, int32_t fv) {
    if constexpr (kBilinear) return Filter<kPath>(texel, fu, fv, modulation, kModulated);
    if constexpr (kModulated) return modulation.Apply<kPath>(texel[0]);
    return texel[0];
  };
  const auto write = [&](uint8_t* dst, uint32_t colour) {
    if constexpr (kByRate && kByAlpha) {
      StoreWord(dst, BlendByWeight<kPath>(colour, LoadWord(dst),
                                          static_cast<int32_t>(colour >> 24) * rate >> 8));
    } else if constexpr (kByRate) {
      StoreWord(dst, BlendByWeight<kPath>(colour, LoadWord(dst), rate));
    } else if constexpr (kByAlpha) {
      StoreWord(dst, BlendByHalfAlpha<kPath>(colour, LoadWord(dst)));
    } else {
      StoreWord(dst, colour);
    }
  };
  for (int32_t y = scan.ys; y < scan.ye; ++y, row += pitch) {
    scan.StartRow();
    uint8_t* dst = row;
    uint32_t texel[4];
    int32_t fu = 0, fv = 0;
#if defined(__SSE2__)
    if constexpr (kPath == Path::kSimd) {
      const LanePixel<kKey> pixel(source, modulation, rate);
      LaneWalk<(kKey & kRotated) != 0, (kKey & kPerspective) != 0> walk(scan.Row());
      for (int32_t x = scan.xs; x < scan.xe; ++x, dst += 4, walk.Step()) {
        if (!walk.Inside()) continue;
        if constexpr ((kKey & (kModulate | kFilter | kRate | kSourceAlpha)) == 0) {
          StoreWord(dst, source.NearestLanes(walk.Coordinate()));
        } else {
          pixel.Write(dst, pixel.Fetch(walk.Coordinate()));
        }
      }
      scan.NextRow();
      continue;
    }
#endif
    auto walk = scan.Row();
    for (int32_t x = scan.xs; x < scan.xe; ++x, dst += 4, walk.Step()) {
      if (!walk.InsideOrdered()) continue;
      float u, v;
      walk.CoordinateApprox(u, v);
      if constexpr (kBilinear) {
        source.Bilinear<kPath>(u, v, texel, fu, fv);
      } else {
        texel[0] = source.Nearest<kPath>(u, v);
      }
      write(dst, colourOf(texel, fu, fv));
    }
    scan.NextRow();
  }
}

#if defined(__SSE2__)
// The scalar members' filter in 16-bit lanes: d + (((s - d)·f) >> 8) is
// (d·(256 - f) + s·f) >> 8, whose terms stay within 16 unsigned bits. The
// modulation in lanes gives the add-clamp table's bytes.
template <int32_t kKey>
[[gnu::always_inline]] inline uint32_t FilterBytes(const Source& source,
                                                   const VectorModulation& modulation, float u,
                                                   float v) {
  const uint8_t* texel[4];
  int32_t fu, fv;
  source.Bilinear(u, v, texel, fu, fv);
  const __m128i zero = _mm_setzero_si128();
  __m128i left = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(LoadWord(texel[0]))),
                                    _mm_cvtsi32_si128(static_cast<int32_t>(LoadWord(texel[2]))));
  __m128i right = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(LoadWord(texel[1]))),
                                     _mm_cvtsi32_si128(static_cast<int32_t>(LoadWord(texel[3]))));
  left = _mm_unpacklo_epi8(left, zero);
  right = _mm_unpacklo_epi8(right, zero);
  if constexpr ((kKey & kModulate) != 0) {
    left = _mm_unpacklo_epi8(modulation.ApplyLanes(left), zero);
    right = _mm_unpacklo_epi8(modulation.ApplyLanes(right), zero);
  }
  const __m128i toRight = _mm_set1_epi16(static_cast<int16_t>(fu));
  const __m128i toLeft = _mm_sub_epi16(_mm_set1_epi16(256), toRight);
  const __m128i rows = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(left, toLeft), _mm_mullo_epi16(right, toRight)), 8);
  const __m128i toBottom = _mm_set1_epi16(static_cast<int16_t>(fv));
  const __m128i toTop = _mm_sub_epi16(_mm_set1_epi16(256), toBottom);
  const __m128i out =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(rows, toTop),
                                   _mm_mullo_epi16(_mm_unpackhi_epi64(rows, rows), toBottom)),
                     8);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(out, out)));
}
#endif

// --- The scalar members ---

template <int32_t kKey>
void DrawQuad(const QuadInputs& in) {
  static_assert((kKey & kSSE2) == 0, "the members with key bit 2 draw in DrawVectorQuad");
  constexpr bool kByRate = (kKey & kRate) != 0;
  // The texel as it is, no bytes taken apart.
  constexpr bool kPlainCopy =
      (kKey & (kModulate | kRate | kSourceAlpha)) == 0 && !kBilinearKey<kKey>;

  SpriteRect clip;
  if (!TargetClip(in, clip)) return;
  quad::QuadScan<(kKey & kRotated) != 0, (kKey & kPerspective) != 0> scan;
  Source source;
  if (!source.Prepare(in.source) || !scan.Prepare(in, clip)) return;
#if defined(__SSE2__)
  VectorSource texels;
  texels.Prepare(in.source);
  const VectorModulation lanesModulation(in);
#endif
  int32_t rate = 0;
  if constexpr (kByRate) rate = ClampedRate(in);
  const Modulation modulation(in);

  uint8_t* row = in.target->GetPixelAddress(scan.xs, scan.ys);
  if (row == nullptr) return;
  const int32_t pitch = in.target->GetPitch();
  for (int32_t y = scan.ys; y < scan.ye; ++y, row += pitch) {
    scan.StartRow();
    uint8_t* dst = row;
#if defined(__SSE2__)
    // The same walk in lanes: one addition, comparison and test for the four
    // weights of the inside test.
    LaneWalk<(kKey & kRotated) != 0, (kKey & kPerspective) != 0, true> lanes(scan.Row());
    for (int32_t x = scan.xs; x < scan.xe; ++x, dst += 4, lanes.Step()) {
      if (!lanes.Inside()) continue;
      const __m128 uv = lanes.Coordinate();
      if constexpr (kPlainCopy) {
        StoreWord(dst, texels.NearestLanes(uv));
      } else if constexpr (kBilinearKey<kKey>) {
        const uint32_t colour = FilterBytes<kKey>(source, lanesModulation, _mm_cvtss_f32(uv),
                                                  _mm_cvtss_f32(_mm_shuffle_ps(uv, uv, 1)));
        if constexpr ((kKey & kSourceAlpha) == 0) {
          StoreWord(dst, colour);
        } else {
          const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&colour);
          Write<kKey>(dst, Load(bytes), rate);
        }
      } else {
        Write<kKey>(dst,
                    Fetch<kKey>(source, modulation, _mm_cvtss_f32(uv),
                                _mm_cvtss_f32(_mm_shuffle_ps(uv, uv, 1))),
                    rate);
      }
    }
#else
    auto walk = scan.Row();
    for (int32_t x = scan.xs; x < scan.xe; ++x, dst += 4, walk.Step()) {
      if (!walk.Inside()) continue;
      float u, v;
      walk.Coordinate(u, v);
      if constexpr (kPlainCopy) {
        std::memcpy(dst, source.Nearest(u, v), 4);
      } else {
        Write<kKey>(dst, Fetch<kKey>(source, modulation, u, v), rate);
      }
    }
#endif
    scan.NextRow();
  }
}

#if defined(__SSE2__)
constexpr Path kGamePath = Path::kSimd;
#else
constexpr Path kGamePath = Path::kPortable;
#endif

// Key k's routine when it is of the kind asked for (SSE2 or plain), else null.
template <int32_t kKey, bool kVector, Path kPath>
constexpr QuadRoutine KindOf() {
  if constexpr (((kKey & kSSE2) != 0) != kVector) {
    return nullptr;
  } else if constexpr (kVector) {
    return &DrawVectorQuad<kKey, kPath>;
  } else {
    return &DrawQuad<kKey>;
  }
}

template <bool kVector, Path kPath, size_t... kKeys>
constexpr std::array<QuadRoutine, sizeof...(kKeys)> KindTable(std::index_sequence<kKeys...>) {
  return {KindOf<static_cast<int32_t>(kKeys), kVector, kPath>()...};
}

// The SSE2 keys' routines of the game's path and of the portable one, null at the
// plain keys (quad_routines_simd.cpp, quad_routines_portable.cpp).
const QuadRoutine* GamePathRoutines();
const QuadRoutine* PortableRoutines();

}  // namespace fenno::quad_bodies
