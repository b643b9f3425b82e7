// The OpenGL backend on whatever context this machine gives (llvmpipe through EGL
// in CI): pixels are read back and compared exactly.
#include "platform/gpu/gl_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/debug_output.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl_call_counter.h"
#include "platform/gpu/recording_device.h"
#include "platform/shader/shader_compiler.h"

namespace platform::gpu {
namespace {

struct Vertex {  // kXyzRhw | kDiffuse | kTex1
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
constexpr uint32_t kVertexFvf = fvf::kXyzRhw | fvf::kDiffuse | fvf::kTex1;

class GlDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context on this machine";
    adapter_ = CreateOpenGLAdapter();
    device_ = MakeDevice(16, 8);
    ASSERT_NE(device_, nullptr);
  }

  std::unique_ptr<IDevice> MakeDevice(uint32_t width, uint32_t height) {
    PresentParameters p;
    p.backBufferWidth = width;
    p.backBufferHeight = height;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = fmt::kD16;
    return adapter_->CreateDevice(p, create::kHardwareVertexProcessing);
  }

  std::vector<uint32_t> Read(SurfaceHandle surface) {
    SurfaceDesc desc;
    EXPECT_TRUE(device_->GetSurfaceDesc(surface, desc));
    std::vector<uint32_t> pixels(desc.width * desc.height, 0xDEADBEEF);
    EXPECT_TRUE(
        device_->ReadRenderTarget(surface, pixels.data(), static_cast<int32_t>(desc.width * 4)));
    return pixels;
  }

  // A render-target texture and its surface, made the render target.
  SurfaceHandle MakeTarget(uint32_t width, uint32_t height) {
    const TextureHandle texture = device_->CreateTexture(width, height, 1, usage::kRenderTarget,
                                                         fmt::kA8R8G8B8, pool::kDefault);
    EXPECT_TRUE(texture);
    const SurfaceHandle surface = device_->GetSurfaceLevel(texture, 0);
    EXPECT_TRUE(device_->SetRenderTarget(0, surface));
    EXPECT_TRUE(device_->SetDepthStencilSurface({}));
    return surface;
  }

  // A quad over pixels [x0, x1) x [y0, y1), Direct3D 9 style (half a pixel up-left).
  void DrawQuad(int x0, int y0, int x1, int y1, uint32_t colour, float z = 0.5f) {
    const float l = static_cast<float>(x0) - 0.5f, t = static_cast<float>(y0) - 0.5f;
    const float r = static_cast<float>(x1) - 0.5f, b = static_cast<float>(y1) - 0.5f;
    const Vertex quad[4] = {{l, t, z, 1, colour, 0, 0},
                            {r, t, z, 1, colour, 1, 0},
                            {l, b, z, 1, colour, 0, 1},
                            {r, b, z, 1, colour, 1, 1}};
    if (!buffer_) {
      buffer_ = device_->CreateVertexBuffer(sizeof(quad), usage::kWriteOnly | usage::kDynamic,
                                            kVertexFvf, pool::kDefault);
      ASSERT_TRUE(buffer_);
    }
    void* bytes = device_->LockVertexBuffer(buffer_, 0, 0, lock::kDiscard);
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, quad, sizeof(quad));
    ASSERT_TRUE(device_->UnlockVertexBuffer(buffer_));
    ASSERT_TRUE(device_->SetFVF(kVertexFvf));
    ASSERT_TRUE(device_->SetStreamSource(0, buffer_, 0, sizeof(Vertex)));
    ASSERT_TRUE(device_->DrawPrimitive(prim::kTriangleStrip, 0, 2));
  }

  std::unique_ptr<IAdapter> adapter_;
  std::unique_ptr<IDevice> device_;
  VertexBufferHandle buffer_;
};

TEST_F(GlDeviceTest, ClearColoursReadBackAsBgraBytes) {
  const SurfaceHandle back = device_->GetBackBuffer();
  const SurfaceHandle target = MakeTarget(4, 4);
  struct Case {
    uint32_t argb;
    uint32_t backExpected;  // the back buffer has no alpha: it reads 255
  };
  for (const Case& c :
       {Case{0x00000000, 0xFF000000}, Case{0x80FF0000, 0xFFFF0000}, Case{0xFF00FF00, 0xFF00FF00},
        Case{0x400000FF, 0xFF0000FF}, Case{0x12345678, 0xFF345678}}) {
    ASSERT_TRUE(device_->SetRenderTarget(0, back));
    ASSERT_TRUE(device_->Clear(clear::kTarget, c.argb, 1.0f, 0));
    for (uint32_t pixel : Read(back)) ASSERT_EQ(pixel, c.backExpected) << std::hex << c.argb;
    ASSERT_TRUE(device_->SetRenderTarget(0, target));
    ASSERT_TRUE(device_->Clear(clear::kTarget, c.argb, 1.0f, 0));
    for (uint32_t pixel : Read(target)) ASSERT_EQ(pixel, c.argb);
  }
  uint8_t bytes[4];
  std::memcpy(bytes, &Read(target)[0], 4);
  EXPECT_EQ(bytes[0], 0x78);  // blue first in memory
  EXPECT_EQ(bytes[3], 0x12);
}

TEST_F(GlDeviceTest, ClearCoversTheViewportAndRowZeroIsTheTop) {
  const SurfaceHandle back = device_->GetBackBuffer();
  ASSERT_TRUE(device_->Clear(clear::kTarget, 0xFF000000, 1.0f, 0));
  ASSERT_TRUE(device_->SetViewport(Viewport{3, 0, 2, 1, 0.0f, 1.0f}));
  ASSERT_TRUE(device_->Clear(clear::kTarget, 0xFFFF0000, 1.0f, 0));
  const std::vector<uint32_t> pixels = Read(back);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      const bool inside = y == 0 && (x == 3 || x == 4);
      ASSERT_EQ(pixels[y * 16 + x], inside ? 0xFFFF0000u : 0xFF000000u) << x << "," << y;
    }
  }
}

// A viewport that reaches past the target, or starts left of or above it, maps the
// view as a larger target would and clears and draws only the target's part: the
// pixels equal those of the same view drawn wholly inside a larger target.
TEST_F(GlDeviceTest, AViewportPastTheTargetDrawsItsPartAsALargerTargetWould) {
  struct ClipVertex {  // kXyz | kDiffuse, in clip space
    float x, y, z;
    uint32_t diffuse;
  };
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  ASSERT_TRUE(device_->SetRenderState(rs::kZEnable, 0));
  ASSERT_TRUE(device_->SetRenderState(rs::kLighting, 0));
  // Two triangles that tell every corner of the view apart.
  const ClipVertex shape[6] = {{-1.0f, 1.0f, 0.5f, 0xFFFF0000},  {0.5f, 1.0f, 0.5f, 0xFFFF0000},
                               {-1.0f, -0.5f, 0.5f, 0xFFFF0000}, {1.0f, -1.0f, 0.5f, 0xFF00FF00},
                               {0.0f, -1.0f, 0.5f, 0xFF00FF00},  {1.0f, 0.25f, 0.5f, 0xFF00FF00}};
  const VertexBufferHandle buffer = device_->CreateVertexBuffer(
      sizeof(shape), usage::kWriteOnly, fvf::kXyz | fvf::kDiffuse, pool::kDefault);
  ASSERT_TRUE(buffer);
  void* bytes = device_->LockVertexBuffer(buffer, 0, 0, 0);
  ASSERT_NE(bytes, nullptr);
  std::memcpy(bytes, shape, sizeof(shape));
  ASSERT_TRUE(device_->UnlockVertexBuffer(buffer));
  constexpr int32_t kView = 8;
  const auto drawView = [&](int32_t x, int32_t y) {
    ASSERT_TRUE(device_->SetViewport(Viewport{x, y, kView, kView, 0.0f, 1.0f}));
    ASSERT_TRUE(device_->Clear(clear::kTarget, 0xFF0000FF, 1.0f, 0));
    ASSERT_TRUE(device_->SetFVF(fvf::kXyz | fvf::kDiffuse));
    ASSERT_TRUE(device_->SetStreamSource(0, buffer, 0, sizeof(ClipVertex)));
    ASSERT_TRUE(device_->DrawPrimitive(prim::kTriangleList, 0, 2));
  };
  // The view wholly inside a target three views wide.
  const SurfaceHandle large = MakeTarget(3 * kView, 3 * kView);
  ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
  drawView(kView, kView);
  const std::vector<uint32_t> whole = Read(large);
  for (const uint32_t colour : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}) {
    ASSERT_NE(std::count(whole.begin(), whole.end(), colour), 0) << std::hex << colour;
  }
  const SurfaceHandle small = MakeTarget(kView, kView);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{-3, 2}, std::pair{5, -6}, std::pair{-7, -7},
                             std::pair{6, 7}, std::pair{3, -1}}) {
    ASSERT_TRUE(device_->SetViewport(Viewport{0, 0, kView, kView, 0.0f, 1.0f}));
    ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
    drawView(x, y);
    const std::vector<uint32_t> pixels = Read(small);
    for (int32_t v = 0; v < kView; ++v) {
      for (int32_t u = 0; u < kView; ++u) {
        const bool inView = u >= x && u < x + kView && v >= y && v < y + kView;
        const uint32_t expected =
            inView ? whole[static_cast<size_t>((v - y + kView) * 3 * kView + (u - x + kView))] : 0;
        ASSERT_EQ(pixels[static_cast<size_t>(v * kView + u)], expected)
            << "view at " << x << "," << y << ", pixel " << u << "," << v;
      }
    }
  }
  device_->Release(buffer);
}

TEST_F(GlDeviceTest, PretransformedQuadCoversExactlyItsPixels) {
  const SurfaceHandle target = MakeTarget(8, 8);
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  struct Case {
    int x0, y0, x1, y1;
  };
  for (const Case& c : {Case{0, 0, 8, 8}, Case{2, 1, 6, 4}, Case{0, 0, 1, 1}, Case{7, 5, 8, 8}}) {
    ASSERT_TRUE(device_->Clear(clear::kTarget, 0x00000000, 1.0f, 0));
    ASSERT_TRUE(device_->BeginScene());
    DrawQuad(c.x0, c.y0, c.x1, c.y1, 0xFF20C040);
    ASSERT_TRUE(device_->EndScene());
    const std::vector<uint32_t> pixels = Read(target);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        ASSERT_EQ(pixels[y * 8 + x], inside ? 0xFF20C040u : 0u)
            << "pixel " << x << "," << y << " of quad " << c.x0 << "," << c.y0;
      }
    }
  }
}

