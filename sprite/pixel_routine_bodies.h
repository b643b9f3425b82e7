// The pixel routines' bodies: the table's halves compile in units of their own
// (pixel_routines.cpp, pixel_routines_mix.cpp): all 128 routines in one unit were
// among the build's longest compiles under the sanitizers.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "sprite/pixel_routines.h"
#include "sprite/software_renderer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fenno::pixel_bodies {

// What one routine needs per pixel, taken from the job once per call. Channels in
// memory order: blue, green, red, alpha.
struct Params {
  const uint8_t* addClamp;
  const uint8_t* screen;
  int32_t mul[4];
  int32_t add[4];
  int32_t rate;
};

inline Params MakeParams(const PixelJob& job) {
  Params p;
  p.addClamp = job.tables->addClamp.data();
  p.screen = job.tables->screen.data();
  const int32_t order[4] = {2, 1, 0, 3};  // the job holds red, green, blue, fourth
  for (int32_t ch = 0; ch < 4; ++ch) {
    p.mul[ch] = job.multiply[order[ch]] & 0xFF;
    p.add[ch] = job.add[order[ch]] & 0xFF;
  }
  // The caller passes 1..254; kept in a byte so no table is read out of its range.
  p.rate = std::clamp(job.rate, 0, 255);
  return p;
}

template <int32_t kKey>
struct Bits {
  static constexpr bool kModulate = (kKey & kKeyColorModulation) != 0;
  static constexpr bool kClip = (kKey & kKeyClipper) != 0;
  static constexpr bool kRate = (kKey & kKeyRate) != 0;
  static constexpr bool kSourceAlpha = (kKey & kKeySourceAlpha) != 0;
  static constexpr int32_t kFactors = int32_t{kClip} + int32_t{kRate} + int32_t{kSourceAlpha};
  static constexpr bool kSSE2 = (kKey & kKeySSE2) != 0;
};

template <int32_t kMethod, int32_t kKey>
inline void OnePixel(uint8_t* d, const uint8_t* s, const uint8_t* c, const Params& p) {
  using B = Bits<kKey>;
  int32_t y[4];
  for (int32_t ch = 0; ch < 4; ++ch) {
    y[ch] = B::kModulate ? p.addClamp[((s[ch] * p.mul[ch]) >> 8) + p.add[ch]] : s[ch];
  }
  if constexpr (kMethod == 0 && B::kFactors == 0) {
    for (int32_t ch = 0; ch < 4; ++ch) d[ch] = static_cast<uint8_t>(y[ch]);
    return;
  }
  int32_t a = 0;
  if constexpr (B::kFactors > 0) {
    // One product, shifted once: three factors of 200 give 122, not 121.
    int32_t product = 1;
    if constexpr (B::kClip) product *= c[3];
    if constexpr (B::kSourceAlpha) product *= y[3];
    if constexpr (B::kRate) product *= p.rate;
    a = product >> (8 * (B::kFactors - 1));
  }
  for (int32_t ch = 0; ch < 3; ++ch) {
    const int32_t x = d[ch];
    int32_t out;
    if constexpr (kMethod == 0) {
      out = x + (((y[ch] - x) * a) >> 8);
    } else if constexpr (kMethod == 1) {
      out = B::kFactors ? p.addClamp[x + ((y[ch] * a) >> 8)] : p.addClamp[x + y[ch]];
    } else {
      const int32_t t = kMethod == 2 ? (y[ch] * x) >> 8 : p.screen[x * 256 + y[ch]];
      out = B::kFactors ? x + (((t - x) * a) >> 8) : t;
    }
    d[ch] = static_cast<uint8_t>(out);
  }
}

#if defined(__SSE2__)

struct VParams {
  __m128i mul, add;  // 16-bit lanes, two pixels of blue, green, red, alpha
  __m128i rate;
};

inline VParams MakeVParams(const Params& p) {
  VParams v;
  v.mul = _mm_setr_epi16(p.mul[0], p.mul[1], p.mul[2], p.mul[3], p.mul[0], p.mul[1], p.mul[2],
                         p.mul[3]);
  v.add = _mm_setr_epi16(p.add[0], p.add[1], p.add[2], p.add[3], p.add[0], p.add[1], p.add[2],
                         p.add[3]);
  v.rate = _mm_set1_epi16(static_cast<int16_t>(p.rate));
  return v;
}

// Each pixel's alpha lane copied to its four lanes.
inline __m128i BroadcastAlpha(__m128i v) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
}

