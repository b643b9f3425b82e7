// QNT reader: a colour plane and an optional alpha plane, each one zlib stream of
// predicted values.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/compression.h"
#include "common/file_image.h"
#include "formats/cg/cg_readers.h"
#include "formats/cg/cg_target.h"
#include "formats/cg/qnt_plane.h"
#include "formats/cg/reader_util.h"

namespace decodecg {

namespace {

// The packed bytes of a plane that starts at `offset` of `file`. The header's
// packed size is not checked against the data by the format, so a plane that runs
// past the end is cut to the bytes present; a plane that starts outside them is
// refused.
bool PlaneBytes(common::FileImageCursor file, int64_t offset, int32_t packedSize, const char* name,
                std::span<const uint8_t>& bytes) {
  if (offset < 0 || !file.Skip(static_cast<size_t>(offset)) || file.Remaining() == 0) {
    return common::Refuse(std::string("QNT: the ") + name + " plane starts past the data");
  }
  return file.ReadSpan(std::min<size_t>(static_cast<size_t>(packedSize), file.Remaining()), bytes);
}

// Into `plane`, made without zero-fill. A stream that ends early or runs long
// still decodes, leaving zeros or dropping the rest, as files expect.
bool InflatePlane(std::span<const uint8_t> packed, uint8_t* plane, size_t planeSize,
                  const char* name) {
  size_t produced = 0;
  bool ending = false;
  // Hundreds of megabytes inflate for a second or more, which an end does not wait for.
  const auto stop = [&ending] { return ending = platform::Ending(); };
  if (!selk::Inflate(
          packed, planeSize, selk::InflateLimit::kUpTo, [plane](size_t) { return plane; },
          &produced, stop)) {
    if (ending) return common::Refuse("QNT: the game is ending");
    return common::Refuse(std::string("QNT: the ") + name + " plane does not inflate");
  }
  if (produced < planeSize) std::memset(plane + produced, 0, planeSize - produced);
  return true;
}

// The plane bytes of a picture, checked against what its packed bytes can inflate
// to before anything of that size is made.
bool PlaneFits(std::span<const uint8_t> packed, int32_t width, int32_t height, uint64_t planes,
               const char* name) {
  const uint64_t size = uint64_t{static_cast<uint32_t>(qnt::Padded(width))} *
                        static_cast<uint32_t>(qnt::Padded(height)) * planes;
  if (selk::InflateCanReach(packed.size(), size)) return true;
  return common::Refuse(std::string("QNT: the ") + name + " plane's " +
                        std::to_string(packed.size()) + " bytes cannot hold " +
                        std::to_string(width) + " x " + std::to_string(height) + " pixels");
}

// The padding column and row only ever predict each other, so both are skipped
// and every value is turned back from its difference straight into the surface,
// its upper neighbour read from the row above there.

inline uint8_t Average(uint32_t up, uint32_t left) {
  return static_cast<uint8_t>((up + left) >> 1);
}

// One row of the alpha plane into the alpha bytes of `row`.
void AlphaRow(const uint8_t* stored, const uint8_t* above, uint8_t* row, int32_t width) {
  uint8_t left = above == nullptr ? stored[0] : static_cast<uint8_t>(above[3] - stored[0]);
  row[3] = left;
  for (int32_t x = 1; x < width; ++x) {
    const size_t at = static_cast<size_t>(x) * 4 + 3;
    const uint8_t predicted = above == nullptr ? left : Average(above[at], left);
    left = static_cast<uint8_t>(predicted - stored[x]);
    row[at] = left;
  }
}

#if defined(__SSE2__)
// Values are kept complemented here: then floor((up + left) / 2) is
// _mm_avg_epu8's rounded-up mean of the complements, and "prediction - stored"
// is "complement + stored", two steps a value on the dependent chain.
// `stored` takes each column's stored differences as pixel words, upper row at
// 2x and lower at 2x + 1, which is the order of the 2 x 2 blocks; the alpha
// plane's two rows at `alpha` (null: none, alpha 255) ride in the fourth lane.
void ColourRowPair(const uint8_t* const pair[3], const uint8_t* alpha, uint32_t* stored,
                   int32_t paddedWidth, const uint8_t* above, uint8_t* upper, uint8_t* lower,
                   int32_t width) {
  const size_t count = static_cast<size_t>(paddedWidth) * 2;
  const uint8_t* alphaLower = alpha == nullptr ? nullptr : alpha + paddedWidth;
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair[0] + i));
    const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair[1] + i));
    const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair[2] + i));
    const __m128i a =
        alpha == nullptr
            ? zero
            : _mm_unpacklo_epi8(
                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + i / 2)),
                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alphaLower + i / 2)));
    const __m128i low01 = _mm_unpacklo_epi8(c0, c1), high01 = _mm_unpackhi_epi8(c0, c1);
    const __m128i low2 = _mm_unpacklo_epi8(c2, a), high2 = _mm_unpackhi_epi8(c2, a);
    auto* out = reinterpret_cast<__m128i*>(stored + i);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(low01, low2));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low01, low2));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high01, high2));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high01, high2));
  }
  for (size_t x = i / 2; alpha != nullptr && x < count / 2; ++x) {
    stored[x * 2] = uint32_t{alpha[x]} << 24;
    stored[x * 2 + 1] = uint32_t{alphaLower[x]} << 24;
  }
  for (; i < count; ++i) {
    stored[i] = (alpha == nullptr ? 0 : stored[i]) | uint32_t{pair[0][i]} |
                uint32_t{pair[1][i]} << 8 | uint32_t{pair[2][i]} << 16;
  }

  const __m128i ones = _mm_set1_epi32(-1);
  const __m128i opaque =
      alpha == nullptr ? _mm_set1_epi32(static_cast<int32_t>(0xFF000000u)) : zero;
  const auto diff = [stored](size_t k) {
    return _mm_cvtsi32_si128(static_cast<int32_t>(stored[k]));
  };
  const auto up = [above, ones](int32_t x) {
    int32_t value;
    std::memcpy(&value, above + static_cast<size_t>(x) * 4, 4);
    return _mm_xor_si128(_mm_cvtsi32_si128(value), ones);
  };
  const auto put = [ones, opaque](uint8_t* row, int32_t x, __m128i value) {
    const int32_t pixel = _mm_cvtsi128_si32(_mm_or_si128(_mm_xor_si128(value, ones), opaque));
    std::memcpy(row + static_cast<size_t>(x) * 4, &pixel, 4);
  };
  __m128i left0 = above == nullptr ? _mm_xor_si128(diff(0), ones) : _mm_add_epi8(up(0), diff(0));
  __m128i left1 = _mm_add_epi8(left0, diff(1));
  put(upper, 0, left0);
  if (lower != nullptr) put(lower, 0, left1);
  for (int32_t x = 1; x < width; ++x) {
    const size_t k = static_cast<size_t>(x) * 2;
    left0 = _mm_add_epi8(above == nullptr ? left0 : _mm_avg_epu8(up(x), left0), diff(k));
    left1 = _mm_add_epi8(_mm_avg_epu8(left0, left1), diff(k + 1));
    put(upper, x, left0);
    if (lower != nullptr) put(lower, x, left1);
  }
}
#else
inline uint32_t Load(const uint8_t* pixel) {
  uint32_t value;
  std::memcpy(&value, pixel, 4);
  return value;
}

