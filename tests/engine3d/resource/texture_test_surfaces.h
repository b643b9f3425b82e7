// Surfaces of any depth for the texture tests, and a factory that counts what it is
// asked for. The heap surfaces of graphics/ are all 32-bit; decoded images of other
// engines need not be.
#pragma once

#include <cstdint>
#include <vector>

#include "common/interface.h"
#include "common/surface.h"
#include "graphics/surface/surface_factory.h"

namespace testsupport {

class TestSurface final : public common::CRefCounted<ISurface> {
 public:
  // Rows carry 3 spare bytes so that a rule that steps by the pitch wrongly shows.
  TestSurface(int32_t width, int32_t height, int32_t bitsPerPixel, bool hasPixel, bool hasAlpha,
              bool alphaPlane = false)
      : width_(width),
        height_(height),
        bitsPerPixel_(bitsPerPixel),
        hasPixel_(hasPixel),
        hasAlpha_(hasAlpha),
        pitch_(width * (bitsPerPixel / 8) + 3),
        pixels_(static_cast<size_t>(pitch_) * static_cast<size_t>(height)),
        plane_(alphaPlane ? static_cast<size_t>(width + 1) * static_cast<size_t>(height) : 0) {}

  // A surface that only claims its size: nothing may address its pixels.
  static TestSurface* Claiming(int32_t width, int32_t height) {
    auto* s = new TestSurface(0, 0, 32, true, false);
    s->width_ = width;
    s->height_ = height;
    return s;
  }

  uint8_t* GetPixelAddress(int32_t x, int32_t y) override {
    return pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(pitch_) +
           static_cast<size_t>(x) * static_cast<size_t>(bitsPerPixel_ / 8);
  }
  uint8_t* GetSecondPlaneAddress(int32_t x, int32_t y) override {
    if (plane_.empty()) return nullptr;
    return plane_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_ + 1) +
           static_cast<size_t>(x);
  }
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  int32_t GetBitsPerPixel() override { return bitsPerPixel_; }
  int32_t GetPitch() override { return pitch_; }
  int32_t GetSecondPlanePitch() override { return plane_.empty() ? 0 : width_ + 1; }
  bool HasPixel() override { return hasPixel_; }
  bool HasAlpha() override { return hasAlpha_; }

 private:
  int32_t width_;
  int32_t height_;
  int32_t bitsPerPixel_;
  bool hasPixel_;
  bool hasAlpha_;
  int32_t pitch_;
  std::vector<uint8_t> pixels_;
  std::vector<uint8_t> plane_;
};

// The locked heap factory, counting requests; `refuse` makes every request fail.
class CountingFactory final : public ISurfaceFactory {
 public:
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  ISurface* CreateWithAlpha(int32_t width, int32_t height, int32_t bitsPerPixel) override {
    ++requests;
    return refuse ? nullptr : heap_.CreateWithAlpha(width, height, bitsPerPixel);
  }
  ISurface* CreatePixelOnly(int32_t width, int32_t height, int32_t bitsPerPixel) override {
    ++requests;
    return refuse ? nullptr : heap_.CreatePixelOnly(width, height, bitsPerPixel);
  }
  ISurface* CreateAlphaOnly(int32_t width, int32_t height) override {
    ++requests;
    return refuse ? nullptr : heap_.CreateAlphaOnly(width, height);
  }

  int requests = 0;
  bool refuse = false;

 private:
  surfacefactory::CSurfaceFactory heap_{true};
};

// Fills every pixel of a 32-bit surface through `bgra(x, y, c)`.
template <typename F>
void Paint(ISurface* s, F bgra) {
  for (int32_t y = 0; y < s->GetHeight(); ++y) {
    uint8_t* p = s->GetPixelAddress(0, y);
    for (int32_t x = 0; x < s->GetWidth(); ++x) {
      for (int c = 0; c < 4; ++c) *p++ = static_cast<uint8_t>(bgra(x, y, c));
    }
  }
}

}  // namespace testsupport