// x + (((y - x) a) >> 8) with the shift rounding down: the high half of
// (2 (y - x)) (128 a) is ((y - x) a) >> 8, and both factors fit signed 16 bits.
inline __m128i Mix(__m128i x, __m128i y, __m128i a) {
  const __m128i diff = _mm_slli_epi16(_mm_sub_epi16(y, x), 1);
  return _mm_add_epi16(x, _mm_mulhi_epi16(diff, _mm_slli_epi16(a, 7)));
}

inline __m128i Modulate(__m128i y, const VParams& v) {
  const __m128i scaled = _mm_srli_epi16(_mm_mullo_epi16(y, v.mul), 8);
  return _mm_min_epi16(_mm_add_epi16(scaled, v.add), _mm_set1_epi16(255));
}

// Two pixels in 16-bit lanes: x the target, y the source, c the clipper. The alpha
// lane of the answer is masked off by the caller where the target keeps its own.
template <int32_t kMethod, int32_t kKey>
inline __m128i TwoPixels(__m128i x, __m128i y, __m128i c, const VParams& v) {
  using B = Bits<kKey>;
  if constexpr (B::kModulate) y = Modulate(y, v);
  if constexpr (kMethod == 0 && B::kFactors == 0) return y;
  __m128i a = _mm_setzero_si128();
  if constexpr (B::kFactors > 0) {
    const __m128i s = BroadcastAlpha(y);
    const __m128i cl = B::kClip ? BroadcastAlpha(c) : _mm_setzero_si128();
    if constexpr (B::kFactors == 1) {
      a = B::kClip ? cl : (B::kSourceAlpha ? s : v.rate);
    } else if constexpr (B::kFactors == 2) {
      const __m128i first = B::kClip ? cl : s;
      const __m128i second = B::kRate ? v.rate : s;
      a = _mm_srli_epi16(_mm_mullo_epi16(first, second), 8);
    } else {
      // C*S fits 16 bits; the high half of its product with R is the shift by 16.
      a = _mm_mulhi_epu16(_mm_mullo_epi16(cl, s), v.rate);
    }
  }
  if constexpr (kMethod == 0) {
    return Mix(x, y, a);
  } else if constexpr (kMethod == 1) {
    // Saturated when packed to bytes.
    return B::kFactors ? _mm_add_epi16(x, _mm_srli_epi16(_mm_mullo_epi16(y, a), 8))
                       : _mm_add_epi16(x, y);
  } else {
    __m128i t;
    if constexpr (kMethod == 2) {
      t = _mm_srli_epi16(_mm_mullo_epi16(y, x), 8);
    } else {
      // 255 - n / 255 with n = (255 - x)(255 - y); (n + 1 + (n >> 8)) >> 8 divides
      // exactly for every n up to 255 * 255.
      const __m128i full = _mm_set1_epi16(255);
      const __m128i n = _mm_mullo_epi16(_mm_sub_epi16(full, x), _mm_sub_epi16(full, y));
      const __m128i q = _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(n, _mm_set1_epi16(1)), _mm_srli_epi16(n, 8)), 8);
      t = _mm_sub_epi16(full, q);
    }
    return B::kFactors ? Mix(x, t, a) : t;
  }
}