inline void Store(uint8_t* pixel, uint32_t value) {
  std::memcpy(pixel, &value, 4);
}

// Rows y and y + 1 (`lower` null past the last row) of the three colour channels,
// whose stored differences for this pair of rows start at `pair[c]`, one pass.
// Alpha is set to 255; an alpha plane overwrites it.
void ColourRowPair(const uint8_t* const pair[3], const uint8_t* alpha, uint32_t* /*stored*/,
                   int32_t paddedWidth, const uint8_t* above, uint8_t* upper, uint8_t* lower,
                   int32_t width) {
  uint32_t left0[3], left1[3];
  for (int c = 0; c < 3; ++c) {
    const uint8_t s0 = pair[c][0];
    left0[c] = above == nullptr ? s0 : static_cast<uint8_t>(above[c] - s0);
    left1[c] = static_cast<uint8_t>(left0[c] - pair[c][1]);
  }
  Store(upper, left0[0] | left0[1] << 8 | left0[2] << 16 | 0xFF000000u);
  if (lower != nullptr) Store(lower, left1[0] | left1[1] << 8 | left1[2] << 16 | 0xFF000000u);
  for (int32_t x = 1; x < width; ++x) {
    const size_t k = static_cast<size_t>(x >> 1) * 4 + static_cast<size_t>(x & 1) * 2;
    const uint32_t up = above == nullptr ? 0 : Load(above + static_cast<size_t>(x) * 4);
    uint32_t v0 = 0xFF000000u, v1 = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
      const uint8_t predicted = above == nullptr ? static_cast<uint8_t>(left0[c])
                                                 : Average((up >> (8 * c)) & 0xFF, left0[c]);
      left0[c] = static_cast<uint8_t>(predicted - pair[c][k]);
      left1[c] = static_cast<uint8_t>(Average(left0[c], left1[c]) - pair[c][k + 1]);
      v0 |= left0[c] << (8 * c);
      v1 |= left1[c] << (8 * c);
    }
    Store(upper + static_cast<size_t>(x) * 4, v0);
    if (lower != nullptr) Store(lower + static_cast<size_t>(x) * 4, v1);
  }
  if (alpha != nullptr) {
    AlphaRow(alpha, above, upper, width);
    if (lower != nullptr) AlphaRow(alpha + paddedWidth, upper, lower, width);
  }
}