TEST_F(GlDeviceTest, TextureBytesArriveTexelForTexel) {
  const TextureHandle texture = device_->CreateTexture(4, 4, 1, 0, fmt::kA8R8G8B8, pool::kManaged);
  ASSERT_TRUE(texture);
  LockedRect locked;
  ASSERT_TRUE(device_->LockTexture(texture, 0, nullptr, 0, locked));
  ASSERT_EQ(locked.pitch, 16);
  std::vector<uint32_t> picture(16);
  for (uint32_t i = 0; i < 16; ++i) picture[i] = 0x10000000u * (i % 16) + 0x00112233u * i + 7;
  for (int y = 0; y < 4; ++y) {
    std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &picture[y * 4], 16);
  }
  ASSERT_TRUE(device_->UnlockTexture(texture, 0));

  const SurfaceHandle target = MakeTarget(4, 4);
  ASSERT_TRUE(device_->SetTexture(0, texture));
  ASSERT_TRUE(device_->SetTextureStageState(0, tss::kColorOp, top::kSelectArg1));
  ASSERT_TRUE(device_->SetTextureStageState(0, tss::kAlphaOp, top::kSelectArg1));
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
  DrawQuad(0, 0, 4, 4, 0xFFFFFFFF);
  EXPECT_EQ(Read(target), picture);

  // A partial lock uploads only its rectangle.
  const Rect corner{2, 3, 4, 4};
  ASSERT_TRUE(device_->LockTexture(texture, 0, &corner, 0, locked));
  std::memset(locked.bits, 0xFF, 8);
  ASSERT_TRUE(device_->UnlockTexture(texture, 0));
  picture[14] = picture[15] = 0xFFFFFFFF;
  DrawQuad(0, 0, 4, 4, 0xFFFFFFFF);
  EXPECT_EQ(Read(target), picture);
}

// A texture that asks for its mip levels gets each as the mean of the level above,
// and a lock of part of the first level reaches the levels below it.
TEST_F(GlDeviceTest, MadeMipLevelsAverageTheLevelAboveAndFollowALock) {
  const TextureHandle texture =
      device_->CreateTexture(8, 8, 0, usage::kAutoGenMipMap, fmt::kA8R8G8B8, pool::kManaged);
  ASSERT_TRUE(texture);
  std::vector<uint32_t> picture(64);
  for (uint32_t i = 0; i < 64; ++i) picture[i] = 0x9E3779B9u * (i + 1);
  const auto write = [&](const Rect* rect) {
    LockedRect locked;
    ASSERT_TRUE(device_->LockTexture(texture, 0, rect, 0, locked));
    const Rect r = rect != nullptr ? *rect : Rect{0, 0, 8, 8};
    for (int y = r.top; y < r.bottom; ++y) {
      std::memcpy(static_cast<uint8_t*>(locked.bits) + (y - r.top) * locked.pitch,
                  &picture[y * 8 + r.left], (r.right - r.left) * 4);
    }
    ASSERT_TRUE(device_->UnlockTexture(texture, 0));
  };
  // Level 2 (2 x 2), each byte rounded to nearest at each level, as the model of
  // the averaging says.
  const auto levelTwo = [&] {
    std::vector<uint32_t> level(picture);
    for (uint32_t side = 8; side > 2; side /= 2) {
      std::vector<uint32_t> next(side * side / 4);
      for (uint32_t y = 0; y < side / 2; ++y) {
        for (uint32_t x = 0; x < side / 2; ++x) {
          uint32_t texel = 0;
          for (int shift = 0; shift < 32; shift += 8) {
            uint32_t sum = 2;
            for (uint32_t dy = 0; dy < 2; ++dy)
              for (uint32_t dx = 0; dx < 2; ++dx)
                sum += (level[(2 * y + dy) * side + 2 * x + dx] >> shift) & 0xFF;
            texel |= (sum / 4) << shift;
          }
          next[y * side / 2 + x] = texel;
        }
      }
      level = std::move(next);
    }
    return level;
  };
  write(nullptr);

  const SurfaceHandle target = MakeTarget(2, 2);
  ASSERT_TRUE(device_->SetTexture(0, texture));
  ASSERT_TRUE(device_->SetTextureStageState(0, tss::kColorOp, top::kSelectArg1));
  ASSERT_TRUE(device_->SetTextureStageState(0, tss::kAlphaOp, top::kSelectArg1));
  ASSERT_TRUE(device_->SetSamplerState(0, samp::kMinFilter, texfilter::kPoint));
  ASSERT_TRUE(device_->SetSamplerState(0, samp::kMipFilter, texfilter::kPoint));
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  DrawQuad(0, 0, 2, 2, 0xFFFFFFFF);
  EXPECT_EQ(Read(target), levelTwo());

  const Rect corner{5, 6, 8, 8};
  for (int y = corner.top; y < corner.bottom; ++y)
    for (int x = corner.left; x < corner.right; ++x) picture[y * 8 + x] = 0xFFFFFFFFu;
  write(&corner);
  DrawQuad(0, 0, 2, 2, 0xFFFFFFFF);
  EXPECT_EQ(Read(target), levelTwo());
}

// Every format that can ask for mip levels, made on the CPU or by the driver: the
// texture drawn at a quarter of its size (level 2) is, pixel for pixel, the mean of the
// 4 x 4 pixels the same texture gives drawn whole (level 0), within the rounding of the
// format's channels.
TEST_F(GlDeviceTest, MipLevelsOfEveryFormatAverageWhatTheFirstLevelShows) {
  struct Format {
    uint32_t format;
    uint32_t bytes;
    int tolerance;
  };
  const Format formats[] = {{fmt::kA8R8G8B8, 4, 2}, {fmt::kX8R8G8B8, 4, 2},
                            {fmt::kA8, 1, 2},       {fmt::kR5G6B5, 2, 10},
                            {fmt::kR32F, 4, 2},     {fmt::kA32B32G32R32F, 16, 2},
                            {fmt::kR16F, 2, 2},     {fmt::kA16B16G16R16F, 8, 2}};
  // Halves of 0, 1/4, 1/2, 3/4 and 1: exact in both float sizes.
  const uint16_t halves[] = {0x0000, 0x3400, 0x3800, 0x3A00, 0x3C00};
  const auto channel = [](uint32_t pixel, int shift) {
    return static_cast<int>(pixel >> shift & 0xFF);
  };
  uint32_t seed = 7;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (const Format& f : formats) {
    SCOPED_TRACE(testing::Message() << "format " << f.format);
    const TextureHandle texture =
        device_->CreateTexture(8, 8, 0, usage::kAutoGenMipMap, f.format, pool::kManaged);
    ASSERT_TRUE(texture);
    LockedRect locked;
    ASSERT_TRUE(device_->LockTexture(texture, 0, nullptr, 0, locked));
    for (int y = 0; y < 8; ++y) {
      auto* row = static_cast<uint8_t*>(locked.bits) + y * locked.pitch;
      for (uint32_t i = 0; i < 8 * f.bytes;) {
        if (f.format == fmt::kR32F || f.format == fmt::kA32B32G32R32F) {
          const float v = static_cast<float>(next() % 256) / 255.0f;
          std::memcpy(row + i, &v, 4);
          i += 4;
        } else if (f.format == fmt::kR16F || f.format == fmt::kA16B16G16R16F) {
          std::memcpy(row + i, &halves[next() % 5], 2);
          i += 2;
        } else {
          row[i++] = static_cast<uint8_t>(next());
        }
      }
    }
    ASSERT_TRUE(device_->UnlockTexture(texture, 0));
    ASSERT_TRUE(device_->SetTexture(0, texture));
    ASSERT_TRUE(device_->SetTextureStageState(0, tss::kColorOp, top::kSelectArg1));
    ASSERT_TRUE(device_->SetTextureStageState(0, tss::kAlphaOp, top::kSelectArg1));
    ASSERT_TRUE(device_->SetSamplerState(0, samp::kMinFilter, texfilter::kPoint));
    ASSERT_TRUE(device_->SetSamplerState(0, samp::kMagFilter, texfilter::kPoint));
    ASSERT_TRUE(device_->SetSamplerState(0, samp::kMipFilter, texfilter::kPoint));
    ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
    const SurfaceHandle whole = MakeTarget(8, 8);
    DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);
    const std::vector<uint32_t> first = Read(whole);
    const SurfaceHandle quarter = MakeTarget(2, 2);
    DrawQuad(0, 0, 2, 2, 0xFFFFFFFF);
    const std::vector<uint32_t> third = Read(quarter);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) {
        for (int shift = 0; shift < 32; shift += 8) {
          int sum = 0;
          for (int dy = 0; dy < 4; ++dy)
            for (int dx = 0; dx < 4; ++dx)
              sum += channel(first[(4 * y + dy) * 8 + 4 * x + dx], shift);
          EXPECT_NEAR(channel(third[y * 2 + x], shift), sum / 16.0, f.tolerance)
              << "pixel " << x << "," << y << " bits " << shift;
        }
      }
    }
    device_->Release(texture);
  }
}

// Plain textures keep their bytes in another order than render targets: reading a
// level back gives the bytes written, a copy between two plain textures keeps them,
// and a copy across the two kinds is refused rather than swapping red and blue.
TEST_F(GlDeviceTest, PlainTextureLevelsReadBackAndCopyTheirOwnBytes) {
  std::vector<uint32_t> picture(16);
  for (uint32_t i = 0; i < 16; ++i) picture[i] = 0x80000000u + 0x00010203u * i + 0x00400010u;
  TextureHandle plain[2];
  for (TextureHandle& texture : plain) {
    texture = device_->CreateTexture(4, 4, 1, 0, fmt::kA8R8G8B8, pool::kManaged);
    ASSERT_TRUE(texture);
  }
  LockedRect locked;
  ASSERT_TRUE(device_->LockTexture(plain[0], 0, nullptr, 0, locked));
  for (int y = 0; y < 4; ++y) {
    std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &picture[y * 4], 16);
  }
  ASSERT_TRUE(device_->UnlockTexture(plain[0], 0));
  const SurfaceHandle source = device_->GetSurfaceLevel(plain[0], 0);
  const SurfaceHandle copy = device_->GetSurfaceLevel(plain[1], 0);
  EXPECT_EQ(Read(source), picture);
  ASSERT_TRUE(device_->StretchRect(source, nullptr, copy, nullptr, texfilter::kPoint));
  EXPECT_EQ(Read(copy), picture);

  const SurfaceHandle target = MakeTarget(4, 4);
  EXPECT_FALSE(device_->StretchRect(source, nullptr, target, nullptr, texfilter::kPoint));
  EXPECT_FALSE(device_->StretchRect(target, nullptr, source, nullptr, texfilter::kPoint));
  EXPECT_EQ(Read(source), picture);
}