// Four pixels, at any alignment.
template <int32_t kMethod, int32_t kKey>
inline void FourPixels(uint8_t* d, const uint8_t* s, const uint8_t* c, const VParams& v) {
  using B = Bits<kKey>;
  const __m128i zero = _mm_setzero_si128();
  const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  [[maybe_unused]] const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  if constexpr (kMethod == 1 && B::kFactors == 0 && !B::kModulate) {
    // Adding 0 keeps the target's alpha byte.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_adds_epu8(dst, _mm_andnot_si128(alpha, src)));
    return;
  }
  __m128i clip = zero;
  if constexpr (B::kClip) clip = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
  const __m128i lo = TwoPixels<kMethod, kKey>(
      _mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(clip, zero), v);
  const __m128i hi = TwoPixels<kMethod, kKey>(
      _mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(clip, zero), v);
  __m128i out = _mm_packus_epi16(lo, hi);
  if constexpr (!(kMethod == 0 && B::kFactors == 0)) {
    out = _mm_or_si128(_mm_andnot_si128(alpha, out), _mm_and_si128(alpha, dst));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
}

// One to three pixels through the four-pixel arithmetic, in a copy, so that no
// row of an SSE2 routine runs one-pixel code whatever its alignment and width.
// Up to three pixels, as fixed-size copies the compiler inlines.
inline void CopyFew(uint8_t* to, const uint8_t* from, int32_t n) {
  for (int32_t k = 0; k < n; ++k) std::memcpy(to + 4 * k, from + 4 * k, 4);
}

template <int32_t kMethod, int32_t kKey>
inline void PartialGroup(uint8_t* d, const uint8_t* s, const uint8_t* c, int32_t n,
                         const VParams& v) {
  alignas(16) uint8_t dt[16] = {}, st[16] = {}, ct[16] = {};
  CopyFew(dt, d, n);
  CopyFew(st, s, n);
  if constexpr (Bits<kKey>::kClip) CopyFew(ct, c, n);
  FourPixels<kMethod, kKey>(dt, st, ct, v);
  CopyFew(d, dt, n);
}

#endif  // __SSE2__

template <int32_t kMethod, int32_t kKey>
inline void Row(uint8_t* d, const uint8_t* s, const uint8_t* c, int32_t w, const Params& p,
                [[maybe_unused]] const void* vparams) {
  using B = Bits<kKey>;
  int32_t i = 0;
#if defined(__SSE2__)
  if constexpr (B::kSSE2) {
    const VParams& v = *static_cast<const VParams*>(vparams);
    // Up to the first 16-byte boundary of the target, so that no group's store
    // crosses a cache line; then groups of four; then the rest.
    const auto past = static_cast<int32_t>((reinterpret_cast<uintptr_t>(d) & 15) / 4);
    if (past != 0) {
      i = std::min(w, 4 - past);
      PartialGroup<kMethod, kKey>(d, s, c, i, v);
    }
    for (; i + 4 <= w; i += 4) {
      FourPixels<kMethod, kKey>(d + 4 * i, s + 4 * i, B::kClip ? c + 4 * i : nullptr, v);
    }
    if (i < w)
      PartialGroup<kMethod, kKey>(d + 4 * i, s + 4 * i, B::kClip ? c + 4 * i : nullptr, w - i, v);
    return;
  }
#endif
  for (; i < w; ++i) {
    OnePixel<kMethod, kKey>(d + 4 * i, s + 4 * i, B::kClip ? c + 4 * i : nullptr, p);
  }
}

template <int32_t kMethod, int32_t kKey>
void Routine(const PixelJob& job) {
  using B = Bits<kKey>;
  uint8_t* d = job.target->GetPixelAddress(job.dx, job.dy);
  const int32_t dPitch = job.target->GetPitch();
  const uint8_t* s = job.source->GetPixelAddress(job.sx, job.sy);
  const int32_t sPitch = job.source->GetPitch();
  if constexpr (kMethod == 0 && B::kFactors == 0 && !B::kModulate) {
    // A copy; memmove since SP_RenderView may draw a surface onto itself.
    for (int32_t j = 0; j < job.h; ++j, d += dPitch, s += sPitch)
      std::memmove(d, s, 4 * size_t(job.w));
    return;
  }
  const uint8_t* c = nullptr;
  int32_t cPitch = 0;
  if constexpr (B::kClip) {
    c = job.clipper->GetPixelAddress(job.ox, job.oy);
    cPitch = job.clipper->GetPitch();
  }
  const Params p = MakeParams(job);
  const void* vparams = nullptr;
#if defined(__SSE2__)
  VParams v;
  if constexpr (B::kSSE2) {
    v = MakeVParams(p);
    vparams = &v;
  }
#endif
  for (int32_t j = 0; j < job.h; ++j) {
    Row<kMethod, kKey>(d, s, c, job.w, p, vparams);
    d += dPitch;
    s += sPitch;
    if constexpr (B::kClip) c += cPitch;
  }
}

// Routines kFirst, kFirst + 1, ... (number = method * 32 + key).
template <int32_t kFirst, int32_t... kOffsets>
constexpr std::array<PixelRoutine, sizeof...(kOffsets)> Slice(
    std::integer_sequence<int32_t, kOffsets...>) {
  return {&Routine<(kFirst + kOffsets) / 32, (kFirst + kOffsets) % 32>...};
}

inline constexpr int32_t kHalf = kPixelRoutineCount / 2;

// Routines kHalf and on (multiply and screen), from pixel_routines_mix.cpp.
const PixelRoutine* MixRoutines();

}  // namespace fenno::pixel_bodies
