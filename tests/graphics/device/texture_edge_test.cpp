/*
 * Uploads small surfaces through an engine's textures and checks which texels past the picture's
 * right and bottom borders receive a copy of its edge. MakeTexture sets the repeat switch and ties
 * a texture to a surface on the test's stack; a test then changes the surface, calls Upload and
 * reads level 0 back through ReadLevel. The device's call log shows which rectangle an upload
 * locked. A test ends by releasing the texture and purging the engine while the surface still
 * exists.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/device/graph_engine.h"
#include "graphics/device/texture.h"
#include "tests/graphics/device/engine_support.h"

namespace graphtest {
namespace texture_edge_test {
namespace {

namespace gpu = platform::gpu;
using graphengine::CTexture;

class PlainSurface final : public ISurface {
 public:
  PlainSurface(int32_t width, int32_t height)
      : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height) {}
  int32_t AddRef() override { return ++count_; }
  int32_t Release() override { return --count_; }  // lives on the test's stack
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override {
    return reinterpret_cast<uint8_t*>(pixels_.data() + static_cast<size_t>(y) * width_ + x);
  }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  int32_t GetBitsPerPixel() override { return 32; }
  int32_t GetPitch() override { return width_ * 4; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return true; }
  bool HasAlpha() override { return true; }
  void Set(int32_t x, int32_t y, uint32_t value) {
    pixels_[static_cast<size_t>(y) * width_ + x] = value;
  }
  uint32_t Get(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

 private:
  int32_t count_ = 1;
  int32_t width_, height_;
  std::vector<uint32_t> pixels_;
};

class TextureEdgeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(engine_->CreateDevice());
  }

  // Copies row by row, because the locked rows lie locked.pitch bytes apart, which may be more
  // than width * 4. A refused lock gives an empty vector, so a size check tells it from a real
  // level.
  std::vector<uint32_t> ReadLevel(CTexture* texture) {
    const int32_t width = texture->GetTextureWidth();
    const int32_t height = texture->GetTextureHeight();
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    gpu::LockedRect locked;
    if (!Device().LockTexture(texture->GetHandle(), 0, nullptr, gpu::lock::kReadOnly, locked))
      return {};
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(pixels.data() + static_cast<size_t>(y) * width,
                  static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch,
                  static_cast<size_t>(width) * 4);
    }
    Device().UnlockTexture(texture->GetHandle(), 0);
    return pixels;
  }

  // The switch is set before the texture is created. The caller owns the returned reference.
  // Creation is checked with EXPECT_TRUE because the ASSERT macros need a function that returns
  // void.
  CTexture* MakeTexture(PlainSurface& surface, bool repeatEdge) {
    auto* texture = static_cast<CTexture*>(engine_->CreateTexture());
    texture->SetRepeatEdgeOnUpload(repeatEdge);
    EXPECT_TRUE(texture->CreateFromSurface(&surface, false));
    return texture;
  }
};

// Changes between uploads must reach the repeated texels, and only one texel
// column and row beyond the picture is written.
TEST_F(TextureEdgeTest, EveryUploadRepeatsTheLastColumnAndRowIntoTheNextTexels) {
  const struct {
    int32_t width, height;
    // Right and bottom are exclusive: 100 x 60 sits in a 128 x 64 texture, so one more column and
    // row give 101 and 61. A side of 64 fills its texture and stays 64.
    std::string lockRect;  // of the uploads after the first
  } cases[] = {
      {100, 60, "[0 0 101 61]"},  // padded both ways
      {64, 60, "[0 0 64 61]"},    // no column to pad
      {100, 64, "[0 0 101 64]"},  // no row to pad
      {64, 32, "[0 0 64 32]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    PlainSurface surface(c.width, c.height);
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) surface.Set(x, y, 0xC0000000u | uint32_t(y << 8) | x);
    CTexture* texture = MakeTexture(surface, true);
    const int32_t tw = texture->GetTextureWidth();
    const int32_t th = texture->GetTextureHeight();
    for (int pass = 0; pass < 3; ++pass) {  // the first upload, then two later ones
      SCOPED_TRACE(pass);
      // A new frame: the edge column and row change.
      for (int32_t y = 0; y < c.height; ++y)
        surface.Set(c.width - 1, y, 0xFF000100u * (pass + 1) + y);
      // The bottom row is written second and so decides the corner pixel. Both products wrap at 32
      // bits, as in 0xFF000100 * 2 = 0xFE000200, which still gives every pass new edge values.
      for (int32_t x = 0; x < c.width; ++x)
        surface.Set(x, c.height - 1, 0xFF010000u * (pass + 1) + x);
      Log().Clear();
      ASSERT_TRUE(texture->Upload());
      if (pass > 0) {
        const auto locks = Log().Lines("LockTexture");
        ASSERT_EQ(locks.size(), 1u);
        EXPECT_NE(locks[0].find(c.lockRect), std::string::npos) << locks[0];
      }
      const std::vector<uint32_t> pixels = ReadLevel(texture);
      ASSERT_EQ(pixels.size(), static_cast<size_t>(tw) * th);
      const int32_t right = std::min(c.width + 1, tw);
      const int32_t bottom = std::min(c.height + 1, th);
      int wrong = 0;
      for (int32_t y = 0; y < bottom; ++y) {
        for (int32_t x = 0; x < right; ++x) {
          // Clamping the position gives the expected repeat: texel (100, 60) must equal surface
          // pixel (99, 59).
          const uint32_t want = surface.Get(std::min(x, c.width - 1), std::min(y, c.height - 1));
          // The increment runs on a mismatch alone, so wrong counts all of them while the first
          // five are named.
          if (pixels[static_cast<size_t>(y) * tw + x] != want && wrong++ < 5)
            ADD_FAILURE() << "texel (" << x << ", " << y << ")";
        }
      }
      EXPECT_EQ(wrong, 0);
    }
    texture->Release();
    engine_->PurgeUnusedObjects();
  }
}

TEST_F(TextureEdgeTest, OtherTexturesKeepTheZeroPaddingAndTheImageOnlyUploads) {
  PlainSurface surface(100, 60);
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 100; ++x) surface.Set(x, y, 0xFF123456);
  CTexture* texture = MakeTexture(surface, false);
  ASSERT_TRUE(texture->Upload());
  Log().Clear();
  ASSERT_TRUE(texture->Upload());
  const auto locks = Log().Lines("LockTexture");
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_NE(locks[0].find("[0 0 100 60]"), std::string::npos) << locks[0];
  const std::vector<uint32_t> pixels = ReadLevel(texture);
  // 128 is the texture's width for a picture 100 wide, so 59 * 128 + 99 is the last image pixel;
  // the next two lines look at its neighbours to the right and below.
  EXPECT_EQ(pixels[59 * 128 + 99], 0xFF123456u);
  EXPECT_EQ(pixels[59 * 128 + 100], 0u);
  EXPECT_EQ(pixels[60 * 128 + 99], 0u);
  texture->Release();
  engine_->PurgeUnusedObjects();
}

TEST_F(TextureEdgeTest, TheRepeatSurvivesADeviceLoss) {
  PlainSurface surface(100, 60);
  CTexture* texture = MakeTexture(surface, true);
  ASSERT_TRUE(texture->Upload());
  ASSERT_TRUE(LoseAndRestoreDevice());
  ASSERT_TRUE(texture->IsCreated());
  for (int pass = 0; pass < 2; ++pass) {
    // This one corner pixel feeds three texels past the picture. The surface starts as zeros, so a
    // non-zero value is needed to tell a repeat from zero padding, and the second pass adds 1 to
    // show up a stale copy.
    surface.Set(99, 59, 0xFFABCDEFu + pass);
    ASSERT_TRUE(texture->Upload());
    const std::vector<uint32_t> pixels = ReadLevel(texture);
    EXPECT_EQ(pixels[59 * 128 + 100], 0xFFABCDEFu + pass);
    EXPECT_EQ(pixels[60 * 128 + 99], 0xFFABCDEFu + pass);
    EXPECT_EQ(pixels[60 * 128 + 100], 0xFFABCDEFu + pass);
  }
  texture->Release();
  engine_->PurgeUnusedObjects();
}

}  // namespace
}  // namespace texture_edge_test
}  // namespace graphtest