TEST_F(GlDeviceTest, DepthTestFollowsZEnable) {
  const SurfaceHandle back = device_->GetBackBuffer();
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  struct Case {
    uint32_t zEnable;
    uint32_t expected;
  };
  for (const Case& c : {Case{zb::kTrue, 0xFFFF0000u}, Case{zb::kFalse, 0xFF00FF00u}}) {
    ASSERT_TRUE(device_->SetRenderState(rs::kZEnable, c.zEnable));
    ASSERT_TRUE(device_->Clear(clear::kTarget | clear::kZBuffer, 0, 1.0f, 0));
    DrawQuad(0, 0, 16, 8, 0xFFFF0000, 0.25f);  // near
    DrawQuad(0, 0, 16, 8, 0xFF00FF00, 0.75f);  // far: hidden only with the test on
    for (uint32_t pixel : Read(back)) ASSERT_EQ(pixel, c.expected) << c.zEnable;
  }
}

// A depth texture takes a rectangle of the depth a draw left, texel for texel, and
// sampled gives that depth in every channel.
TEST_F(GlDeviceTest, ADepthTextureHoldsTheDepthCopiedIntoItInEveryChannel) {
  const SurfaceHandle back = device_->GetBackBuffer();
  ASSERT_TRUE(device_->SetRenderTarget(0, back));
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  ASSERT_TRUE(device_->Clear(clear::kTarget | clear::kZBuffer, 0, 1.0f, 0));
  DrawQuad(0, 0, 8, 8, 0xFFFF0000, 0.25f);
  DrawQuad(8, 0, 16, 4, 0xFF00FF00, 0.75f);  // below it the clear depth stays
  const SurfaceHandle depth = device_->GetDepthStencilSurface();
  ASSERT_TRUE(depth);

  EXPECT_FALSE(device_->CreateTexture(8, 4, 2, usage::kDepthStencil, fmt::kD16, pool::kDefault));
  EXPECT_FALSE(
      device_->CreateTexture(8, 4, 1, usage::kDepthStencil, fmt::kA8R8G8B8, pool::kDefault));
  const TextureHandle texture =
      device_->CreateTexture(8, 4, 1, usage::kDepthStencil, fmt::kD16, pool::kDefault);
  ASSERT_TRUE(texture);
  LockedRect locked;
  EXPECT_FALSE(device_->LockTexture(texture, 0, nullptr, 0, locked));
  const SurfaceHandle level = device_->GetSurfaceLevel(texture, 0);
  SurfaceDesc desc;
  ASSERT_TRUE(device_->GetSurfaceDesc(level, desc));
  EXPECT_EQ(desc.format, fmt::kD16);
  // Colour never copies into depth.
  EXPECT_FALSE(device_->StretchRect(back, nullptr, level, nullptr, texfilter::kPoint));
  const Rect from{4, 2, 12, 6}, to{0, 0, 8, 4};
  ASSERT_TRUE(device_->StretchRect(depth, &from, level, &to, texfilter::kPoint));

  const SurfaceHandle target = MakeTarget(8, 4);
  ASSERT_TRUE(device_->SetTexture(0, texture));
  ASSERT_TRUE(device_->SetTextureStageState(0, tss::kColorOp, top::kSelectArg1));
  ASSERT_TRUE(device_->SetTextureStageState(0, tss::kAlphaOp, top::kSelectArg1));
  ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
  DrawQuad(0, 0, 8, 4, 0xFFFFFFFF);
  const std::vector<uint32_t> pixels = Read(target);
  ASSERT_EQ(pixels.size(), 32u);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Source (x + 4, y + 2): the near quad left of 8, the far one above row 4.
      const float z = x < 4 ? 0.25f : (y < 2 ? 0.75f : 1.0f);
      const uint32_t pixel = pixels[static_cast<size_t>(y * 8 + x)];
      for (int c = 0; c < 4; ++c) {
        const int got = static_cast<int>((pixel >> (8 * c)) & 0xFF);
        EXPECT_NEAR(got, z * 255.0f, 1.0f) << x << "," << y << " channel " << c;
      }
    }
  }
  device_->Release(texture);
}

TEST_F(GlDeviceTest, ForcedLossInvalidatesEverythingAndResetComesBack) {
  const TextureHandle texture = device_->CreateTexture(4, 4, 1, 0, fmt::kA8R8G8B8, pool::kManaged);
  ASSERT_TRUE(texture);
  DrawQuad(0, 0, 2, 2, 0xFFFFFFFF);
  ASSERT_EQ(device_->TestCooperativeLevel(), kOk);

  device_->ForceDeviceLoss();
  EXPECT_EQ(device_->TestCooperativeLevel(), kErrDeviceLost);
  EXPECT_EQ(device_->TestCooperativeLevel(), kErrDeviceNotReset);
  EXPECT_EQ(device_->Present(), kErrDeviceLost);
  EXPECT_EQ(device_->LockVertexBuffer(buffer_, 0, 0, 0), nullptr);
  EXPECT_FALSE(device_->SetTexture(0, texture));
  EXPECT_FALSE(device_->CreateTexture(4, 4, 1, 0, fmt::kA8R8G8B8, pool::kManaged));
  EXPECT_FALSE(device_->Clear(clear::kTarget, 0, 1.0f, 0));

  ASSERT_TRUE(device_->Reset());
  EXPECT_EQ(device_->TestCooperativeLevel(), kOk);
  // Old handles stay dead; new ones work from Direct3D's default state.
  EXPECT_FALSE(device_->SetTexture(0, texture));
  EXPECT_EQ(device_->LockVertexBuffer(buffer_, 0, 0, 0), nullptr);
  uint32_t cull = 0;
  ASSERT_TRUE(device_->GetRenderState(rs::kCullMode, cull));
  EXPECT_EQ(cull, cull::kCcw);
  buffer_ = {};
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  ASSERT_TRUE(device_->Clear(clear::kTarget | clear::kZBuffer, 0xFF000000, 1.0f, 0));
  DrawQuad(0, 0, 16, 8, 0xFF0000FF);
  for (uint32_t pixel : Read(device_->GetBackBuffer())) ASSERT_EQ(pixel, 0xFF0000FFu);

  // The engine's way back: drop the lost device and make a new one.
  device_->ForceDeviceLoss();
  device_ = MakeDevice(8, 8);
  ASSERT_NE(device_, nullptr);
  ASSERT_TRUE(device_->Clear(clear::kTarget, 0xFF123456, 1.0f, 0));
  for (uint32_t pixel : Read(device_->GetBackBuffer())) ASSERT_EQ(pixel, 0xFF123456u);
}

// Direct3D 9 drops a state set to the value it has; the device sends a draw's GL
// state only where it differs from what the context already holds. The recording
// device in front shows every call made; the counter, what reached GL.
TEST_F(GlDeviceTest, DrawsSendOnlyTheStatesThatChanged) {
  const auto log = std::make_shared<RecordingLog>();
  device_ = CreateRecordingDevice(log, std::move(device_));
  ASSERT_TRUE(device_->SetRenderState(rs::kAlphaBlendEnable, 1));
  ASSERT_TRUE(device_->SetRenderState(rs::kZEnable, zb::kTrue));
  struct Case {
    uint32_t state;  // a render state, or kSampler + a sampler-0 state
    uint32_t value;  // differs from the default
    const char* sends;
  };
  constexpr uint32_t kSampler = 0x1000;
  const Case cases[] = {
      {rs::kSrcBlend, blend::kSrcAlpha, "glBlendFuncSeparate"},
      {rs::kBlendOp, blendop::kSubtract, "glBlendEquationSeparate"},
      {rs::kBlendFactor, 0x80FF0000, "glBlendColor"},
      {rs::kZFunc, cmp::kGreater, "glDepthFunc"},
      {rs::kZWriteEnable, 0, "glDepthMask"},
      {rs::kCullMode, cull::kCw, "glCullFace"},
      {rs::kFillMode, fill::kWireframe, "glPolygonMode"},
      {rs::kColorWriteEnable, 0x7, "glColorMask"},
      {kSampler + samp::kMagFilter, texf::kLinear, "glSamplerParameteri"},
  };
  const auto set = [&](const Case& c, uint32_t value) {
    if (c.state >= kSampler) return device_->SetSamplerState(0, c.state - kSampler, value);
    return device_->SetRenderState(c.state, value);
  };
  DrawQuad(0, 0, 2, 2, 0xFFFFFFFF);
  for (const Case& c : cases) {
    uint32_t old = texf::kPoint;  // the sampler's default
    if (c.state < kSampler) {
      ASSERT_TRUE(device_->GetRenderState(c.state, old));
    }
    GlCallCounter counter;
    ASSERT_TRUE(set(c, old));
    ASSERT_TRUE(set(c, old));
    DrawQuad(0, 0, 2, 2, 0xFFFFFFFF);
    EXPECT_EQ(counter.Count(c.sends), 0u) << c.sends << ": the value it had";
    ASSERT_TRUE(set(c, c.value));
    ASSERT_TRUE(set(c, old));
    DrawQuad(0, 0, 2, 2, 0xFFFFFFFF);
    EXPECT_EQ(counter.Count(c.sends), 0u) << c.sends << ": changed and changed back";
    log->Clear();
    ASSERT_TRUE(set(c, c.value));
    ASSERT_TRUE(set(c, c.value));
    DrawQuad(0, 0, 2, 2, 0xFFFFFFFF);
    EXPECT_EQ(log->Count("SetRenderState") + log->Count("SetSamplerState"), 2u);
    EXPECT_EQ(counter.Count(c.sends), 1u) << c.sends << ": set twice";
    DrawQuad(0, 0, 2, 2, 0xFFFFFFFF);
    EXPECT_EQ(counter.Count(c.sends), 1u) << c.sends << ": a second draw";
    ASSERT_TRUE(set(c, old));
    DrawQuad(0, 0, 2, 2, 0xFFFFFFFF);
    EXPECT_EQ(counter.Count(c.sends), 2u) << c.sends << ": back to the default";
  }
}

