// Sprites for the inspector's sprite tests: a real sprite table holding surfaces of
// any depth and pitch, their pixels a known pattern and their row padding a marker
// byte, so a reader that strays into the padding shows.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "common/surface.h"
#include "sprite/sprite_record.h"

namespace sprite_test {

inline constexpr uint8_t kPaddingByte = 0xEE;

// The pattern's channels of pixel (x, y); alpha only where the surface has 32 bits.
inline uint8_t PatternBlue(int32_t x, int32_t y) {
  return static_cast<uint8_t>(x * 7 + y);
}
inline uint8_t PatternGreen(int32_t x, int32_t y) {
  return static_cast<uint8_t>(x + y * 11);
}
inline uint8_t PatternRed(int32_t x, int32_t y) {
  return static_cast<uint8_t>(200 - x * 3 - y);
}
inline uint8_t PatternAlpha(int32_t x, int32_t y) {
  return static_cast<uint8_t>(x * 16 + y * 5);
}

struct SurfaceShape {
  int32_t width = 4;
  int32_t height = 3;
  int32_t bits = 32;
  int32_t pitch = 0;  // 0: width x bytes per pixel
  bool hasPixel = true;
  bool hasAlpha = true;
};

// Owned by the test (the table only counts it).
class CTestSurface final : public ISurface {
 public:
  explicit CTestSurface(const SurfaceShape& shape) : shape_(shape) {
    const int32_t step = shape.bits > 0 ? shape.bits / 8 : 0;
    if (shape_.pitch == 0) shape_.pitch = shape.width * step;
    const int32_t rowBytes = std::max(shape_.pitch, shape.width * step);
    bytes_.assign(static_cast<size_t>(std::max(rowBytes, 1)) * std::max(shape.height, 1),
                  kPaddingByte);
    for (int32_t y = 0; y < shape.height && step >= 3; ++y) {
      for (int32_t x = 0; x < shape.width; ++x) {
        uint8_t* p = bytes_.data() + static_cast<size_t>(y) * rowBytes + x * step;
        p[0] = PatternBlue(x, y);
        p[1] = PatternGreen(x, y);
        p[2] = PatternRed(x, y);
        if (step == 4) p[3] = PatternAlpha(x, y);
      }
    }
    rowBytes_ = rowBytes;
  }
  int32_t AddRef() override { return ++refs_; }
  int32_t Release() override { return --refs_; }
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override {
    return bytes_.data() + static_cast<size_t>(y) * rowBytes_ + x * (shape_.bits / 8);
  }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return shape_.width; }
  int32_t GetHeight() override { return shape_.height; }
  int32_t GetBitsPerPixel() override { return shape_.bits; }
  int32_t GetPitch() override { return shape_.pitch; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return shape_.hasPixel; }
  bool HasAlpha() override { return shape_.hasAlpha; }

  // The pattern pixel as the snapshot holds it: blue, green, red, alpha.
  std::array<uint8_t, 4> Expected(int32_t x, int32_t y) const {
    return {PatternBlue(x, y), PatternGreen(x, y), PatternRed(x, y),
            shape_.bits == 32 ? PatternAlpha(x, y) : uint8_t{255}};
  }

 private:
  SurfaceShape shape_;
  int32_t rowBytes_ = 0;
  int32_t refs_ = 1;
  std::vector<uint8_t> bytes_;
};

// A large 32-bit surface of zero pixels whose memory is only touched where it is
// read: a calloc this size is fresh zeroed pages, mapped on the first read.
class CZeroSurface final : public ISurface {
 public:
  CZeroSurface(int32_t width, int32_t height)
      : width_(width),
        height_(height),
        bytes_(static_cast<uint8_t*>(
            std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height), 4))) {}
  ~CZeroSurface() { std::free(bytes_); }
  CZeroSurface(const CZeroSurface&) = delete;
  CZeroSurface& operator=(const CZeroSurface&) = delete;
  bool Allocated() const { return bytes_ != nullptr; }

  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override {
    return bytes_ + (static_cast<size_t>(y) * static_cast<size_t>(width_) + x) * 4;
  }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  int32_t GetBitsPerPixel() override { return 32; }
  int32_t GetPitch() override { return width_ * 4; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return bytes_ != nullptr; }
  bool HasAlpha() override { return true; }

 private:
  int32_t width_, height_;
  uint8_t* bytes_;
};

// A PNG's width and height from its header; -1 for no PNG.
inline std::pair<int, int> PngSize(const std::string& png) {
  if (png.size() < 24 || png.substr(1, 3) != "PNG") return {-1, -1};
  const auto at = [&png](size_t i) { return static_cast<int>(static_cast<uint8_t>(png[i])); };
  return {at(16) << 24 | at(17) << 16 | at(18) << 8 | at(19),
          at(20) << 24 | at(21) << 16 | at(22) << 8 | at(23)};
}

// A sprite manager's view without renderer: records made as the engine makes them.
class CSpriteTableFixture {
 public:
  // A sprite with a surface of `shape` (none when null) at (x, y).
  fenno::CSpriteRecord& Add(int32_t number, const SurfaceShape* shape, int32_t x = 0,
                            int32_t y = 0) {
    fenno::CSpriteRecord& record = *fenno::GetOrCreateSprite(number, view);
    if (shape != nullptr) {
      fenno::SetSpriteSurface(record, &surfaces_.emplace_back(*shape));
    }
    record.x = x;
    record.y = y;
    return record;
  }
  CTestSurface& LastSurface() { return surfaces_.back(); }
  // A sprite whose surface the test owns.
  fenno::CSpriteRecord& AddWith(int32_t number, ISurface* surface) {
    fenno::CSpriteRecord& record = *fenno::GetOrCreateSprite(number, view);
    fenno::SetSpriteSurface(record, surface);
    return record;
  }
  const fenno::CSpriteTable* Table() const { return &view.current; }

 private:
  std::deque<CTestSurface> surfaces_;  // before the view: it outlives the records

 public:
  fenno::CSpriteViewState view{nullptr, nullptr};
};

}  // namespace sprite_test
