// The per-pixel rules of the software sprite renderer, written plainly and apart
// from the product code, one pixel at a time: what every one of the 128 routines
// must produce.
#pragma once

#include <algorithm>
#include <cstdint>

namespace pixelref {

inline int32_t AddClamp(int32_t i) {
  return std::min(i, 255);
}
inline int32_t Screen(int32_t a, int32_t b) {
  return 255 - (255 - a) * (255 - b) / 255;
}

struct Settings {
  int32_t rate = 255;
  int32_t multiply[4] = {255, 255, 255, 255};  // red, green, blue, fourth
  int32_t add[4] = {0, 0, 0, 0};               // red, green, blue, alpha
};

// d, s, c: blue, green, red, alpha; c only read with key bit 4.
inline void Pixel(int32_t method, int32_t key, uint8_t* d, const uint8_t* s, const uint8_t* c,
                  const Settings& set) {
  const bool modulate = (key & 2) != 0, clip = (key & 4) != 0, rate = (key & 8) != 0,
             sourceAlpha = (key & 16) != 0;
  // Byte order blue, green, red, alpha against the record's red, green, blue, fourth.
  const int32_t m[4] = {set.multiply[2] & 255, set.multiply[1] & 255, set.multiply[0] & 255,
                        set.multiply[3] & 255};
  const int32_t k[4] = {set.add[2] & 255, set.add[1] & 255, set.add[0] & 255, set.add[3] & 255};
  int32_t y[4];
  for (int32_t ch = 0; ch < 4; ++ch)
    y[ch] = modulate ? AddClamp(((s[ch] * m[ch]) >> 8) + k[ch]) : s[ch];

  const bool factors = clip || rate || sourceAlpha;
  if (method == 0 && !factors) {
    for (int32_t ch = 0; ch < 4; ++ch) d[ch] = static_cast<uint8_t>(y[ch]);
    return;
  }
  int32_t a = 0;
  const int32_t C = clip ? c[3] : 0, S = y[3], R = set.rate;
  if (clip && sourceAlpha && rate) {
    a = (C * S * R) >> 16;
  } else if (clip && rate) {
    a = (C * R) >> 8;
  } else if (clip && sourceAlpha) {
    a = (C * S) >> 8;
  } else if (sourceAlpha && rate) {
    a = (S * R) >> 8;
  } else {
    a = clip ? C : rate ? R : S;
  }
  for (int32_t ch = 0; ch < 3; ++ch) {
    const int32_t x = d[ch];
    int32_t out = 0;
    switch (method) {
      case 0:
        out = x + (((y[ch] - x) * a) >> 8);
        break;
      case 1:
        out = factors ? AddClamp(x + ((y[ch] * a) >> 8)) : AddClamp(x + y[ch]);
        break;
      case 2: {
        const int32_t t = (y[ch] * x) >> 8;
        out = factors ? x + (((t - x) * a) >> 8) : t;
        break;
      }
      default: {
        const int32_t t = Screen(x, y[ch]);
        out = factors ? x + (((t - x) * a) >> 8) : t;
        break;
      }
    }
    d[ch] = static_cast<uint8_t>(out);
  }
}

}  // namespace pixelref