// A reset makes a new context, so what the old one held is sent again.
TEST_F(GlDeviceTest, StatesAreSentAgainAfterAReset) {
  const auto log = std::make_shared<RecordingLog>();
  adapter_ = CreateRecordingAdapter(log, CreateOpenGLAdapter());
  device_ = MakeDevice(16, 8);
  ASSERT_NE(device_, nullptr);
  const auto draw = [&] {
    ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kCw));
    ASSERT_TRUE(device_->SetRenderState(rs::kAlphaBlendEnable, 1));
    ASSERT_TRUE(device_->SetRenderState(rs::kSrcBlend, blend::kSrcAlpha));
    DrawQuad(0, 0, 2, 2, 0xFFFFFFFF);
  };
  draw();
  GlCallCounter counter;
  draw();
  EXPECT_EQ(counter.Count("glCullFace") + counter.Count("glBlendFuncSeparate"), 0u);
  for (const bool lose : {false, true}) {
    if (lose) device_->ForceDeviceLoss();
    ASSERT_TRUE(device_->Reset());
    buffer_ = {};
    counter.Clear();
    draw();
    EXPECT_EQ(counter.Count("glCullFace"), 1u) << lose;
    EXPECT_EQ(counter.Count("glBlendFuncSeparate"), 1u) << lose;
    EXPECT_EQ(counter.Count("glSamplerParameteri"), 5u) << lose;  // wrap 3, filters 2
  }
  EXPECT_EQ(log->Count("Reset"), 2u);
}

TEST_F(GlDeviceTest, CapabilitiesMatchWhatTheDeviceMakes) {
  Caps caps;
  ASSERT_TRUE(adapter_->GetDeviceCaps(caps));
  EXPECT_GE(caps.vertexShaderVersion, VertexShaderVersion(3, 0));
  EXPECT_GE(caps.pixelShaderVersion, PixelShaderVersion(3, 0));
  EXPECT_GE(caps.maxAnisotropy, 1u);
  EXPECT_EQ((caps.textureFilterCaps & filtercaps::kMinAnisotropic) != 0, caps.maxAnisotropy > 1);
  EXPECT_TRUE(adapter_->CheckDeviceMultiSampleType(fmt::kX8R8G8B8, 0));
  for (uint32_t samples : {2u, 4u, 8u, 16u}) {
    const bool supported = adapter_->CheckDeviceMultiSampleType(fmt::kX8R8G8B8, samples);
    const SurfaceHandle target =
        device_->CreateRenderTarget(8, 8, fmt::kA8R8G8B8, samples, 0, false);
    EXPECT_EQ(static_cast<bool>(target), supported) << samples;
    device_->Release(target);
  }
  EXPECT_TRUE(
      adapter_->CheckDeviceFormat(usage::kRenderTarget, ResourceType::kTexture, fmt::kA8R8G8B8));
  EXPECT_TRUE(adapter_->CheckDeviceFormat(usage::kRenderTarget, ResourceType::kTexture,
                                          fmt::kA16B16G16R16F));
  EXPECT_FALSE(adapter_->CheckDeviceFormat(usage::kRenderTarget, ResourceType::kTexture, fmt::kA8));
  EXPECT_FALSE(adapter_->CheckDeviceFormat(0, ResourceType::kTexture, 12345));
}

TEST_F(GlDeviceTest, MultisampledTargetResolvesThroughStretchRect) {
  uint32_t samples = 0;
  for (uint32_t n : {4u, 2u, 8u}) {
    if (adapter_->CheckDeviceMultiSampleType(fmt::kA8R8G8B8, n)) {
      samples = n;
      break;
    }
  }
  if (samples == 0) GTEST_SKIP() << "no multisampling here";
  const SurfaceHandle msaa = device_->CreateRenderTarget(4, 4, fmt::kA8R8G8B8, samples, 0, false);
  ASSERT_TRUE(msaa);
  ASSERT_TRUE(device_->SetRenderTarget(0, msaa));
  ASSERT_TRUE(device_->Clear(clear::kTarget, 0xFF336699, 1.0f, 0));
  std::vector<uint32_t> pixels(16);
  EXPECT_FALSE(device_->ReadRenderTarget(msaa, pixels.data(), 16));  // not readable directly
  const TextureHandle texture =
      device_->CreateTexture(4, 4, 1, usage::kRenderTarget, fmt::kA8R8G8B8, pool::kDefault);
  const SurfaceHandle resolved = device_->GetSurfaceLevel(texture, 0);
  ASSERT_TRUE(device_->StretchRect(msaa, nullptr, resolved, nullptr, texfilter::kPoint));
  for (uint32_t pixel : Read(resolved)) ASSERT_EQ(pixel, 0xFF336699u);
}

TEST_F(GlDeviceTest, BadRequestsAreRefused) {
  EXPECT_FALSE(device_->CreateTexture(0, 4, 1, 0, fmt::kA8R8G8B8, pool::kManaged));
  EXPECT_FALSE(device_->CreateTexture(4, 4, 1, 0, fmt::kD16, pool::kManaged));
  EXPECT_FALSE(device_->CreateTexture(4, 4, 1, usage::kRenderTarget, fmt::kA8, pool::kDefault));
  EXPECT_FALSE(device_->CreateIndexBuffer(16, 0, fmt::kA8R8G8B8, pool::kDefault));
  const TextureHandle managed = device_->CreateTexture(4, 4, 1, 0, fmt::kA8R8G8B8, pool::kManaged);
  EXPECT_FALSE(device_->SetRenderTarget(0, device_->GetSurfaceLevel(managed, 0)));
  LockedRect locked;
  const Rect outside{2, 2, 5, 3};
  EXPECT_FALSE(device_->LockTexture(managed, 0, &outside, 0, locked));
  ASSERT_TRUE(device_->LockTexture(managed, 0, nullptr, 0, locked));
  EXPECT_FALSE(device_->LockTexture(managed, 0, nullptr, 0, locked));  // already locked
  EXPECT_TRUE(device_->UnlockTexture(managed, 0));
  EXPECT_FALSE(device_->UnlockTexture(managed, 0));
  EXPECT_TRUE(device_->BeginScene());
  EXPECT_FALSE(device_->BeginScene());
  EXPECT_TRUE(device_->EndScene());
  EXPECT_FALSE(device_->EndScene());
  const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(device_->CreatePixelShader(junk, sizeof(junk)));
  // Drawing without a vertex source fails rather than reading nothing.
  EXPECT_FALSE(device_->DrawPrimitive(prim::kTriangleList, 0, 1));
}

// A device refused for want of a back-buffer size or for its sample count is asked for
// again at every creation, once for each vertex processing tried: each reason is one
// line of the run, however often it is met.
TEST_F(GlDeviceTest, EachReasonADeviceIsRefusedIsToldOnceHoweverOftenItIsMet) {
  struct Refused {
    const char* name;
    uint32_t width, height, samples;
  };
  const Refused refusals[] = {
      {"no size", 0, 0, 0},    {"too wide", 20000, 8, 0}, {"too tall", 8, 20000, 0},
      {"3 samples", 16, 8, 3}, {"5 samples", 16, 8, 5},
  };
  std::map<std::string, int> said;
  SetDebugOutputObserver([&](std::string_view line) {
    if (line.rfind("OpenGL device: ", 0) == 0) ++said[std::string(line)];
  });
  for (int round = 0; round < 3; ++round) {
    for (const Refused& r : refusals) {
      SCOPED_TRACE(r.name);
      PresentParameters p;
      p.backBufferWidth = r.width;
      p.backBufferHeight = r.height;
      p.multiSampleType = r.samples;
      for (const uint32_t behaviour :
           {create::kHardwareVertexProcessing, create::kSoftwareVertexProcessing}) {
        EXPECT_EQ(adapter_->CreateDevice(p, behaviour), nullptr);
      }
    }
  }
  SetDebugOutputObserver(nullptr);
  for (const auto& [line, times] : said) EXPECT_EQ(times, 1) << line;
}

constexpr const char* kVertexHlsl = R"(
float4 offset : register(c0);
struct VsOut { float4 pos : POSITION; float4 colour : COLOR0; };
VsOut main(float4 pos : POSITION, float4 colour : COLOR0) {
  VsOut o;
  o.pos = float4(pos.xy + offset.xy, pos.z, 1.0);
  o.colour = colour;
  return o;
}
)";

constexpr const char* kPixelHlsl = R"(
float4 tint : register(c2);
float4 main(float4 colour : COLOR0) : COLOR0 { return colour * tint; }
)";

TEST_F(GlDeviceTest, ShadersDrawWithTheirConstants) {
  std::vector<uint8_t> vsCode, psCode;
  std::string error;
  ASSERT_TRUE(CompileShader(kVertexHlsl, "main", "vs_3_0", vsCode, &error)) << error;
  ASSERT_TRUE(CompileShader(kPixelHlsl, "main", "ps_3_0", psCode, &error)) << error;
  const VertexShaderHandle vs = device_->CreateVertexShader(vsCode.data(), vsCode.size());
  const PixelShaderHandle ps = device_->CreatePixelShader(psCode.data(), psCode.size());
  ASSERT_TRUE(vs);
  ASSERT_TRUE(ps);

  struct ClipVertex {
    float x, y, z;
    uint32_t colour;
  };
  // Clip space, Direct3D style: (-1, 1) is the top-left corner.
  const ClipVertex quad[4] = {{-1, 1, 0.5f, 0xFFFFFFFF},
                              {0, 1, 0.5f, 0xFFFFFFFF},
                              {-1, 0, 0.5f, 0xFFFFFFFF},
                              {0, 0, 0.5f, 0xFFFFFFFF}};
  const VertexBufferHandle vb =
      device_->CreateVertexBuffer(sizeof(quad), usage::kWriteOnly, 0, pool::kDefault);
  void* bytes = device_->LockVertexBuffer(vb, 0, 0, 0);
  ASSERT_NE(bytes, nullptr);
  std::memcpy(bytes, quad, sizeof(quad));
  ASSERT_TRUE(device_->UnlockVertexBuffer(vb));
  const VertexElement elements[] = {
      {0, 0, dtype::kFloat3, declmethod::kDefault, declusage::kPosition, 0},
      {0, 12, dtype::kD3dColor, declmethod::kDefault, declusage::kColor, 0},
      kVertexElementEnd};
  const VertexDeclarationHandle decl = device_->CreateVertexDeclaration(elements);
  ASSERT_TRUE(decl);

  const SurfaceHandle target = MakeTarget(8, 8);
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
  ASSERT_TRUE(device_->SetVertexDeclaration(decl));
  ASSERT_TRUE(device_->SetStreamSource(0, vb, 0, sizeof(ClipVertex)));
  ASSERT_TRUE(device_->SetVertexShader(vs));
  ASSERT_TRUE(device_->SetPixelShader(ps));
  const float offset[4] = {1.0f, 0.0f, 0.0f, 0.0f};  // moves the quad to the right half
  const float tint[4] = {1.0f, 0.0f, 1.0f, 1.0f};    // drops green
  ASSERT_TRUE(device_->SetVertexShaderConstantF(0, offset, 1));
  ASSERT_TRUE(device_->SetPixelShaderConstantF(2, tint, 1));
  ASSERT_TRUE(device_->DrawPrimitive(prim::kTriangleStrip, 0, 2));
  std::vector<uint32_t> pixels = Read(target);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 4 && y < 4;  // the top-right quarter
      ASSERT_EQ(pixels[y * 8 + x], inside ? 0xFFFF00FFu : 0u) << x << "," << y;
    }
  }

  // The pixel shader behind the fixed-function vertex stage.
  ASSERT_TRUE(device_->SetVertexShader({}));
  ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
  DrawQuad(1, 1, 3, 2, 0xFF808080);
  pixels = Read(target);
  EXPECT_EQ(pixels[1 * 8 + 1], 0xFF800080u);
  EXPECT_EQ(pixels[1 * 8 + 2], 0xFF800080u);
  EXPECT_EQ(pixels[1 * 8 + 3], 0u);
  EXPECT_EQ(pixels[0], 0u);
}

