// What the quad tests share: a surface with guard bands on every side and between
// rows (a write outside its pixels shows as a changed guard byte; under ASan a read
// of a poisoned guard stops the test), seeded inputs and the comparison of buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/surface.h"
#include "sprite/quad/quad_routines.h"
#include "tests/support/sanitizers.h"

#if defined(ZORNA_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#define QUADTEST_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QUADTEST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QUADTEST_POISON(p, n) ((void)(p), (void)(n))
#define QUADTEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace quadtest {

inline constexpr uint8_t kGuardByte = 0xA5;
inline constexpr int32_t kGuardPixels = 8;

// A 32-bit surface (or one that claims another depth) inside a guarded buffer.
// Not counted: it lives on the test's stack; AddRef and Release only count.
class GuardedSurface final : public ISurface {
 public:
  GuardedSurface(int32_t width, int32_t height, bool alpha = false, int32_t bitsPerPixel = 32)
      : width_(width), height_(height), bpp_(bitsPerPixel), alpha_(alpha) {
    const int32_t w = width > 0 ? width : 0, h = height > 0 ? height : 0;
    pitch_ = 4 * (w + kGuardPixels);
    bytes_.assign(static_cast<size_t>(pitch_) * (h + 2 * kGuardPixels), kGuardByte);
    for (int32_t y = 0; y < h; ++y) std::memset(Row(y), 0, 4 * static_cast<size_t>(w));
  }
  ~GuardedSurface() { Unpoison(); }
  GuardedSurface(const GuardedSurface&) = delete;
  GuardedSurface& operator=(const GuardedSurface&) = delete;

  int32_t AddRef() override { return ++refs_; }
  int32_t Release() override { return --refs_; }
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override {
    return Origin() + static_cast<int64_t>(y) * pitch_ + 4 * static_cast<int64_t>(x);
  }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  int32_t GetBitsPerPixel() override { return bpp_; }
  int32_t GetPitch() override { return pitch_; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return true; }
  bool HasAlpha() override { return alpha_; }

  uint8_t* Pixel(int32_t x, int32_t y) { return GetPixelAddress(x, y); }
  void Set(int32_t x, int32_t y, uint32_t bgra) { std::memcpy(Pixel(x, y), &bgra, 4); }
  uint32_t Get(int32_t x, int32_t y) {
    uint32_t p;
    std::memcpy(&p, Pixel(x, y), 4);
    return p;
  }
  void Fill(uint32_t bgra) {
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t x = 0; x < width_; ++x) Set(x, y, bgra);
    }
  }
  void FillRandom(std::mt19937& rng) {
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t x = 0; x < width_; ++x) Set(x, y, static_cast<uint32_t>(rng()));
    }
  }

  // Guards and row tails become unreadable (under ASan) until Unpoison.
  void Poison() {
    if (poisoned_) return;
    poisoned_ = true;
    ForEachGuard([](uint8_t* p, size_t n) { QUADTEST_POISON(p, n); });
  }
  void Unpoison() {
    if (!poisoned_) return;
    poisoned_ = false;
    ForEachGuard([](uint8_t* p, size_t n) { QUADTEST_UNPOISON(p, n); });
  }

  // True when no guard byte changed.
  bool GuardsIntact() {
    Unpoison();
    bool intact = true;
    // A run is all guard bytes when its first is one and it equals itself moved by one.
    ForEachGuard([&](uint8_t* p, size_t n) {
      intact = intact && (n == 0 || (p[0] == kGuardByte && std::memcmp(p, p + 1, n - 1) == 0));
    });
    return intact;
  }

  const std::vector<uint8_t>& Bytes() {
    Unpoison();
    return bytes_;
  }
  void CopyFrom(GuardedSurface& other) { bytes_ = other.Bytes(); }

 private:
  uint8_t* Origin() { return bytes_.data() + static_cast<size_t>(pitch_) * kGuardPixels; }
  uint8_t* Row(int32_t y) { return Origin() + static_cast<size_t>(y) * pitch_; }

  template <class F>
  void ForEachGuard(F f) {
    const size_t rowBytes = 4 * static_cast<size_t>(width_ > 0 ? width_ : 0);
    const int32_t h = height_ > 0 ? height_ : 0;
    f(bytes_.data(), static_cast<size_t>(pitch_) * kGuardPixels);
    for (int32_t y = 0; y < h; ++y) f(Row(y) + rowBytes, pitch_ - rowBytes);
    f(Row(h), static_cast<size_t>(pitch_) * kGuardPixels);
  }

  std::vector<uint8_t> bytes_;
  int32_t width_, height_, pitch_ = 0, bpp_;
  bool alpha_;
  bool poisoned_ = false;
  int32_t refs_ = 1;
};

// Inputs with the fresh record's colours, no clip beyond the target.
inline fenno::QuadInputs BaseInputs(GuardedSurface& target, GuardedSurface& source) {
  fenno::QuadInputs in{};
  in.target = &target;
  in.clip = {0, 0, target.GetWidth(), target.GetHeight()};
  for (auto& c : in.corners) c = {0, 0, 0, 1};
  in.source = &source;
  in.blendRate = 255;
  for (int32_t i = 0; i < 4; ++i) {
    in.multiplyColor[i] = 255;
    in.addColor[i] = 0;
  }
  static const std::vector<uint8_t> kAddClamp = [] {
    std::vector<uint8_t> t(512);
    for (int32_t i = 0; i < 512; ++i) t[i] = static_cast<uint8_t>(i < 255 ? i : 255);
    return t;
  }();
  in.addClamp = kAddClamp.data();
  return in;
}

// Corners x, y (z 0, w 1) in corner order 0..3 and u, v of corners 0..2.
inline void SetQuad(fenno::QuadInputs& in, const float (&xy)[8], const float (&uv)[6]) {
  for (int32_t k = 0; k < 4; ++k) in.corners[k] = {xy[2 * k], xy[2 * k + 1], 0, 1};
  for (int32_t k = 0; k < 3; ++k) {
    in.u[k] = uv[2 * k];
    in.v[k] = uv[2 * k + 1];
  }
}

// The first differing byte of two buffers as a message, or empty.
inline std::string FirstDifference(const std::vector<uint8_t>& got,
                                   const std::vector<uint8_t>& want, int32_t pitch) {
  // Equal buffers are the rule: one memcmp, not an instrumented walk of every byte.
  if (got.size() == want.size() && std::memcmp(got.data(), want.data(), got.size()) == 0) return {};
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    const int64_t row = static_cast<int64_t>(i / pitch) - kGuardPixels;
    const int64_t column = static_cast<int64_t>(i % pitch) / 4;
    return "first difference at buffer row " + std::to_string(row) + " pixel " +
           std::to_string(column) + " byte " + std::to_string(i % 4) + ": got " +
           std::to_string(got[i]) + ", want " + std::to_string(want[i]);
  }
  return {};
}

}  // namespace quadtest
