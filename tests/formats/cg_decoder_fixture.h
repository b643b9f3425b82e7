// The real surface factories and a real CG decoder for the PM, QNT and decoder
// tests, and pictures read back from surfaces.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/surface.h"
#include "formats/cg/decode_cg.h"
#include "graphics/surface/surface_factory.h"
#include "tools/writers/image_writers.h"

namespace cgtest {

using Bytes = std::vector<uint8_t>;

struct Releaser {
  void operator()(IInterface* object) const { object->Release(); }
};
using CGHolder = std::unique_ptr<ICGSurface, Releaser>;

// A surface's pixels as packed rows, with its flags.
struct Pixels {
  int32_t width = 0;
  int32_t height = 0;
  bool hasPixel = false;
  bool hasAlpha = false;
  Bytes bgra;

  const uint8_t* At(int32_t x, int32_t y) const {
    return bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
  }
};

inline Pixels ReadBack(ISurface* surface) {
  Pixels p;
  p.width = surface->GetWidth();
  p.height = surface->GetHeight();
  p.hasPixel = surface->HasPixel();
  p.hasAlpha = surface->HasAlpha();
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* row = surface->GetPixelAddress(0, y);
    p.bgra.insert(p.bgra.end(), row, row + static_cast<size_t>(p.width) * 4);
  }
  return p;
}

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    plain_ = surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid);
    locked_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    ASSERT_TRUE(decodecg::CreateDecodeCG(plain_, locked_));
    decoder_ = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
    ASSERT_NE(decoder_, nullptr);
  }
  void TearDown() override {
    common::SafeRelease(decoder_);
    decodecg::DestroyDecodeCG();
    surfacefactory::DestroySurfaceFactories();
  }

  // Decodes an exact-size copy, so that a read one past the end trips the
  // address sanitizer.
  CGHolder Decode(const Bytes& file) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[file.size() + (file.empty() ? 1 : 0)]);
    std::copy(file.begin(), file.end(), copy.get());
    return CGHolder(decoder_->Decode(copy.get(), static_cast<int32_t>(file.size())));
  }

  ISurfaceFactory* plain_ = nullptr;
  ISurfaceFactory* locked_ = nullptr;
  IDecodeCG2* decoder_ = nullptr;
};

// Random bytes in every channel, alpha included.
inline tools::ImagePixels RandomImage(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  tools::ImagePixels image{width, height, Bytes(static_cast<size_t>(width) * height * 4)};
  for (auto& b : image.bgra) b = static_cast<uint8_t>(random());
  return image;
}

}  // namespace cgtest