// A pixel shader of `text`, compiled for `profile`.
void MakePixelShader(IDevice& device, const char* text, const char* profile,
                     PixelShaderHandle& ps) {
  std::vector<uint8_t> code;
  std::string error;
  ASSERT_TRUE(CompileShader(text, "main", profile, code, &error)) << error;
  ps = device.CreatePixelShader(code.data(), code.size());
  ASSERT_TRUE(ps);
}

// colour * c2 + c5.
void MakeTintAddShader(IDevice& device, PixelShaderHandle& ps) {
  MakePixelShader(device, R"(
float4 tint : register(c2);
float4 add : register(c5);
float4 main(float4 colour : COLOR0) : COLOR0 { return colour * tint + add; })",
                  "ps_3_0", ps);
}

TEST_F(GlDeviceTest, AlphaTestAppliesToAPixelShadersColour) {
  PixelShaderHandle ps;
  ASSERT_NO_FATAL_FAILURE(MakePixelShader(
      *device_, "float4 main() : COLOR0 { return float4(1.0, 0.0, 0.0, 0.5); }", "ps_2_0", ps));
  const SurfaceHandle target = MakeTarget(4, 4);
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  ASSERT_TRUE(device_->SetPixelShader(ps));
  struct Case {
    uint32_t enable, func, ref;
    bool draws;
  };
  // Alpha 0.5 is 128 of 255 (127.5 rounded).
  const Case cases[] = {
      {1, cmp::kGreater, 127, true},      {1, cmp::kGreater, 128, false},
      {1, cmp::kGreaterEqual, 128, true}, {1, cmp::kEqual, 128, true},
      {1, cmp::kLess, 128, false},        {1, cmp::kNever, 0, false},
      {1, cmp::kAlways, 255, true},       {0, cmp::kNever, 255, true},
      {1, cmp::kGreater, 0x180, false},  // only the low byte is the reference
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(device_->SetRenderState(rs::kAlphaTestEnable, c.enable));
    ASSERT_TRUE(device_->SetRenderState(rs::kAlphaFunc, c.func));
    ASSERT_TRUE(device_->SetRenderState(rs::kAlphaRef, c.ref));
    ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
    DrawQuad(1, 1, 3, 3, 0xFFFFFFFF);
    const std::vector<uint32_t> pixels = Read(target);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
        ASSERT_EQ(pixels[y * 4 + x], inside && c.draws ? 0x80FF0000u : 0u)
            << "func " << c.func << " ref " << c.ref << " enable " << c.enable << " at " << x << ","
            << y;
      }
    }
  }
}

// A stage without a texture reads opaque white whatever the sampler's kind, and
// whatever the stages near it hold: a 2D texture on one stage leaves the cube and
// volume samplers of the others white.
TEST_F(GlDeviceTest, AStageWithoutATextureReadsOpaqueWhiteForEverySamplerKind) {
  const TextureHandle texture = device_->CreateTexture(1, 1, 1, 0, fmt::kA8R8G8B8, pool::kManaged);
  ASSERT_TRUE(texture);
  LockedRect locked;
  ASSERT_TRUE(device_->LockTexture(texture, 0, nullptr, 0, locked));
  const uint32_t grey = 0xFF808080;
  std::memcpy(locked.bits, &grey, 4);
  ASSERT_TRUE(device_->UnlockTexture(texture, 0));
  const SurfaceHandle target = MakeTarget(4, 4);
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  for (const char* profile : {"ps_2_0", "ps_3_0"}) {
    SCOPED_TRACE(profile);
    PixelShaderHandle ps;
    // Each kind in a channel of its own, their alphas multiplied.
    ASSERT_NO_FATAL_FAILURE(MakePixelShader(*device_, R"(
sampler flat : register(s1);
samplerCUBE cube : register(s2);
sampler3D volume : register(s3);
sampler other : register(s4);
float4 main(float2 uv : TEXCOORD0) : COLOR0 {
  float4 a = tex2D(flat, uv);
  float4 b = texCUBE(cube, float3(uv, 1.0));
  float4 c = tex3D(volume, float3(uv, 0.5));
  return float4(a.r, b.g, c.b, a.a * b.a * c.a) * tex2D(other, uv).r * 2.0;
})",
                                            profile, ps));
    ASSERT_TRUE(device_->SetTexture(4, texture));
    ASSERT_TRUE(device_->SetPixelShader(ps));
    ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
    DrawQuad(0, 0, 4, 4, 0xFFFFFFFF);
    const std::vector<uint32_t> pixels = Read(target);
    EXPECT_EQ(pixels[1 * 4 + 1], 0xFFFFFFFFu);
  }
}

// The alpha-test variant of a pixel shader is built on the first draw that tests and
// kept; the test's function and reference are not part of the program.
TEST_F(GlDeviceTest, PixelShaderProgramsCarryTheAlphaTestOnlyWhenItIsOn) {
  PixelShaderHandle ps;
  ASSERT_NO_FATAL_FAILURE(MakePixelShader(
      *device_, "float4 main() : COLOR0 { return float4(0.0, 1.0, 0.0, 0.5); }", "ps_2_0", ps));
  const SurfaceHandle target = MakeTarget(4, 4);
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  ASSERT_TRUE(device_->SetPixelShader(ps));
  DrawQuad(1, 1, 3, 3, 0xFFFFFFFF);  // the untested program
  struct Case {
    uint32_t enable, func, ref;
    uint64_t links;  // programs linked by this draw
    bool draws;
  };
  const Case cases[] = {
      {0, cmp::kLess, 0, 0, true},     {1, cmp::kAlways, 0, 0, true},
      {1, cmp::kLess, 0x80, 1, false}, {1, cmp::kGreaterEqual, 0x80, 0, true},
      {0, cmp::kNever, 0, 0, true},    {1, cmp::kNever, 0, 0, false},
      {1, cmp::kAlways, 0, 0, true},   {1, cmp::kEqual, 0x81, 0, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(device_->SetRenderState(rs::kAlphaTestEnable, c.enable));
    ASSERT_TRUE(device_->SetRenderState(rs::kAlphaFunc, c.func));
    ASSERT_TRUE(device_->SetRenderState(rs::kAlphaRef, c.ref));
    ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
    GlCallCounter counter;
    DrawQuad(1, 1, 3, 3, 0xFFFFFFFF);
    const std::string where = "enable " + std::to_string(c.enable) + " func " +
                              std::to_string(c.func) + " ref " + std::to_string(c.ref);
    EXPECT_EQ(counter.Count("glLinkProgram"), c.links) << where;
    // The untested program has no alpha-test uniforms to send.
    if (c.enable == 0 || c.func == cmp::kAlways) {
      EXPECT_EQ(counter.Count("glUniform1i") + counter.Count("glUniform1f"), 0u) << where;
    }
    EXPECT_EQ(Read(target)[1 * 4 + 1], c.draws ? 0x8000FF00u : 0u) << where;
  }
}

// What PixelFog leaves of a colour at view depth z seen at the viewport's (x, y), -1..1:
// the plain sums, for the device's to meet.
float FogLeave(const PixelFog& f, float z, float x, float y) {
  if (f.type == 2) {
    const float rx = x * f.rayX, ry = y * f.rayY;
    return std::exp(f.extinction * z * f.perUnit * std::sqrt(1.0f + rx * rx + ry * ry));
  }
  const float s = z * f.perFar;
  const float term = std::clamp((f.linear + f.square * s) * s, 0.0f, 1.0f);
  return 1.0f - std::clamp(term * f.strength, 0.0f, 1.0f);
}

// The device's fog over a pixel shader's colour, at each fragment's own view depth:
// every sum (type 1 with and without its square term, clamped at either end, and
// scattering along the ray), across a quad whose depth runs from 2 to 8 units (its
// fragments' depths are perspective-correct, as the depth buffer's are), over a colour
// past 1 (weighed as the target holds it) and with the alpha test behind it. Alpha is
// kept; without a pixel shader, or with the fog taken off, nothing is weighed.
TEST_F(GlDeviceTest, PixelFogWeighsAPixelShadersColourByEachFragmentsOwnDepth) {
  PixelShaderHandle ps;
  ASSERT_NO_FATAL_FAILURE(MakePixelShader(*device_, R"(
float4 colour : register(c0);
float4 main() : COLOR0 { return colour; })",
                                          "ps_2_0", ps));
  constexpr int kW = 16, kH = 8;
  constexpr float kNear = 2.0f, kFar = 8.0f;
  const SurfaceHandle target = MakeTarget(kW, kH);
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  // A quad over the whole target, its left edge kNear away, its right kFar: as
  // pretransformed vertices, w = 1 / rhw is the view depth, and z the depth value.
  const auto draw = [&] {
    const float l = -0.5f, t = -0.5f, r = kW - 0.5f, b = kH - 0.5f;
    const Vertex quad[4] = {{l, t, 0.25f, 1.0f / kNear, 0xFFFFFFFF, 0, 0},
                            {r, t, 0.75f, 1.0f / kFar, 0xFFFFFFFF, 1, 0},
                            {l, b, 0.25f, 1.0f / kNear, 0xFFFFFFFF, 0, 1},
                            {r, b, 0.75f, 1.0f / kFar, 0xFFFFFFFF, 1, 1}};
    if (!buffer_) {
      buffer_ = device_->CreateVertexBuffer(sizeof(quad), usage::kWriteOnly | usage::kDynamic,
                                            kVertexFvf, pool::kDefault);
      ASSERT_TRUE(buffer_);
    }
    void* bytes = device_->LockVertexBuffer(buffer_, 0, 0, lock::kDiscard);
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, quad, sizeof(quad));
    ASSERT_TRUE(device_->UnlockVertexBuffer(buffer_));
    ASSERT_TRUE(device_->SetFVF(kVertexFvf));
    ASSERT_TRUE(device_->SetStreamSource(0, buffer_, 0, sizeof(Vertex)));
    ASSERT_TRUE(device_->DrawPrimitive(prim::kTriangleStrip, 0, 2));
  };
  // The view depth at pixel column x: rhw runs linearly across the screen.
  const auto depthAt = [&](int x) {
    const float u = (static_cast<float>(x) + 0.5f) / kW;
    return 1.0f / ((1.0f - u) / kNear + u / kFar);
  };
  const auto fog = [](int32_t type, float linear, float square, float strength) {
    PixelFog f;
    f.type = type;
    f.linear = linear;
    f.square = square;
    f.strength = strength;
    f.perFar = 1.0f / 10.0f;
    f.perUnit = 0.5f;
    f.extinction = -0.4f;
    f.fromClip[1] = 1.0f;  // the clip position's w is the view depth
    f.rayX = 0.6f;
    f.rayY = 0.45f;
    return f;
  };
  struct Case {
    const char* name;
    PixelFog fog;
    float colour[4];
    bool alphaTest;
  };
  const Case cases[] = {
      {"linear", fog(1, 1.2f, 0.0f, 0.9f), {0.8f, 0.5f, 0.25f, 0.5f}, false},
      {"linear past the far end", fog(1, 3.0f, 0.0f, 0.7f), {0.8f, 0.5f, 0.25f, 0.5f}, false},
      {"linear, strength past 1", fog(1, 1.5f, 0.0f, 1.6f), {0.8f, 0.5f, 0.25f, 0.5f}, false},
      {"square term", fog(1, 0.3f, 2.5f, 1.0f), {0.8f, 0.5f, 0.25f, 0.5f}, false},
      {"square term below 0", fog(1, 2.0f, -3.0f, 1.0f), {0.8f, 0.5f, 0.25f, 0.5f}, false},
      {"scattering", fog(2, 0.0f, 0.0f, 0.0f), {0.8f, 0.5f, 0.25f, 0.5f}, false},
      {"a colour past 1", fog(1, 1.2f, 0.0f, 0.9f), {1.6f, 3.0f, 0.5f, 0.75f}, false},
      {"with the alpha test", fog(1, 1.2f, 0.0f, 0.9f), {0.8f, 0.5f, 0.25f, 0.5f}, true},
  };
  ASSERT_TRUE(device_->SetPixelShader(ps));
  ASSERT_TRUE(device_->SetRenderState(rs::kAlphaFunc, cmp::kGreater));
  ASSERT_TRUE(device_->SetRenderState(rs::kAlphaRef, 0x10));
  const auto byte = [](float v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(device_->SetRenderState(rs::kAlphaTestEnable, c.alphaTest ? 1 : 0));
    ASSERT_TRUE(device_->SetPixelShaderConstantF(0, c.colour, 1));
    ASSERT_TRUE(device_->SetPixelFog(&c.fog));
    ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
    ASSERT_NO_FATAL_FAILURE(draw());
    const std::vector<uint32_t> pixels = Read(target);
    int wrong = 0;
    std::string first;
    float lowest = 1.0f, highest = 0.0f;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const float vx = (static_cast<float>(x) + 0.5f) / kW * 2.0f - 1.0f;
        const float vy = 1.0f - (static_cast<float>(y) + 0.5f) / kH * 2.0f;
        const float leave = FogLeave(c.fog, depthAt(x), vx, vy);
        lowest = std::min(lowest, leave);
        highest = std::max(highest, leave);
        const uint32_t p = pixels[static_cast<size_t>(y * kW + x)];
        const int got[4] = {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF),
                            static_cast<int>(p & 0xFF), static_cast<int>(p >> 24)};
        for (int k = 0; k < 4; ++k) {
          const float held = std::clamp(c.colour[k], 0.0f, 1.0f);
          const int expected = byte(k == 3 ? held : held * leave);
          if (std::abs(got[k] - expected) <= 1) continue;
          if (wrong++ == 0) {
            first = std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(k) +
                    ": " + std::to_string(got[k]) + " against " + std::to_string(expected);
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0) << first;
    EXPECT_LT(lowest + 0.2f, highest) << "the fog changes across the quad";
  }
  // Without a pixel shader, and with the fog taken off, the colour is whole.
  const PixelFog thick = fog(1, 10.0f, 0.0f, 1.0f);
  ASSERT_TRUE(device_->SetRenderState(rs::kAlphaTestEnable, 0));
  ASSERT_TRUE(device_->SetPixelFog(&thick));
  ASSERT_TRUE(device_->SetPixelShader({}));
  ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
  ASSERT_NO_FATAL_FAILURE(draw());
  EXPECT_EQ(Read(target)[kW - 1], 0xFFFFFFFFu) << "the fixed-function stages";
  ASSERT_TRUE(device_->SetPixelShader(ps));
  ASSERT_TRUE(device_->SetPixelFog(nullptr));
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  ASSERT_TRUE(device_->SetPixelShaderConstantF(0, grey, 1));
  ASSERT_NO_FATAL_FAILURE(draw());
  EXPECT_EQ(Read(target)[kW - 1], 0xFF808080u) << "the fog taken off";
}

