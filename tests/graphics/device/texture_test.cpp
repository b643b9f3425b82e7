/*
 * Drives an engine's textures, render textures and texture cache on two kinds of device.
 * GLTextureTest draws and reads pixels back on an OpenGL device, and skips when none can be made;
 * RecordingTextureTest counts and compares the device calls in a shared log, and makes chosen
 * calls fail by name. Both build on DeviceTest, which creates the surface factories before the
 * engine and tears down in the opposite order. Pictures mostly come from PatternSurface, go
 * through CreateFromSurface or Upload, and return through ReadLevel for textures or CopyOut for
 * render textures.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "graphics/device/graph_engine.h"
#include "graphics/device/render_texture.h"
#include "graphics/device/texture.h"
#include "graphics/device/texture_manager.h"
#include "graphics/surface/surface_factory.h"
#include "platform/gpu/device.h"
#include "platform/gpu/recording_device.h"

namespace texture_test {
namespace {

namespace gpu = platform::gpu;
using graphengine::CGraphEngine;
using graphengine::CRenderTexture;
using graphengine::CTexture;

// A surface of any bit depth and flags, which the factories never make.
class FakeSurface final : public ISurface {
 public:
  // A side of zero still gets storage for one pixel, so the 0 x 3 case has a valid address to hand
  // out. The 0xAB fill is neither zero nor a colour the tests expect.
  FakeSurface(int32_t width, int32_t height, int32_t bitsPerPixel, bool hasPixel, bool hasAlpha)
      : width_(width),
        height_(height),
        bitsPerPixel_(bitsPerPixel),
        hasPixel_(hasPixel),
        hasAlpha_(hasAlpha),
        pixels_(static_cast<size_t>(width > 0 ? width : 1) * (height > 0 ? height : 1) * 4, 0xAB) {}
  int32_t AddRef() override { return ++count_; }
  int32_t Release() override { return --count_; }  // lives on the test's stack
  // Pixels are stored 4 bytes apart whatever GetBitsPerPixel reports. The depth is just a claim
  // for the engine to judge, and WritePixel works on a fake of any depth.
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override {
    return pixels_.data() + static_cast<size_t>(y) * GetPitch() + static_cast<size_t>(x) * 4;
  }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  int32_t GetBitsPerPixel() override { return bitsPerPixel_; }
  int32_t GetPitch() override { return (width_ > 0 ? width_ : 1) * 4; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return hasPixel_; }
  bool HasAlpha() override { return hasAlpha_; }
  // Starts at 1 for the test's own hold, so a return to 1 shows that the engine has dropped every
  // reference it took.
  int32_t count() const { return count_; }

 private:
  int32_t count_ = 1;
  int32_t width_, height_, bitsPerPixel_;
  bool hasPixel_, hasAlpha_;
  std::vector<uint8_t> pixels_;
};

// Copies four bytes, so the surface must store 32-bit pixels. Going through memcpy avoids reading
// a byte buffer through a uint32_t pointer, which alignment and aliasing rules may forbid.
uint32_t ReadPixel(ISurface* surface, int32_t x, int32_t y) {
  uint32_t value = 0;
  std::memcpy(&value, surface->GetPixelAddress(x, y), 4);
  return value;
}

void WritePixel(ISurface* surface, int32_t x, int32_t y, uint32_t value) {
  std::memcpy(surface->GetPixelAddress(x, y), &value, 4);
}

// Distinct in every pixel of a picture up to 256 x 256.
uint32_t Pattern(int32_t x, int32_t y) {
  // Blue holds x, green holds y and red their sum, so a shifted or swapped pixel shows up.
  // Pattern(99, 59) is 0xC89E3B63: 158 is 0x9E, 59 is 0x3B and 99 is 0x63. The alpha of 0xC8 keeps
  // every value apart from zero padding.
  return 0xC8000000u | (static_cast<uint32_t>((x + y) & 0xFF) << 16) |
         (static_cast<uint32_t>(y) << 8) | static_cast<uint32_t>(x);
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  }

  void TearDown() override {
    // The engine goes first, while the adapter setting and the surface factories it was used with
    // are still in place. It is null when SetUp stopped early or when a test released the engine
    // itself and cleared the pointer.
    if (engine_ != nullptr) engine_->Release();
    // The adapter factory is set through a free function and not on the engine, so it is put back
    // here; otherwise the recording adapter could carry over into the next test.
    gpu::SetAdapterFactory(nullptr);
    surfacefactory::DestroySurfaceFactories();
  }

  // False when the backend makes no device (no GL context at all).
  bool StartEngine(bool recording) {
    // Both branches set the adapter factory before the engine creates its device. The recording
    // branch also resets the shared log, so calls from an earlier test aren't counted.
    if (recording) {
      gpu::ResetSharedRecordingLog();
      gpu::SetAdapterFactory(
          static_cast<std::unique_ptr<gpu::IAdapter> (*)()>(&gpu::CreateRecordingAdapter));
    } else {
      gpu::SetAdapterFactory(nullptr);
    }
    engine_ = new CGraphEngine();
    engine_->SetWindow(CGraphEngine::OffscreenWindow());
    return engine_->CreateDevice();
  }

  gpu::IDevice* device() { return engine_->GetDevice(); }

  // The caller owns the returned reference and must release it. The values are distinct up to 256
  // x 256, beyond which x and y spill into the neighbouring channels.
  ISurface* PatternSurface(int32_t width, int32_t height) {
    ISurface* surface = factory_->CreateWithAlpha(width, height, 32);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) WritePixel(surface, x, y, Pattern(x, y));
    }
    return surface;
  }

  // Level 0 of a texture as the device holds it, row after row.
  std::vector<uint32_t> ReadLevel(ITexture* texture) {
    const auto handle = static_cast<CTexture*>(texture)->GetHandle();
    const int32_t width = texture->GetTextureWidth();
    const int32_t height = texture->GetTextureHeight();
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    gpu::LockedRect locked;
    // The lock covers the whole level, padding included. Rows are then copied one at a time, since
    // locked.pitch may exceed width * 4. An empty result means the lock was refused.
    if (!device()->LockTexture(handle, 0, nullptr, gpu::lock::kReadOnly, locked)) return {};
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(pixels.data() + static_cast<size_t>(y) * width,
                  static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch,
                  static_cast<size_t>(width) * 4);
    }
    device()->UnlockTexture(handle, 0);
    return pixels;
  }

  // Every texture pixel of a 100 x 60 pattern texture: the image, then the padding
  // as the edge (`edge`) or as 0.
  void ExpectPadded100x60(ITexture* texture, bool edge) {
    // A failed ASSERT here leaves this helper but not the calling test, which carries on with its
    // next statement.
    ASSERT_EQ(texture->GetTextureWidth(), 128);
    ASSERT_EQ(texture->GetTextureHeight(), 64);
    const std::vector<uint32_t> pixels = ReadLevel(texture);
    ASSERT_EQ(pixels.size(), 128u * 64u);
    int wrong = 0;
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < 128; ++x) {
        const bool inImage = x < 100 && y < 60;
        // With edge set, a texel outside the image takes the nearest image pixel: (110, 20) wants
        // Pattern(99, 20), and (110, 62) wants the corner Pattern(99, 59). Without it both want 0.
        const uint32_t want =
            inImage ? Pattern(x, y) : (edge ? Pattern(x < 100 ? x : 99, y < 60 ? y : 59) : 0);
        if (pixels[static_cast<size_t>(y) * 128 + x] != want && wrong++ < 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  // Every pixel of a surface filled with `alpha`, then the render texture's colour
  // copied over it.
  ISurface* CopyOut(IRenderTexture* target, int32_t width, int32_t height, uint8_t alpha) {
    ISurface* surface = factory_->CreateWithAlpha(width, height, 32);
    for (int32_t y = 0; y < height; ++y) {
      // The alpha is widened to 32 bits before the shift, so values from 0x80 up don't move into
      // the sign bit of an int. The fill lets callers see that the copy replaces the colour and
      // leaves this alpha alone.
      for (int32_t x = 0; x < width; ++x) WritePixel(surface, x, y, uint32_t{alpha} << 24);
    }
    EXPECT_TRUE(target->CopyToSurface(surface));
    return surface;
  }

  ISurfaceFactory* factory_ = nullptr;
  // Holds the one reference taken by new. A test that releases the engine early must set this to
  // null, or TearDown releases it a second time.
  CGraphEngine* engine_ = nullptr;
};

class GLTextureTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // A skip in SetUp keeps the test body from running, but TearDown still runs and releases the
    // engine that StartEngine left behind.
    if (!StartEngine(false)) GTEST_SKIP() << "no OpenGL context can be made here";
  }
};

class RecordingTextureTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(StartEngine(true));
    // Drops the calls made while the device was created, so the counts in a test start from its
    // own first call.
    log().Clear();
  }
  gpu::RecordingLog& log() { return gpu::SharedRecordingLog(); }
};

// ---- Textures on the OpenGL device -------------------------------------------------

TEST_F(GLTextureTest, PaddingRepeatsTheEdgeAtCreationAndIsZeroAfterTheFirstUpload) {
  // Padding has two states: creation repeats the edge, and the first upload replaces that with
  // zeros. Uploads after that leave the padding alone, so the zeros stay.
  ISurface* surface = PatternSurface(100, 60);
  ITexture* texture = engine_->CreateTexture();
  ASSERT_TRUE(texture->CreateFromSurface(surface, false));
  EXPECT_TRUE(texture->IsCreated());
  EXPECT_EQ(texture->GetWidth(), 100);
  EXPECT_EQ(texture->GetHeight(), 60);
  ExpectPadded100x60(texture, true);

  ASSERT_TRUE(texture->Upload());
  ExpectPadded100x60(texture, false);

  // Later uploads write the image rectangle only.
  WritePixel(surface, 99, 59, 0xFF010203);
  ASSERT_TRUE(texture->Upload());
  const std::vector<uint32_t> pixels = ReadLevel(texture);
  EXPECT_EQ(pixels[59 * 128 + 99], 0xFF010203u);
  EXPECT_EQ(pixels[59 * 128 + 100], 0u);
  EXPECT_EQ(pixels[60 * 128 + 99], 0u);
  texture->Release();
  surface->Release();
}

// The same source pixel 0x80123456 goes through all four flag pairs. Without alpha the top byte is
// forced to FF; without colour the alpha 0x80 is spread over red, green and blue.
TEST_F(GLTextureTest, PixelConversionFollowsTheSurfaceFlags) {
  const struct {
    bool hasPixel, hasAlpha;
    uint32_t want;
  } cases[] = {
      {true, true, 0x80123456},
      {true, false, 0xFF123456},
      {false, true, 0xFF808080},   // an alpha map becomes opaque grey
      {false, false, 0x00000000},  // nothing to show: the rows are zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hasPixel << c.hasAlpha);
    FakeSurface surface(3, 2, 32, c.hasPixel, c.hasAlpha);
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 3; ++x) WritePixel(&surface, x, y, 0x80123456);
    }
    ITexture* texture = engine_->CreateTexture();
    ASSERT_TRUE(texture->CreateFromSurface(&surface, false));
    EXPECT_EQ(texture->HasPixel(), c.hasPixel);
    EXPECT_EQ(texture->HasAlpha(), c.hasAlpha);
    // The level is read before the upload at the foot of the loop, so pass 0 sees the result of
    // creation and pass 1 that of the first upload. The 3 x 2 image sits in a 4 x 2 texture: index
    // 3 is the padding column, and 1 * 4 + 2 is the last image pixel.
    for (int pass = 0; pass < 3; ++pass) {  // creation, first upload, later upload
      const std::vector<uint32_t> pixels = ReadLevel(texture);
      ASSERT_EQ(pixels.size(), 4u * 2u);
      EXPECT_EQ(pixels[0], c.want);
      EXPECT_EQ(pixels[1 * 4 + 2], c.want);
      EXPECT_EQ(pixels[3], pass == 0 ? c.want : 0u);  // padding column
      ASSERT_TRUE(texture->Upload());
    }
    texture->Release();
    // The purge must come before the fake surface leaves scope. The count after it proves that the
    // texture's reference to the surface is gone.
    engine_->PurgeUnusedObjects();
    EXPECT_EQ(surface.count(), 1);
  }
}

// The cases cover the ends of the rounding: 1 and 2 are powers already and stay, 129 goes up to
// 256, and a width of 0 becomes 1. GetWidth still reports the image's own width, even when that is
// 0.
TEST_F(GLTextureTest, ATexturesSizeIsThePowerOfTwoAtOrAboveTheImage) {
  const struct {
    int32_t width, height, textureWidth, textureHeight;
  } cases[] = {{1, 1, 1, 1}, {0, 3, 1, 4}, {100, 60, 128, 64}, {129, 2, 256, 2}};
  for (const auto& c : cases) {
    FakeSurface surface(c.width, c.height, 32, true, true);
    ITexture* texture = engine_->CreateTexture();
    ASSERT_TRUE(texture->CreateFromSurface(&surface, false)) << c.width << "x" << c.height;
    EXPECT_EQ(texture->GetTextureWidth(), c.textureWidth);
    EXPECT_EQ(texture->GetTextureHeight(), c.textureHeight);
    EXPECT_EQ(texture->GetWidth(), c.width);
    texture->Release();
    engine_->PurgeUnusedObjects();  // the fake surface goes with this iteration
  }
}

// A refused creation still leaves the texture created, tied to the surface and due for release. A
// false answer from CreateFromSurface therefore doesn't mean that IsCreated is false.
TEST_F(GLTextureTest, A24BitSurfaceIsRefusedByEveryUpload) {
  FakeSurface surface(4, 4, 24, true, false);
  ITexture* texture = engine_->CreateTexture();
  EXPECT_FALSE(texture->CreateFromSurface(&surface, false));
  // The texture stays described; uploading again is refused the same way.
  EXPECT_TRUE(texture->IsCreated());
  EXPECT_FALSE(texture->Upload());
  EXPECT_FALSE(texture->CreateFromSurface(nullptr, false));
  texture->Release();
  engine_->PurgeUnusedObjects();
}

TEST_F(GLTextureTest, ADeviceLossBringsTexturesBackPaddedAndRenderTexturesBackEmpty) {
  ISurface* surface = PatternSurface(100, 60);
  ITexture* texture = engine_->CreateTexture();
  ASSERT_TRUE(texture->CreateFromSurface(surface, false));
  ASSERT_TRUE(texture->Upload());
  IRenderTexture* target = engine_->CreateRenderTexture();
  ASSERT_TRUE(target->Create(8, 4, 1, graphengine::kFormatKindA8R8G8B8, 0, true));
  ASSERT_TRUE(target->BeginRender());
  engine_->ClearTarget(0xFFFF0000);
  // Still rendering when the device goes.
  device()->ForceDeviceLoss();
  ASSERT_TRUE(engine_->WaitForDeviceReset());
  ASSERT_TRUE(engine_->ReleaseDeviceResources());
  EXPECT_FALSE(texture->IsCreated());
  EXPECT_EQ(texture->GetWidth(), 100);
  ASSERT_TRUE(engine_->RestoreDeviceResources());

  ASSERT_TRUE(texture->IsCreated());
  EXPECT_EQ(texture->GetWidth(), 100);
  // A restored texture is in the state that follows creation, with its edge repeated, even though
  // it had been uploaded before the loss. The next upload then counts as the first one.
  ExpectPadded100x60(texture, true);
  ASSERT_TRUE(texture->Upload());  // the first upload again: zero padding
  ExpectPadded100x60(texture, false);

  ASSERT_TRUE(target->IsCreated());
  EXPECT_EQ(target->GetWidth(), 8);
  ASSERT_TRUE(target->BeginRender());  // the old pass ended with the device
  ASSERT_TRUE(target->EndRender());
  ISurface* copy = CopyOut(target, 8, 4, 9);
  // The red clear from before the loss is gone. The alpha is masked off because CopyOut put its
  // own 9 there.
  EXPECT_EQ(ReadPixel(copy, 0, 0) & 0x00FFFFFF, 0u);
  copy->Release();
  target->Release();
  texture->Release();
  surface->Release();
}

// ---- Render textures on the OpenGL device ------------------------------------------

TEST_F(GLTextureTest, RenderTextureReadsBackItsColourAndKeepsTheSurfacesAlpha) {
  for (int32_t mode : {0, 1, 2}) {
    if (!engine_->IsMultiSampleSupported(mode)) continue;  // llvmpipe: 4 samples only
    SCOPED_TRACE(mode);
    IRenderTexture* target = engine_->CreateRenderTexture();
    ASSERT_TRUE(target->Create(30, 20, 1, graphengine::kFormatKindA8R8G8B8, mode, false));
    // Remembered so the test can see that EndRender puts this target back. A second BeginRender
    // inside the pass and a second EndRender after it are both refused.
    const gpu::SurfaceHandle backBuffer = device()->GetRenderTarget(0);
    ASSERT_TRUE(target->BeginRender());
    EXPECT_FALSE(target->BeginRender());
    engine_->ClearTarget(0x80336699);
    ASSERT_TRUE(target->EndRender());
    EXPECT_EQ(device()->GetRenderTarget(0), backBuffer);
    EXPECT_FALSE(target->EndRender());

    ISurface* copy = CopyOut(target, 30, 20, 7);
    int wrong = 0;
    for (int32_t y = 0; y < 20; ++y) {
      // The clear colour 0x80336699 comes back as 0x07336699: the colour is the target's, the
      // alpha is the 7 that CopyOut wrote beforehand.
      for (int32_t x = 0; x < 30; ++x) wrong += ReadPixel(copy, x, y) != 0x07336699u;
    }
    EXPECT_EQ(wrong, 0);
    copy->Release();
    target->Release();
  }
}

// What the GPU samples, not the lock's copy: the whole texture drawn texel for
// texel into a render texture of its size.
TEST_F(GLTextureTest, ATextureDrawnIntoARenderTextureReadsBackTexelForTexel) {
  ISurface* surface = PatternSurface(100, 60);
  ITexture* texture = engine_->CreateTexture();
  ASSERT_TRUE(texture->CreateFromSurface(surface, false));
  IRenderTexture* target = engine_->CreateRenderTexture();
  ASSERT_TRUE(target->Create(128, 64, 1, graphengine::kFormatKindA8R8G8B8, 0, false));

  // The members must follow the order of the elements array below, since the quad is copied into
  // the buffer as raw bytes: four floats of position, then two of texture coordinates.
  struct Vertex {
    float x, y, z, rhw, u, v;
  };
  // Pixel centres sit on integer coordinates: this quad covers exactly 128 x 64.
  const Vertex quad[] = {{-0.5f, -0.5f, 0, 1, 0, 0},
                         {127.5f, -0.5f, 0, 1, 1, 0},
                         {-0.5f, 63.5f, 0, 1, 0, 1},
                         {127.5f, 63.5f, 0, 1, 1, 1}};
  const int32_t elements[] = {graphengine::kElementPositionRhw, graphengine::kElementTexCoord0};
  IVertexBuffer* buffer = engine_->CreateVertexBuffer();
  ASSERT_TRUE(buffer->Create(4, elements, 2, false));
  void* bytes = buffer->Lock();
  ASSERT_NE(bytes, nullptr);
  std::memcpy(bytes, quad, sizeof quad);
  ASSERT_TRUE(buffer->Unlock());

  // The scene is nested inside the render texture's pass: BeginRender, BeginScene, EndScene,
  // EndRender. The copy is taken after the pass has ended.
  ASSERT_TRUE(target->BeginRender());
  ASSERT_TRUE(engine_->BeginScene());
  engine_->ResetRenderStates();
  engine_->SetColorOp(0, 1);  // the texture's colour
  engine_->SetAlphaOp(0, 1);
  engine_->SetTextureFilter(0, 0, false);
  ASSERT_TRUE(texture->SetToStage(0));
  ASSERT_TRUE(buffer->Bind());
  ASSERT_TRUE(buffer->DrawTriangleStrip());
  ASSERT_TRUE(engine_->EndScene());
  ASSERT_TRUE(target->EndRender());

  ISurface* copy = CopyOut(target, 128, 64, 0);
  int wrong = 0;
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 128; ++x) {
      // Upload is not called in this test, so the padding still repeats the edge from creation.
      // The expected alpha is 0 because CopyOut filled the surface with 0.
      const uint32_t want = Pattern(x < 100 ? x : 99, y < 60 ? y : 59) & 0x00FFFFFF;
      if (ReadPixel(copy, x, y) != want && wrong++ < 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << std::hex << ReadPixel(copy, x, y);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  copy->Release();
  buffer->Release();
  target->Release();
  texture->Release();
  surface->Release();
}

TEST_F(GLTextureTest, NestedRenderTexturesGiveBackThePreviousTarget) {
  IRenderTexture* outer = engine_->CreateRenderTexture();
  IRenderTexture* inner = engine_->CreateRenderTexture();
  ASSERT_TRUE(outer->Create(4, 4, 1, graphengine::kFormatKindA8R8G8B8, 0, false));
  ASSERT_TRUE(inner->Create(4, 4, 1, graphengine::kFormatKindA8R8G8B8, 0, false));
  ASSERT_TRUE(outer->BeginRender());
  engine_->ClearTarget(0xFF0000FF);
  ASSERT_TRUE(inner->BeginRender());
  engine_->ClearTarget(0xFF00FF00);
  ASSERT_TRUE(inner->EndRender());
  // After the inner pass ends, the target must be the outer texture's own level 0, not the back
  // buffer. The outer texture uses mode 0, so its pass draws straight into that level.
  EXPECT_EQ(device()->GetRenderTarget(0),
            device()->GetSurfaceLevel(static_cast<CRenderTexture*>(outer)->GetHandle(), 0));
  ASSERT_TRUE(outer->EndRender());
  ISurface* outerCopy = CopyOut(outer, 4, 4, 0);
  ISurface* innerCopy = CopyOut(inner, 4, 4, 0);
  EXPECT_EQ(ReadPixel(outerCopy, 3, 3), 0x000000FFu);
  EXPECT_EQ(ReadPixel(innerCopy, 3, 3), 0x0000FF00u);
  outerCopy->Release();
  innerCopy->Release();
  inner->Release();
  outer->Release();
}

// A render texture without a depth surface of its own, larger than the back buffer
// (and its depth surface) in either direction, as the Direct3D transitions draw a
// frame: cleared with Z, then a quad over its right half. Every pixel is reached.
TEST_F(GLTextureTest, ARenderTextureLargerThanTheDepthSurfaceIsDrawnWhole) {
  const int32_t backWidth = CGraphEngine::kOffscreenWidth;
  const int32_t backHeight = CGraphEngine::kOffscreenHeight;
  // The sizes exceed the back buffer in both directions, by a single pixel in one direction at a
  // time, and not at all. The fourth case repeats the largest size with a depth surface of its
  // own.
  const struct {
    int32_t width, height;
    bool ownDepth;
  } cases[] = {{backWidth + 160, backHeight + 120, false},
               {backWidth + 1, 8, false},
               {8, backHeight + 1, false},
               {backWidth + 160, backHeight + 120, true},
               {backWidth, backHeight, false}};
  struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
  };
  const int32_t elements[] = {graphengine::kElementPositionRhw, graphengine::kElementDiffuse};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.ownDepth ? " depth" : ""));
    IRenderTexture* target = engine_->CreateRenderTexture();
    ASSERT_TRUE(
        target->Create(c.width, c.height, 1, graphengine::kFormatKindA8R8G8B8, 0, c.ownDepth));
    // Pixel centres lie on whole numbers, so an edge halfway between two columns leaves no doubt
    // about coverage. For a width of 8, half is 3.5: column 3 keeps the clear colour and column 4
    // is the first one drawn. Odd widths round the split down, as the check below does.
    const float half = static_cast<float>(c.width / 2) - 0.5f;
    const float right = static_cast<float>(c.width) - 0.5f;
    const float bottom = static_cast<float>(c.height) - 0.5f;
    const Vertex quad[] = {{half, -0.5f, 0.5f, 1, 0xFF00FF00u},
                           {right, -0.5f, 0.5f, 1, 0xFF00FF00u},
                           {half, bottom, 0.5f, 1, 0xFF00FF00u},
                           {right, bottom, 0.5f, 1, 0xFF00FF00u}};
    IVertexBuffer* buffer = engine_->CreateVertexBuffer();
    ASSERT_TRUE(buffer->Create(4, elements, 2, false));
    void* bytes = buffer->Lock();
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, quad, sizeof quad);
    ASSERT_TRUE(buffer->Unlock());

    ASSERT_TRUE(target->BeginRender());
    ASSERT_TRUE(engine_->BeginScene());
    // Depth is cleared to 1 and the quad lies at 0.5, in front of it. The answer is checked as
    // well as the pixels, since this clear touches colour and depth together.
    EXPECT_TRUE(engine_->ClearTargetAndZ(0xFF0000FFu, 1.0f));
    engine_->ResetRenderStates();
    engine_->SetColorOp(0, 2);  // the diffuse colour
    ASSERT_TRUE(buffer->Bind());
    EXPECT_TRUE(buffer->DrawTriangleStrip());
    ASSERT_TRUE(engine_->EndScene());
    ASSERT_TRUE(target->EndRender());

    ISurface* copy = CopyOut(target, c.width, c.height, 0);
    int wrong = 0;
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        const uint32_t want = x < c.width / 2 ? 0x000000FFu : 0x0000FF00u;
        if (ReadPixel(copy, x, y) != want && wrong++ < 3) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << std::hex << ReadPixel(copy, x, y);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    copy->Release();
    buffer->Release();
    target->Release();
  }
}

// The sizes miss by one in a single direction, 15 x 8 and 16 x 9 against 16 x 8, so both sides
// have to be compared. A null surface is refused too.
TEST_F(GLTextureTest, CopyToSurfaceNeedsTheSameSize) {
  IRenderTexture* target = engine_->CreateRenderTexture();
  ASSERT_TRUE(target->Create(16, 8, 1, graphengine::kFormatKindA8R8G8B8, 0, false));
  for (auto [width, height] : {std::pair{15, 8}, std::pair{16, 9}}) {
    ISurface* surface = factory_->CreateWithAlpha(width, height, 32);
    EXPECT_FALSE(target->CopyToSurface(surface));
    surface->Release();
  }
  EXPECT_FALSE(target->CopyToSurface(nullptr));
  FakeSurface narrow(16, 8, 16, true, false);  // 2-byte pixels would overrun the rows
  EXPECT_FALSE(target->CopyToSurface(&narrow));
  target->Release();
}

// ---- Call rules on the recording device -------------------------------------------

TEST_F(RecordingTextureTest, TexturesAreManagedPowerOfTwoA8R8G8B8) {
  ISurface* surface = PatternSurface(100, 60);
  ITexture* plain = engine_->CreateTexture();
  ITexture* mipmapped = engine_->CreateTexture();
  ASSERT_TRUE(plain->CreateFromSurface(surface, false));
  ASSERT_TRUE(mipmapped->CreateFromSurface(surface, true));
  const std::vector<std::string> created = log().Lines("CreateTexture");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0], "CreateTexture(128, 64, 1, 0, 21, 1)");
  // The mipmapped request differs from the plain one in the third and fourth values alone, 0 and
  // 1024 in place of 1 and 0.
  EXPECT_EQ(created[1], "CreateTexture(128, 64, 0, 1024, 21, 1)");
  // The plain texture counts 128 * 64 * 4 = 32768 bytes and the mipmapped one half as much again,
  // 49152. Releasing the plain one below must bring the total down to exactly 49152.
  EXPECT_EQ(engine_->GetUsedVideoMemorySize(), 32768 + 49152);

  // The first upload locks the whole level, later ones the image only.
  log().Clear();
  ASSERT_TRUE(plain->Upload());
  ASSERT_TRUE(plain->Upload());
  const std::vector<std::string> locks = log().Lines("LockTexture");
  ASSERT_EQ(locks.size(), 2u);
  // The first upload needs the whole level because it also zeroes the padding; a null rectangle
  // stands for that in the log.
  EXPECT_NE(locks[0].find("null"), std::string::npos) << locks[0];
  EXPECT_NE(locks[1].find("[0 0 100 60]"), std::string::npos) << locks[1];

  plain->ReleaseResource();
  EXPECT_FALSE(plain->IsCreated());
  EXPECT_EQ(plain->GetWidth(), 0);
  EXPECT_TRUE(plain->Upload());  // nothing to upload
  EXPECT_EQ(engine_->GetUsedVideoMemorySize(), 49152);
  plain->Release();
  mipmapped->Release();
  surface->Release();
}

TEST_F(RecordingTextureTest, SetToStageSendsOnlyAChangedTexture) {
  ISurface* surface = PatternSurface(4, 4);
  ITexture* texture = engine_->CreateTexture();
  ASSERT_TRUE(texture->CreateFromSurface(surface, false));
  IRenderTexture* target = engine_->CreateRenderTexture();
  ASSERT_TRUE(target->Create(4, 4, 1, graphengine::kFormatKindA8R8G8B8, 0, false));
  log().Clear();
  EXPECT_TRUE(target->UnsetFromStage(1));  // never used: no call
  EXPECT_TRUE(texture->SetToStage(0));
  EXPECT_TRUE(texture->SetToStage(0));
  EXPECT_TRUE(target->SetToStage(1));
  EXPECT_TRUE(target->UnsetFromStage(1));
  EXPECT_TRUE(target->UnsetFromStage(1));
  EXPECT_FALSE(texture->SetToStage(-1));
  // The three calls are the texture set on stage 0, the target set on stage 1 and the target's
  // removal from it. Repeats, the early removal and the refused stage -1 send nothing.
  EXPECT_EQ(log().Count("SetTexture"), 3u);
  target->Release();
  texture->Release();
  surface->Release();
}

// Sizes are rounded up here too: 100 x 60 is counted as 128 x 64 at 4 bytes, or 32768. In mode 1
// the count is eight times that. An unknown format or mode is refused and leaves the engine's
// total at 0.
TEST_F(RecordingTextureTest, RenderTextureCreationRules) {
  const struct {
    int32_t formatKind, mode;
    bool created;
    int32_t bytes;
  } cases[] = {
      {1, 0, true, 128 * 64 * 4}, {3, 0, true, 128 * 64 * 4}, {2, 1, true, 262144},
      {4, 0, false, 0},           {1, 5, false, 0},           {1, -1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.formatKind << "/" << c.mode);
    IRenderTexture* target = engine_->CreateRenderTexture();
    EXPECT_EQ(target->Create(100, 60, 1, c.formatKind, c.mode, false), c.created);
    EXPECT_EQ(target->IsCreated(), c.created);
    EXPECT_EQ(engine_->GetUsedVideoMemorySize(), c.bytes);
    target->Release();
    engine_->PurgeUnusedObjects();
  }
}

TEST_F(RecordingTextureTest, AMultisampledPassResolvesIntoTheTextureAtItsEnd) {
  IRenderTexture* target = engine_->CreateRenderTexture();
  ASSERT_TRUE(target->Create(32, 16, 1, graphengine::kFormatKindA8R8G8B8, 2, true));
  const std::vector<std::string> targets = log().Lines("CreateRenderTarget");
  ASSERT_EQ(targets.size(), 1u);
  // rfind with position 0 finds the text only at the start of the line, so this is a prefix test
  // and the values after it are left open.
  EXPECT_EQ(targets[0].rfind("CreateRenderTarget(32, 16, 21, 4, 0, ", 0), 0u) << targets[0];
  EXPECT_EQ(log().Count("CreateDepthStencilSurface"), 1u);
  EXPECT_NE(log().Lines("CreateTexture")[0].find(", 1, 21, 0)"), std::string::npos);

  log().Clear();
  ASSERT_TRUE(target->BeginRender());
  EXPECT_FALSE(target->BeginRender());
  // The begin sets target and depth once, and the end sets both back, which makes two calls of
  // each in the log. The one StretchRect belongs to the end, when the multisampled picture is
  // resolved into the texture.
  EXPECT_EQ(log().Count("SetRenderTarget"), 1u);
  EXPECT_EQ(log().Count("SetDepthStencilSurface"), 1u);
  EXPECT_EQ(log().Count("StretchRect"), 0u);
  ASSERT_TRUE(target->EndRender());
  EXPECT_EQ(log().Count("SetRenderTarget"), 2u);
  EXPECT_EQ(log().Count("SetDepthStencilSurface"), 2u);
  EXPECT_EQ(log().Count("StretchRect"), 1u);

  // A refused resolve is the pass's answer.
  log().failing.insert("StretchRect");
  ASSERT_TRUE(target->BeginRender());
  // The pass is over even though its end reports failure, so the next BeginRender is accepted
  // rather than refused as a nested one. The failure is then lifted before that pass ends.
  EXPECT_FALSE(target->EndRender());
  EXPECT_TRUE(target->BeginRender());  // the previous target is back all the same
  log().failing.clear();
  EXPECT_TRUE(target->EndRender());
  target->Release();
}

TEST_F(RecordingTextureTest, ARefusedDepthSurfaceLeavesTheTargetAsItWas) {
  IRenderTexture* target = engine_->CreateRenderTexture();
  ASSERT_TRUE(target->Create(8, 8, 1, graphengine::kFormatKindA8R8G8B8, 0, true));
  const gpu::SurfaceHandle before = device()->GetRenderTarget(0);
  log().failing.insert("SetDepthStencilSurface");
  // With the depth surface refused, BeginRender must undo its change of target and not count as an
  // open pass. The second BeginRender succeeds for that reason.
  EXPECT_FALSE(target->BeginRender());
  EXPECT_EQ(device()->GetRenderTarget(0), before);
  log().failing.clear();
  EXPECT_TRUE(target->BeginRender());
  EXPECT_TRUE(target->EndRender());
  target->Release();
}

// ---- The texture cache -------------------------------------------------------------

TEST_F(RecordingTextureTest, OneCachedTexturePerSurfaceUntilThePurgeAfterItsLastUser) {
  ISurface* surface = PatternSurface(100, 60);
  ITexture* first = engine_->GetCachedTexture(surface, false);
  ASSERT_NE(first, nullptr);
  ITexture* second = engine_->GetCachedTexture(surface, true);  // the first request decides
  EXPECT_EQ(second, first);
  // The map and the two callers hold three references, and this one makes four. The second request
  // asked for mipmaps but got the same object, and the log shows a single creation.
  EXPECT_EQ(first->AddRef(), 4);
  EXPECT_EQ(first->Release(), 3);  // the map and two callers
  EXPECT_EQ(log().Count("CreateTexture"), 1u);
  EXPECT_EQ(engine_->GetUsedVideoMemorySize(), 32768);
  EXPECT_EQ(first->GetTextureWidth(), 128);
  EXPECT_TRUE(first->SetToStage(0));
  // Shared: nobody changes it.
  EXPECT_FALSE(first->CreateFromSurface(surface, false));
  EXPECT_FALSE(first->Upload());
  // Has no effect on a cached texture, as the next line shows; another user may still be drawing
  // with it.
  first->ReleaseResource();
  EXPECT_TRUE(first->IsCreated());

  first->Release();
  second->Release();
  EXPECT_EQ(surface->AddRef(), 4);  // the caller's, the cache's, the texture's and this one
  surface->Release();
  // Taken up again before the purge: it survives.
  ITexture* again = engine_->GetCachedTexture(surface, false);
  EXPECT_EQ(again, first);
  // The purge drops an entry when the map is its last holder. Here again still holds one, so the
  // entry stays; after the release below, the same call removes it and frees its memory.
  engine_->PurgeUnusedObjects();
  EXPECT_EQ(engine_->GetTextureManager().GetEntryCount(), 1u);
  again->Release();
  engine_->PurgeUnusedObjects();
  EXPECT_EQ(engine_->GetTextureManager().GetEntryCount(), 0u);
  EXPECT_EQ(engine_->GetTextureObjectManager().GetLiveCount(), 0u);
  EXPECT_EQ(engine_->GetUsedVideoMemorySize(), 0);
  // Reaching 0 proves that the cache and the texture have both let go of the surface, leaving just
  // the caller's reference.
  EXPECT_EQ(surface->Release(), 0);
}

TEST_F(RecordingTextureTest, CachedTexturesOutliveTheEngineHarmlessly) {
  ISurface* surface = PatternSurface(4, 4);
  EXPECT_EQ(engine_->GetCachedTexture(nullptr, false), nullptr);
  // A failed creation isn't kept in the cache: once the failure is lifted, the same surface gets a
  // texture.
  log().failing.insert("CreateTexture");
  EXPECT_EQ(engine_->GetCachedTexture(surface, false), nullptr);
  log().failing.clear();
  ITexture* cached = engine_->GetCachedTexture(surface, false);
  ASSERT_NE(cached, nullptr);
  IRenderTexture* target = engine_->CreateRenderTexture();
  ASSERT_TRUE(target->Create(4, 4, 1, graphengine::kFormatKindA8R8G8B8, 0, true));
  ASSERT_TRUE(target->BeginRender());
  // The engine goes while a caller still holds the cached texture and the render texture is in the
  // middle of a pass. Both objects live on, and their calls must answer false without an engine
  // behind them.
  engine_->Release();
  engine_ = nullptr;
  EXPECT_FALSE(cached->IsCreated());
  EXPECT_FALSE(cached->SetToStage(0));
  EXPECT_FALSE(target->BeginRender());
  EXPECT_FALSE(target->CopyToSurface(surface));
  // The map's reference went with the engine, so the caller's is the last one. The texture's hold
  // on the surface has ended too, which lets the surface reach 0 below.
  EXPECT_EQ(cached->Release(), 0);
  EXPECT_EQ(target->Release(), 0);
  EXPECT_EQ(surface->Release(), 0);
}

}  // namespace
}  // namespace texture_test