#endif

bool ReadAlphaPlane(std::span<const uint8_t> packed, const PixelTarget& target,
                    std::unique_ptr<uint8_t[]>& plane) {
  const size_t planeSize = static_cast<size_t>(qnt::Padded(target.width)) *
                           static_cast<size_t>(qnt::Padded(target.height));
  plane.reset(new (std::nothrow) uint8_t[planeSize]);
  if (plane == nullptr) return common::Refuse("QNT: out of memory");
  return InflatePlane(packed, plane.get(), planeSize, "alpha");
}

// The colour plane, and the alpha plane when `alphaPacked` is not null, in one
// pass over the surface.
bool ReadColourPlane(std::span<const uint8_t> packed, const std::span<const uint8_t>* alphaPacked,
                     const PixelTarget& target) {
  const int32_t w2 = qnt::Padded(target.width);
  const int32_t h2 = qnt::Padded(target.height);
  const size_t channelSize = static_cast<size_t>(w2) * static_cast<size_t>(h2);
  std::unique_ptr<uint8_t[]> blocks(new (std::nothrow) uint8_t[channelSize * 3]);
  std::unique_ptr<uint32_t[]> stored(new (std::nothrow) uint32_t[static_cast<size_t>(w2) * 2]);
  if (blocks == nullptr || stored == nullptr) return common::Refuse("QNT: out of memory");
  if (!InflatePlane(packed, blocks.get(), channelSize * 3, "colour")) return false;
  std::unique_ptr<uint8_t[]> alpha;
  if (alphaPacked != nullptr && !ReadAlphaPlane(*alphaPacked, target, alpha)) return false;

  const size_t pairSize = static_cast<size_t>(w2) * 2;
  for (int32_t y = 0; y < target.height; y += 2) {
    if (GiveUpForTheEnd(y)) return common::Refuse("QNT: the game is ending");
    const size_t offset = static_cast<size_t>(y >> 1) * pairSize;
    const uint8_t* const pair[3] = {blocks.get() + offset, blocks.get() + channelSize + offset,
                                    blocks.get() + channelSize * 2 + offset};
    ColourRowPair(pair, alpha == nullptr ? nullptr : alpha.get() + offset, stored.get(), w2,
                  y == 0 ? nullptr : target.Row(y - 1), target.Row(y),
                  y + 1 < target.height ? target.Row(y + 1) : nullptr, target.width);
  }
  return true;
}