// Each program keeps the viewport it was last sent: a draw sends it only when the
// viewport changed since that program's last draw, whatever others drew between.
TEST_F(GlDeviceTest, ViewportUniformsAreSentWhenTheProgramLastHadOthers) {
  const SurfaceHandle target = MakeTarget(8, 8);
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  const Viewport whole{0, 0, 8, 8, 0.0f, 1.0f};
  const Viewport corner{4, 4, 4, 4, 0.0f, 1.0f};
  const Viewport shallower{0, 0, 8, 8, 0.0f, 0.5f};
  // Program A: texture times diffuse (the default); program B: diffuse alone.
  const auto use = [&](bool b) {
    ASSERT_TRUE(
        device_->SetTextureStageState(0, tss::kColorOp, b ? top::kSelectArg2 : top::kModulate));
  };
  struct Step {
    bool programB;
    const Viewport* viewport;
    bool sends;
  };
  const Step steps[] = {
      {false, &whole, true},   {false, &whole, false}, {true, &whole, true},
      {false, &whole, false},  {true, &corner, true},  {false, &corner, true},
      {false, &corner, false}, {true, &corner, false}, {false, &shallower, true},
      {true, &whole, true},    {false, &whole, true},
  };
  int index = 0;
  for (const Step& s : steps) {
    use(s.programB);
    ASSERT_TRUE(device_->SetViewport(*s.viewport));
    ASSERT_TRUE(device_->SetViewport(whole));
    ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
    ASSERT_TRUE(device_->SetViewport(*s.viewport));
    GlCallCounter counter;
    DrawQuad(1, 1, 7, 7, 0xFFFF0000);
    EXPECT_EQ(counter.Count("glUniform4f") > 0, s.sends) << "step " << index;
    // Pretransformed positions are the target's pixels: the viewport only clips.
    const std::vector<uint32_t> pixels = Read(target);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool inside = x >= 1 && x < 7 && y >= 1 && y < 7 &&
                            x >= static_cast<int>(s.viewport->x) &&
                            y >= static_cast<int>(s.viewport->y);
        ASSERT_EQ(pixels[y * 8 + x], inside ? 0xFFFF0000u : 0u)
            << "step " << index << " at " << x << "," << y;
      }
    }
    ++index;
  }
}

// Each program keeps the uniforms it was last sent: a draw sends the constant
// registers that differ from them (as one run), the alpha test's reference and
// function, and the texture factor only when they changed since that program's last
// draw, whatever other programs drew between.
TEST_F(GlDeviceTest, UniformsAreSentWhenTheProgramLastHadOtherValues) {
  PixelShaderHandle ps;
  ASSERT_NO_FATAL_FAILURE(MakeTintAddShader(*device_, ps));
  const SurfaceHandle target = MakeTarget(4, 4);
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  ASSERT_TRUE(device_->SetTextureStageState(0, tss::kColorArg1, ta::kTFactor));
  ASSERT_TRUE(device_->SetTextureStageState(0, tss::kAlphaArg1, ta::kTFactor));
  ASSERT_TRUE(device_->SetTextureStageState(0, tss::kColorOp, top::kSelectArg1));
  // The shader alone, the shader's alpha-tested variant (always passing), and the
  // fixed-function stages drawing the texture factor.
  enum Program { kShader, kTested, kFactor };
  constexpr float kMagenta[4] = {1, 0, 1, 1}, kWhite[4] = {1, 1, 1, 1}, kZero[4] = {};
  constexpr float kGreen[4] = {0, 1, 0, 0};
  struct Step {
    Program program;
    const float* tint;
    const float* add;
    uint32_t ref, factor;
    uint64_t constantSends, testSends, factorSends;
    uint32_t pixel;
  };
  const Step steps[] = {
      {kShader, kMagenta, kZero, 0, 0xFF00FF00, 1, 0, 0, 0xFF800080},
      {kShader, kMagenta, kZero, 0, 0xFF00FF00, 0, 0, 0, 0xFF800080},
      {kShader, kMagenta, kGreen, 0, 0xFF00FF00, 1, 0, 0, 0xFF80FF80},
      {kTested, kMagenta, kGreen, 0, 0xFF00FF00, 1, 2, 0, 0xFF80FF80},
      {kShader, kMagenta, kGreen, 0, 0xFF00FF00, 0, 0, 0, 0xFF80FF80},
      {kTested, kMagenta, kGreen, 0x10, 0xFF00FF00, 0, 1, 0, 0xFF80FF80},
      {kFactor, kWhite, kZero, 0x10, 0xFF00FF00, 0, 0, 1, 0xFF00FF00},
      {kShader, kWhite, kZero, 0x10, 0xFF0000FF, 1, 0, 0, 0xFF808080},
      {kFactor, kWhite, kZero, 0x10, 0xFF0000FF, 0, 0, 1, 0xFF0000FF},
      {kTested, kWhite, kZero, 0x10, 0xFF0000FF, 1, 0, 0, 0xFF808080},
      {kFactor, kWhite, kZero, 0x20, 0xFF0000FF, 0, 0, 0, 0xFF0000FF},
      {kTested, kWhite, kZero, 0x20, 0xFF0000FF, 0, 1, 0, 0xFF808080},
  };
  int index = 0;
  for (const Step& s : steps) {
    ASSERT_TRUE(device_->SetPixelShader(s.program == kFactor ? PixelShaderHandle{} : ps));
    ASSERT_TRUE(device_->SetRenderState(rs::kAlphaTestEnable, s.program == kTested));
    ASSERT_TRUE(device_->SetRenderState(rs::kAlphaFunc, cmp::kGreaterEqual));
    ASSERT_TRUE(device_->SetRenderState(rs::kAlphaRef, s.ref));
    ASSERT_TRUE(device_->SetRenderState(rs::kTextureFactor, s.factor));
    // A value changed and changed back between two draws sends nothing.
    ASSERT_TRUE(device_->SetPixelShaderConstantF(2, kGreen, 1));
    ASSERT_TRUE(device_->SetPixelShaderConstantF(2, s.tint, 1));
    ASSERT_TRUE(device_->SetPixelShaderConstantF(5, s.add, 1));
    ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
    GlCallCounter counter;
    DrawQuad(1, 1, 3, 3, 0xFF808080);
    const uint64_t vectors = counter.Count("glUniform4fv");
    const uint64_t scalars = counter.Count("glUniform1i") + counter.Count("glUniform1f");
    EXPECT_EQ(vectors, s.constantSends + s.factorSends) << "step " << index;
    EXPECT_EQ(scalars, s.testSends) << "step " << index;
    const std::vector<uint32_t> pixels = Read(target);
    EXPECT_EQ(pixels[1 * 4 + 1], s.pixel) << "step " << index;
    EXPECT_EQ(pixels[2 * 4 + 2], s.pixel) << "step " << index;
    EXPECT_EQ(pixels[0], 0u) << "step " << index;
    ++index;
  }
}

