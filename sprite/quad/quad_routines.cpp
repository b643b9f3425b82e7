#include "sprite/quad/quad_routines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "sprite/quad/quad_scan.h"

namespace fenno {

namespace {

constexpr int32_t kModulate = 1;
constexpr int32_t kFilter = 2;
constexpr int32_t kSSE2 = 4;
constexpr int32_t kRotated = 8;
constexpr int32_t kPerspective = 16;
constexpr int32_t kRate = 32;
constexpr int32_t kSourceAlpha = 64;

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

class Source {
 public:
  bool Prepare(ISurface* source) {
    if (source == nullptr || source->GetBitsPerPixel() != 32) return false;
    const int32_t width = source->GetWidth();
    const int32_t height = source->GetHeight();
    if (width <= 0 || height <= 0) return false;
    base_ = source->GetPixelAddress(0, 0);
    if (base_ == nullptr) return false;
    pitch_ = source->GetPitch();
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
  const uint8_t* At(int32_t x, int32_t y) const {
    return base_ + static_cast<ptrdiff_t>(y) * pitch_ + static_cast<ptrdiff_t>(x) * 4;
  }

  const uint8_t* base_ = nullptr;
  int32_t pitch_ = 0;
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

template <int32_t kKey>
void DrawQuad(const QuadInputs& in) {
  static_assert((kKey & kSSE2) == 0, "the SSE2 members run their scalar twins");
  constexpr bool kByRate = (kKey & kRate) != 0;
  // The texel as it is, no bytes taken apart.
  constexpr bool kPlainCopy =
      (kKey & (kModulate | kRate | kSourceAlpha)) == 0 && !kBilinearKey<kKey>;

  ISurface* target = in.target;
  if (target == nullptr || target->GetBitsPerPixel() != 32) return;
  // The clip never reaches outside the target.
  const int64_t left = in.clip.x > 0 ? in.clip.x : 0;
  const int64_t top = in.clip.y > 0 ? in.clip.y : 0;
  const int64_t right = std::min<int64_t>(int64_t{in.clip.x} + in.clip.w, target->GetWidth());
  const int64_t bottom = std::min<int64_t>(int64_t{in.clip.y} + in.clip.h, target->GetHeight());
  if (right <= left || bottom <= top) return;
  const SpriteRect clip{static_cast<int32_t>(left), static_cast<int32_t>(top),
                        static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};

  quad::QuadScan<(kKey & kRotated) != 0, (kKey & kPerspective) != 0> scan;
  Source source;
  if (!source.Prepare(in.source) || !scan.Prepare(in, clip)) return;
  int32_t rate = 0;
  if constexpr (kByRate) rate = in.blendRate < 0 ? 0 : (in.blendRate > 255 ? 255 : in.blendRate);
  const Modulation modulation(in);

  uint8_t* row = target->GetPixelAddress(scan.xs, scan.ys);
  if (row == nullptr) return;
  const int32_t pitch = target->GetPitch();
  for (int32_t y = scan.ys; y < scan.ye; ++y, row += pitch) {
    scan.StartRow();
    uint8_t* dst = row;
    for (int32_t x = scan.xs; x < scan.xe; ++x, dst += 4) {
      if (scan.Inside()) {
        float u, v;
        scan.Coordinate(u, v);
        if constexpr (kPlainCopy) {
          std::memcpy(dst, source.Nearest(u, v), 4);
        } else {
          Write<kKey>(dst, Fetch<kKey>(source, modulation, u, v), rate);
        }
      }
      scan.Step();
    }
    scan.NextRow();
  }
}

template <size_t... kKeys>
constexpr std::array<QuadRoutine, sizeof...(kKeys)> MakeTable(std::index_sequence<kKeys...>) {
  return {&DrawQuad<static_cast<int32_t>(kKeys) & ~kSSE2>...};
}

constexpr std::array<QuadRoutine, 128> kTable = MakeTable(std::make_index_sequence<128>());

}  // namespace

// Eight entries of the compile-time table at a time: a plain array cannot be
// initialised from a std::array.
#define FENNO_QUAD_ROW(n)                                                               \
  kTable[n], kTable[n + 1], kTable[n + 2], kTable[n + 3], kTable[n + 4], kTable[n + 5], \
      kTable[n + 6], kTable[n + 7]
#define FENNO_QUAD_BLOCK(n) \
  FENNO_QUAD_ROW(n), FENNO_QUAD_ROW(n + 8), FENNO_QUAD_ROW(n + 16), FENNO_QUAD_ROW(n + 24)
const QuadRoutine QuadRoutineTable[128] = {FENNO_QUAD_BLOCK(0), FENNO_QUAD_BLOCK(32),
                                           FENNO_QUAD_BLOCK(64), FENNO_QUAD_BLOCK(96)};
#undef FENNO_QUAD_BLOCK
#undef FENNO_QUAD_ROW

int32_t QuadRoutineKey(const CSpriteRecord& record, bool sse2, int32_t viewX, int32_t viewY) {
  QuadCorner corners[4];
  const float ox = static_cast<float>(viewX);
  const float oy = static_cast<float>(viewY);
  for (int k = 0; k < 4; ++k) {
    const SpriteCorner& c = record.corners[k];
    corners[k] = {c.x + ox, c.y + oy, c.z, c.w};
  }
  const uint32_t mul = 0xFF000000u | (uint32_t(record.multiplyColor[0] & 255) << 16) |
                       (uint32_t(record.multiplyColor[1] & 255) << 8) |
                       uint32_t(record.multiplyColor[2] & 255);
  const uint32_t add =
      (uint32_t(record.addColor[3] & 255) << 24) | (uint32_t(record.addColor[0] & 255) << 16) |
      (uint32_t(record.addColor[1] & 255) << 8) | uint32_t(record.addColor[2] & 255);
  int32_t key = 0;
  if (mul != 0xFFFFFFFFu || add != 0) key |= kModulate;
  if (record.textureFilter == 1) key |= kFilter;
  if (sse2) key |= kSSE2;
  if (quad::IsRotated(corners)) key |= kRotated;
  if (quad::IsPerspective(corners)) key |= kPerspective;
  // Any rate from 255 up is the full rate.
  if (record.blendRate < 255) key |= kRate;
  if (record.surface != nullptr && record.surface->HasAlpha()) key |= kSourceAlpha;
  return key;
}

}  // namespace fenno