bool ReadAlphaOnly(std::span<const uint8_t> packed, const PixelTarget& target) {
  std::unique_ptr<uint8_t[]> plane;
  if (!ReadAlphaPlane(packed, target, plane)) return false;
  const auto stride = static_cast<size_t>(qnt::Padded(target.width));
  for (int32_t y = 0; y < target.height; ++y) {
    if (GiveUpForTheEnd(y)) return common::Refuse("QNT: the game is ending");
    AlphaRow(plane.get() + static_cast<size_t>(y) * stride, y == 0 ? nullptr : target.Row(y - 1),
             target.Row(y), target.width);
  }
  return true;
}

}  // namespace

bool ReadQNT(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context) {
  if (data == nullptr || size < 0) return common::Refuse("QNT: no data");
  if (context.factory == nullptr) return common::Refuse("QNT: no surface factory");
  const auto file = common::FileImageCursor::Over(data, static_cast<size_t>(size));
  auto in = file;
  int32_t version = 0;
  if (!in.Skip(4) || !in.ReadInt32(version))
    return common::Refuse("QNT: the header ends past the file");
  if (version < 0 || version > 2) return common::Refuse("QNT: version not 0, 1 or 2");
  int32_t headerSize = qnt::kHeaderSizeV0;
  int32_t x = 0, y = 0, width = 0, height = 0, bitsPerPixel = 0, colourSize = 0, alphaSize = 0;
  if ((version != 0 && !in.ReadInt32(headerSize)) || !in.ReadInt32(x) || !in.ReadInt32(y) ||
      !in.ReadInt32(width) || !in.ReadInt32(height) || !in.ReadInt32(bitsPerPixel) || !in.Skip(4) ||
      !in.ReadInt32(colourSize) || !in.ReadInt32(alphaSize)) {
    return common::Refuse("QNT: the header ends past the file");
  }

  const bool hasColour = colourSize >= 1;
  const bool hasAlpha = alphaSize >= 1;
  SurfaceKind kind = SurfaceKind::kAlphaOnly;
  if (hasColour || !hasAlpha) {
    if (bitsPerPixel != 24) return common::Refuse("QNT: bits per pixel not 24");
    kind = hasAlpha ? SurfaceKind::kColourAlpha : SurfaceKind::kColour;
  }
  std::span<const uint8_t> colour, alpha;
  if (hasColour && !PlaneBytes(file, headerSize, colourSize, "colour", colour)) return false;
  if (hasAlpha && !PlaneBytes(file, int64_t{headerSize} + colourSize, alphaSize, "alpha", alpha)) {
    return false;
  }

  if (!ImageSidesAllowed(width, height)) return common::Refuse("QNT: width or height out of range");
  if ((hasColour && !PlaneFits(colour, width, height, 3, "colour")) ||
      (hasAlpha && !PlaneFits(alpha, width, height, 1, "alpha"))) {
    return false;
  }
  SurfaceHolder surface = CreateImageSurface(context.factory, kind, width, height);
  if (surface == nullptr) return common::Refuse("QNT: the surface cannot be created");
  const PixelTarget target = PixelTarget::Of(surface.get());
  out.SetInner(surface.release());
  if (hasColour) {
    if (!ReadColourPlane(colour, hasAlpha ? &alpha : nullptr, target)) return false;
  } else if (hasAlpha && !ReadAlphaOnly(alpha, target)) {
    return false;
  }
  out.SetOffsets(x, y);
  return true;
}

}  // namespace decodecg