// An indexed draw reads the index buffer set last, within its length, until it is
// released or unset; a failed set keeps the one before.
TEST_F(GlDeviceTest, IndexedDrawsReadTheSetIndexBufferUntilItGoes) {
  const SurfaceHandle target = MakeTarget(4, 4);
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  DrawQuad(1, 1, 3, 3, 0xFF00FF00);  // fills the vertex buffer and sets the stream
  const uint16_t shorts[6] = {0, 1, 2, 1, 3, 2};
  const uint32_t longs[6] = {0, 1, 2, 1, 3, 2};
  auto make = [&](const void* indices, uint32_t bytes, uint32_t format) {
    const IndexBufferHandle ib = device_->CreateIndexBuffer(bytes, 0, format, pool::kManaged);
    EXPECT_TRUE(ib);
    void* out = device_->LockIndexBuffer(ib, 0, 0, 0);
    EXPECT_NE(out, nullptr);
    if (out != nullptr) std::memcpy(out, indices, bytes);
    EXPECT_TRUE(device_->UnlockIndexBuffer(ib));
    return ib;
  };
  const IndexBufferHandle ib16 = make(shorts, sizeof(shorts), fmt::kIndex16);
  const IndexBufferHandle ib32 = make(longs, sizeof(longs), fmt::kIndex32);
  enum Action { kNone, kSet16, kSet32, kSetUnknown, kUnset, kRelease16 };
  struct Step {
    Action action;
    bool setOk;
    uint32_t startIndex;
    bool drawn;
  };
  const Step steps[] = {
      {kSet16, true, 0, true},       {kNone, true, 1, false},  // one index past the end
      {kSetUnknown, false, 0, true}, {kRelease16, true, 0, false},
      {kSet32, true, 0, true},       {kUnset, true, 0, false},
  };
  int index = 0;
  for (const Step& s : steps) {
    bool ok = true;
    if (s.action == kSet16) ok = device_->SetIndices(ib16);
    if (s.action == kSet32) ok = device_->SetIndices(ib32);
    if (s.action == kSetUnknown) ok = device_->SetIndices(IndexBufferHandle{0xFFFFFF});
    if (s.action == kUnset) ok = device_->SetIndices({});
    if (s.action == kRelease16) device_->Release(ib16);
    EXPECT_EQ(ok, s.setOk) << "step " << index;
    ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
    EXPECT_EQ(device_->DrawIndexedPrimitive(prim::kTriangleList, 0, 0, 4, s.startIndex, 2), s.drawn)
        << "step " << index;
    const std::vector<uint32_t> pixels = Read(target);
    EXPECT_EQ(pixels[1 * 4 + 1], s.drawn ? 0xFF00FF00u : 0u) << "step " << index;
    EXPECT_EQ(pixels[2 * 4 + 2], s.drawn ? 0xFF00FF00u : 0u) << "step " << index;
    ++index;
  }
  device_->Release(ib32);
}

// Draw after draw with only constants between sends the constants alone; a state set
// between two draws still reaches the second.
TEST_F(GlDeviceTest, DrawsWithOnlyNewConstantsBetweenSendThemAlone) {
  PixelShaderHandle ps;
  ASSERT_NO_FATAL_FAILURE(MakePixelShader(*device_, R"(
float4 tint : register(c2);
float4 main(float4 colour : COLOR0) : COLOR0 { return colour * tint; })",
                                          "ps_3_0", ps));
  const SurfaceHandle target = MakeTarget(4, 4);
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  ASSERT_TRUE(device_->SetPixelShader(ps));
  constexpr float kWhite[4] = {1, 1, 1, 1}, kRed[4] = {1, 0, 0, 1}, kBlue[4] = {0, 0, 1, 1};
  ASSERT_TRUE(device_->SetPixelShaderConstantF(2, kWhite, 1));
  ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
  DrawQuad(1, 1, 3, 3, 0xFFFFFFFF);
  struct Step {
    const float* tint;
    uint32_t colourWrites;  // kColorWriteEnable; 0xF: all, unchanged
    uint64_t calls;         // GL calls of the draw and what came before it
    uint32_t pixel;
  };
  const Step steps[] = {
      {kRed, 0xF, 2, 0xFFFF0000},   // glUniform4fv, glDrawArrays: the checked draw before vouches
      {kRed, 0xF, 2, 0xFFFF0000},   // nothing new (the read between asks again)
      {kBlue, 0xF, 3, 0xFF0000FF},  // new constants only
      {kRed, 0x1, 4, 0xFFFF00FF},   // red written alone over the blue: glColorMask too
      {kRed, 0xF, 3, 0xFFFF0000},   // all channels again (glColorMask, no constants)
  };
  int index = 0;
  for (const Step& s : steps) {
    ASSERT_TRUE(device_->SetPixelShaderConstantF(2, s.tint, 1));
    if (s.colourWrites != 0xF || index == 4) {
      ASSERT_TRUE(device_->SetRenderState(rs::kColorWriteEnable, s.colourWrites));
    }
    GlCallCounter counter;
    ASSERT_TRUE(device_->DrawPrimitive(prim::kTriangleStrip, 0, 2));
    EXPECT_EQ(counter.Total(), s.calls) << "step " << index;
    const std::vector<uint32_t> pixels = Read(target);
    EXPECT_EQ(pixels[1 * 4 + 1], s.pixel) << "step " << index;
    EXPECT_EQ(pixels[0], 0u) << "step " << index;
    ++index;
  }
}

// Between draws of one program, only the registers written can differ from what it got:
// registers it does not read, or written back to the values it has, send nothing.
TEST_F(GlDeviceTest, ConstantsOnlyDrawsSendTheWrittenRegistersThatChanged) {
  PixelShaderHandle ps;
  ASSERT_NO_FATAL_FAILURE(MakeTintAddShader(*device_, ps));
  const SurfaceHandle target = MakeTarget(4, 4);
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  ASSERT_TRUE(device_->SetPixelShader(ps));
  constexpr float kWhite[4] = {1, 1, 1, 1}, kRed[4] = {1, 0, 0, 1}, kZero[4] = {};
  constexpr float kGreen[4] = {0, 1, 0, 0};
  ASSERT_TRUE(device_->SetPixelShaderConstantF(2, kWhite, 1));
  ASSERT_TRUE(device_->SetPixelShaderConstantF(5, kZero, 1));
  ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
  DrawQuad(1, 1, 3, 3, 0xFF808080);
  float block[8][4] = {};
  std::memcpy(block[2], kWhite, sizeof(kWhite));
  struct Write {
    uint32_t start;
    const float* values;
    uint32_t count;
  };
  struct Step {
    std::vector<Write> writes;
    uint64_t sends;
    uint32_t pixel;
  };
  const Step steps[] = {
      {{{5, kGreen, 1}}, 1, 0xFF80FF80},
      {{{9, kRed, 1}, {40, kRed, 1}}, 0, 0xFF80FF80},  // past what the program reads
      {{{2, kRed, 1}}, 1, 0xFF80FF00},
      {{{5, kGreen, 1}, {2, kRed, 1}}, 0, 0xFF80FF00},  // the values it has
      {{{0, block[0], 8}}, 1, 0xFF808080},
      {{}, 0, 0xFF808080},
  };
  int index = 0;
  for (const Step& s : steps) {
    for (const Write& w : s.writes)
      ASSERT_TRUE(device_->SetPixelShaderConstantF(w.start, w.values, w.count));
    GlCallCounter counter;
    ASSERT_TRUE(device_->DrawPrimitive(prim::kTriangleStrip, 0, 2));
    EXPECT_EQ(counter.Count("glUniform4fv"), s.sends) << "step " << index;
    const std::vector<uint32_t> pixels = Read(target);
    EXPECT_EQ(pixels[1 * 4 + 1], s.pixel) << "step " << index;
    ++index;
  }
}

// A program's constant array ends at the last register it reads (c2 here, not the
// unread c7): registers written past it never reach GL, as one block or alone.
TEST_F(GlDeviceTest, ConstantsPastTheProgramsArrayAreNotSent) {
  PixelShaderHandle ps;
  ASSERT_NO_FATAL_FAILURE(MakePixelShader(*device_, R"(
float4 tint : register(c2);
float4 unread : register(c7);
float4 main(float4 colour : COLOR0) : COLOR0 { return colour * tint; })",
                                          "ps_3_0", ps));
  const SurfaceHandle target = MakeTarget(4, 4);
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  ASSERT_TRUE(device_->SetPixelShader(ps));
  float block[16][4] = {};
  for (auto& r : block) r[3] = 1.0f;
  block[2][0] = 1.0f;
  struct Step {
    uint32_t start, count;
    uint64_t sends;
    uint32_t pixel;
  };
  const Step steps[] = {
      {0, 16, 1, 0xFFFF0000},  // c0-c2 of the block
      {3, 13, 0, 0xFFFF0000},  // all past the array
      {7, 1, 0, 0xFFFF0000},
  };
  int index = 0;
  for (const Step& s : steps) {
    if (index == 1) block[3][1] = block[7][1] = 1.0f;
    ASSERT_TRUE(device_->SetPixelShaderConstantF(s.start, block[s.start], s.count));
    ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
    GlCallCounter counter;
    DrawQuad(1, 1, 3, 3, 0xFFFFFFFF);
    EXPECT_EQ(counter.Count("glUniform4fv"), s.sends) << "step " << index;
    EXPECT_EQ(Read(target)[1 * 4 + 1], s.pixel) << "step " << index;
    ++index;
  }
}

TEST_F(GlDeviceTest, VertexShaderAloneFeedsTheTextureStages) {
  const uint32_t texels[4] = {0xFF4080FF, 0x80FF00FF, 0xC0123400, 0x40ABCDFF};
  const TextureHandle texture = device_->CreateTexture(2, 2, 1, 0, fmt::kA8R8G8B8, pool::kManaged);
  ASSERT_TRUE(texture);
  LockedRect locked;
  ASSERT_TRUE(device_->LockTexture(texture, 0, nullptr, 0, locked));
  for (int y = 0; y < 2; ++y) {
    std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &texels[y * 2], 8);
  }
  ASSERT_TRUE(device_->UnlockTexture(texture, 0));

  struct ClipVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
  };
  // Pixel centres sample texel centres: Direct3D puts pixel i at i / width of the quad.
  constexpr uint32_t kDiffuse = 0xFFFF0080;
  const ClipVertex quad[4] = {{-1, 1, 0.5f, kDiffuse, 0.25f, 0.25f},
                              {1, 1, 0.5f, kDiffuse, 1.25f, 0.25f},
                              {-1, -1, 0.5f, kDiffuse, 0.25f, 1.25f},
                              {1, -1, 0.5f, kDiffuse, 1.25f, 1.25f}};
  const VertexBufferHandle vb =
      device_->CreateVertexBuffer(sizeof(quad), usage::kWriteOnly, 0, pool::kDefault);
  void* bytes = device_->LockVertexBuffer(vb, 0, 0, 0);
  ASSERT_NE(bytes, nullptr);
  std::memcpy(bytes, quad, sizeof(quad));
  ASSERT_TRUE(device_->UnlockVertexBuffer(vb));
  const VertexElement elements[] = {
      {0, 0, dtype::kFloat3, declmethod::kDefault, declusage::kPosition, 0},
      {0, 12, dtype::kD3dColor, declmethod::kDefault, declusage::kColor, 0},
      {0, 16, dtype::kFloat2, declmethod::kDefault, declusage::kTexCoord, 0},
      kVertexElementEnd};
  const VertexDeclarationHandle decl = device_->CreateVertexDeclaration(elements);
  ASSERT_TRUE(decl);

  const SurfaceHandle target = MakeTarget(2, 2);
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  ASSERT_TRUE(device_->SetTexture(0, texture));
  for (uint32_t state : {tss::kColorOp, tss::kAlphaOp}) {
    ASSERT_TRUE(device_->SetTextureStageState(0, state, top::kModulate));
  }
  ASSERT_TRUE(device_->SetTextureStageState(0, tss::kColorArg1, ta::kTexture));
  ASSERT_TRUE(device_->SetTextureStageState(0, tss::kColorArg2, ta::kDiffuse));
  ASSERT_TRUE(device_->SetTextureStageState(0, tss::kAlphaArg1, ta::kTexture));
  ASSERT_TRUE(device_->SetTextureStageState(0, tss::kAlphaArg2, ta::kDiffuse));
  ASSERT_TRUE(device_->SetVertexDeclaration(decl));
  ASSERT_TRUE(device_->SetStreamSource(0, vb, 0, sizeof(ClipVertex)));

  struct Case {
    const char* hlsl;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      // Texture times the diffuse colour (red kept, green dropped, blue halved).
      {R"(struct O { float4 p : POSITION; float4 c : COLOR0; float2 t : TEXCOORD0; };
          O main(float4 p : POSITION, float4 c : COLOR0, float2 t : TEXCOORD0) {
            O o; o.p = p; o.c = c; o.t = t; return o; })",
       {0xFF400080, 0x80FF0080, 0xC0120000, 0x40AB0080}},
      // No COLOR0 written: diffuse is opaque white; a wider set gives its first two.
      {R"(struct O { float4 p : POSITION; float3 t : TEXCOORD0; };
          O main(float4 p : POSITION, float2 t : TEXCOORD0) {
            O o; o.p = p; o.t = float3(t, 0.5); return o; })",
       {texels[0], texels[1], texels[2], texels[3]}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> code;
    std::string error;
    ASSERT_TRUE(CompileShader(c.hlsl, "main", "vs_2_0", code, &error)) << error;
    const VertexShaderHandle vs = device_->CreateVertexShader(code.data(), code.size());
    ASSERT_TRUE(vs);
    ASSERT_TRUE(device_->SetVertexShader(vs));
    ASSERT_TRUE(device_->SetRenderState(rs::kAlphaTestEnable, 0));
    ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
    ASSERT_TRUE(device_->DrawPrimitive(prim::kTriangleStrip, 0, 2));
    EXPECT_EQ(Read(target), c.expected) << c.hlsl;

    // The fixed-function alpha test comes with the stages.
    ASSERT_TRUE(device_->SetRenderState(rs::kAlphaTestEnable, 1));
    ASSERT_TRUE(device_->SetRenderState(rs::kAlphaFunc, cmp::kGreater));
    ASSERT_TRUE(device_->SetRenderState(rs::kAlphaRef, 0x80));
    ASSERT_TRUE(device_->Clear(clear::kTarget, 0, 1.0f, 0));
    ASSERT_TRUE(device_->DrawPrimitive(prim::kTriangleStrip, 0, 2));
    std::vector<uint32_t> tested = c.expected;
    for (uint32_t& pixel : tested) {
      if ((pixel >> 24) <= 0x80) pixel = 0;
    }
    EXPECT_EQ(Read(target), tested) << c.hlsl;
    ASSERT_TRUE(device_->SetVertexShader({}));
    device_->Release(vs);
  }
}

// A state the device's table does not list draws nothing differently: every render
// state 0 to 255, texture-stage state 0 to 32 and sampler state 0 to 13 outside the
// table, at a few values on every stage, leaves a textured, minified, blended,
// depth-tested draw through the fixed-function stages and through a pixel shader as
// it was. So the table holds every state the device reads, and a base state made from
// it leaves nothing behind.
TEST_F(GlDeviceTest, AStateOutsideTheTableDrawsNothingDifferently) {
  uint32_t texels[16];
  for (uint32_t i = 0; i < 16; ++i) texels[i] = 0x40000000u * (i % 4) + 0x00F01030u * (i + 1);
  const TextureHandle texture = device_->CreateTexture(4, 4, 0, 0, fmt::kA8R8G8B8, pool::kManaged);
  ASSERT_TRUE(texture);
  LockedRect locked;
  ASSERT_TRUE(device_->LockTexture(texture, 0, nullptr, 0, locked));
  for (int y = 0; y < 4; ++y) {
    std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &texels[y * 4], 16);
  }
  ASSERT_TRUE(device_->UnlockTexture(texture, 0));
  PixelShaderHandle ps;
  ASSERT_NO_FATAL_FAILURE(MakePixelShader(*device_, R"(
sampler2D s0 : register(s0);
float4 main(float4 c : COLOR0, float2 t : TEXCOORD0) : COLOR0 { return tex2D(s0, t) * c; })",
                                          "ps_2_0", ps));
  const SurfaceHandle back = device_->GetBackBuffer();
  const auto draw = [&] {
    std::vector<uint32_t> pixels;
    if (!device_->Clear(clear::kTarget | clear::kZBuffer, 0xFF202020, 1.0f, 0)) return pixels;
    EXPECT_TRUE(device_->SetTexture(0, texture));
    // The whole texture over 2 x 2 pixels and over 6 x 6, half covered by a nearer quad.
    DrawQuad(0, 0, 2, 2, 0xC0FFFFFF, 0.5f);
    DrawQuad(2, 1, 8, 7, 0x80FF8040, 0.25f);
    DrawQuad(4, 0, 8, 8, 0xFF4080FF, 0.75f);
    EXPECT_TRUE(device_->SetPixelShader(ps));
    DrawQuad(9, 1, 15, 7, 0xA0FFFFFF, 0.5f);
    EXPECT_TRUE(device_->SetPixelShader({}));
    return Read(back);
  };
  ASSERT_TRUE(device_->SetRenderState(rs::kAlphaBlendEnable, 1));
  ASSERT_TRUE(device_->SetRenderState(rs::kSrcBlend, blend::kSrcAlpha));
  ASSERT_TRUE(device_->SetRenderState(rs::kDestBlend, blend::kInvSrcAlpha));
  ASSERT_TRUE(device_->SetRenderState(rs::kCullMode, cull::kNone));
  const std::vector<uint32_t> reference = draw();
  ASSERT_EQ(reference.size(), 16u * 8u);
  ASSERT_NE(std::count(reference.begin(), reference.end(), 0xFF202020u), 16 * 8);
  const auto listed = [](const auto& table, uint32_t type) {
    return std::any_of(std::begin(table), std::end(table), [type](const auto& row) {
      if constexpr (requires { row.state; }) {
        return row.state == type;
      } else {
        return row.type == type;
      }
    });
  };
  constexpr uint32_t kValues[] = {1, 7, 0xFFFFFFFF};
  for (uint32_t state = 0; state < 256; ++state) {
    if (listed(kRenderStateDefaults, state)) continue;
    for (const uint32_t v : kValues) {
      ASSERT_TRUE(device_->SetRenderState(state, v));
      EXPECT_EQ(draw(), reference) << "render state " << state << " = " << v;
    }
    ASSERT_TRUE(device_->SetRenderState(state, 0));
  }
  for (uint32_t type = 0; type <= 32; ++type) {
    if (listed(kStageStateDefaults, type)) continue;
    for (const uint32_t v : kValues) {
      for (uint32_t stage = 0; stage < kTextureStageCount; ++stage) {
        device_->SetTextureStageState(stage, type, v);
      }
      EXPECT_EQ(draw(), reference) << "texture-stage state " << type << " = " << v;
    }
    for (uint32_t stage = 0; stage < kTextureStageCount; ++stage) {
      device_->SetTextureStageState(stage, type, 0);
    }
  }
  for (uint32_t type = 0; type <= 13; ++type) {
    if (listed(kSamplerStateDefaults, type)) continue;
    for (const uint32_t v : kValues) {
      for (uint32_t stage = 0; stage < kSamplerStageCount; ++stage) {
        device_->SetSamplerState(stage, type, v);
      }
      EXPECT_EQ(draw(), reference) << "sampler state " << type << " = " << v;
    }
    for (uint32_t stage = 0; stage < kSamplerStageCount; ++stage) {
      device_->SetSamplerState(stage, type, 0);
    }
  }
  device_->Release(ps);
  device_->Release(texture);
}

}  // namespace
}  // namespace platform::gpu
