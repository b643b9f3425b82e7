#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/device/graph_engine.h"
#include "graphics/device/vertex_buffer.h"
#include "platform/gpu/gl_device.h"
#include "platform/window/window.h"
#include "tests/graphics/device/engine_support.h"

namespace graphtest {
namespace buffers_test {
namespace {

namespace gpu = platform::gpu;
using graphengine::CVertexBuffer;

class BuffersTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(engine_->CreateDevice());
    Log().Clear();
  }

  // Made and filled (the bytes are whatever the device had).
  IVertexBuffer* FilledVertexBuffer(std::vector<int32_t> elements, int32_t count) {
    IVertexBuffer* buffer = engine_->CreateVertexBuffer();
    EXPECT_TRUE(
        buffer->Create(count, elements.data(), static_cast<int32_t>(elements.size()), false));
    EXPECT_NE(buffer->Lock(), nullptr);
    EXPECT_TRUE(buffer->Unlock());
    return buffer;
  }
};

TEST_F(BuffersTest, ElementListsGiveAFormatCodeOrADeclaration) {
  struct Case {
    std::vector<int32_t> elements;
    bool made;
    uint32_t format;
    int32_t stride;
    std::string declaration;  // the logged elements: offset/type/usage/index
  };
  const Case cases[] = {
      {{1, 4, 6}, true, gpu::fvf::kXyz | gpu::fvf::kDiffuse | gpu::fvf::kTex1, 24, ""},
      {{0, 4, 6}, true, gpu::fvf::kXyzRhw | gpu::fvf::kDiffuse | gpu::fvf::kTex1, 28, ""},
      {{1, 2, 3, 6}, true, 0, 44, "0/2/0/0, 12/2/3/0, 24/2/6/0, 36/1/5/0"},
      {{1, 9, 10}, true, 0, 32, "0/2/0/0, 12/5/2/0, 16/3/1/0"},
      {{0, 3}, false, 0, 0, "-"},
      {{1, 11}, true, 0, 0, ""},  // an unknown code: no format, nothing to hold
      {{}, true, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.elements));
    Log().Clear();
    auto* buffer = static_cast<CVertexBuffer*>(engine_->CreateVertexBuffer());
    // No vertices: only the description is made.
    EXPECT_EQ(buffer->Create(0, c.elements.data(), static_cast<int32_t>(c.elements.size()), false),
              c.made);
    if (c.made) {
      EXPECT_EQ(buffer->GetFormat(), c.format);
      EXPECT_EQ(buffer->GetStride(), c.stride);
      EXPECT_EQ(static_cast<bool>(buffer->GetDeclaration()), !c.declaration.empty());
    }
    if (!c.declaration.empty() && c.declaration != "-") {
      EXPECT_EQ(Log().Lines("CreateVertexDeclaration"),
                std::vector<std::string>{"CreateVertexDeclaration(" + c.declaration + ")"});
    }
    EXPECT_FALSE(buffer->IsCreated());
    buffer->Release();
  }
}

TEST_F(BuffersTest, BuffersWithOneElementListShareTheirDeclaration) {
  const int32_t elements[] = {1, 5};
  auto* a = static_cast<CVertexBuffer*>(engine_->CreateVertexBuffer());
  auto* b = static_cast<CVertexBuffer*>(engine_->CreateVertexBuffer());
  ASSERT_TRUE(a->Create(3, elements, 2, false));
  ASSERT_TRUE(b->Create(6, elements, 2, true));
  EXPECT_EQ(a->GetDeclaration(), b->GetDeclaration());
  EXPECT_EQ(Log().Count("CreateVertexDeclaration"), 1u);
  EXPECT_EQ(a->GetStride(), 16);

  // A declaration nobody uses goes when a buffer falls back to its manager alone.
  a->ReleaseResource();
  EXPECT_EQ(a->Release(), 1);
  EXPECT_EQ(Log().Count("ReleaseVertexDeclaration"), 0u);  // b still uses it
  b->ReleaseResource();
  EXPECT_EQ(b->Release(), 1);
  EXPECT_EQ(Log().Count("ReleaseVertexDeclaration"), 1u);
}

TEST_F(BuffersTest, PrimitiveCountsFollowTheVertexCount) {
  const int32_t elements[] = {1};
  auto* buffer = static_cast<CVertexBuffer*>(engine_->CreateVertexBuffer());
  ASSERT_TRUE(buffer->Create(100, elements, 1, false));
  EXPECT_EQ(buffer->GetTriangleListCount(), 33);
  EXPECT_EQ(buffer->GetTriangleStripCount(), 98);
  EXPECT_EQ(buffer->GetLineListCount(), 50);
  EXPECT_EQ(Log().Lines("CreateVertexBuffer"),
            std::vector<std::string>{"CreateVertexBuffer(1200, 8, 2, 0)"});

  buffer->ReleaseResource();
  EXPECT_EQ(buffer->GetVertexCount(), 0);
  EXPECT_EQ(buffer->GetTriangleStripCount(), 0);
  EXPECT_EQ(buffer->GetFormat(), gpu::fvf::kXyz);  // the description's format stays
  EXPECT_FALSE(buffer->Create(-1, elements, 1, false));
  buffer->Release();
}

TEST_F(BuffersTest, BindingNeedsFilledBuffersAndSendsOnlyChanges) {
  const int32_t elements[] = {0, 4};
  IVertexBuffer* vertices = engine_->CreateVertexBuffer();
  ASSERT_TRUE(vertices->Create(4, elements, 2, true));
  EXPECT_FALSE(vertices->Bind());
  Log().Clear();
  ASSERT_NE(vertices->Lock(), nullptr);
  EXPECT_EQ(Log().Lines("LockVertexBuffer")[0].substr(0, 16), "LockVertexBuffer");
  EXPECT_EQ(
      Log().Lines("LockVertexBuffer")[0].substr(Log().Lines("LockVertexBuffer")[0].rfind(' ')),
      " 8192)");  // dynamic buffers are locked with discard
  ASSERT_TRUE(vertices->Unlock());
  EXPECT_TRUE(vertices->IsFilled());
  EXPECT_TRUE(vertices->Bind());
  EXPECT_TRUE(vertices->Bind());
  EXPECT_EQ(Log().Count("SetFVF"), 1u);
  EXPECT_EQ(Log().Count("SetStreamSource"), 1u);

  IIndexBuffer* indices = engine_->CreateIndexBuffer();
  ASSERT_TRUE(indices->Create(6, false));
  EXPECT_EQ(Log().Lines("CreateIndexBuffer"),
            std::vector<std::string>{"CreateIndexBuffer(12, 8, 101, 0)"});
  EXPECT_FALSE(indices->Bind());
  ASSERT_NE(indices->Lock(), nullptr);
  ASSERT_TRUE(indices->Unlock());
  EXPECT_TRUE(indices->Bind());
  EXPECT_TRUE(indices->Bind());
  EXPECT_EQ(Log().Count("SetIndices"), 1u);

  // A buffer with a declaration takes over from the format code, and back.
  IVertexBuffer* declared = FilledVertexBuffer({1, 7}, 3);
  Log().Clear();
  EXPECT_TRUE(declared->Bind());
  EXPECT_TRUE(vertices->Bind());
  EXPECT_EQ(Log().Count("SetVertexDeclaration"), 1u);
  EXPECT_EQ(Log().Count("SetFVF"), 1u);
  EXPECT_EQ(Log().Count("SetStreamSource"), 2u);
  for (IInterface* object : std::vector<IInterface*>{vertices, indices, declared}) {
    object->Release();
  }
}

TEST_F(BuffersTest, DrawCallsPassTheirNumbersThrough) {
  IVertexBuffer* buffer = FilledVertexBuffer({0, 4}, 7);
  ASSERT_TRUE(buffer->Bind());
  ASSERT_TRUE(engine_->BeginScene());
  Log().Clear();
  EXPECT_TRUE(buffer->DrawTriangleList(3, 1));
  EXPECT_TRUE(buffer->DrawTriangleStrip());
  EXPECT_TRUE(buffer->DrawLineList());
  EXPECT_EQ(Log().Lines("DrawPrimitive"),
            (std::vector<std::string>{"DrawPrimitive(4, 3, 1)", "DrawPrimitive(5, 0, 5)",
                                      "DrawPrimitive(2, 0, 3)"}));
  // A strip of one vertex has no triangle: refused before the device.
  IVertexBuffer* single = FilledVertexBuffer({0, 4}, 1);
  Log().Clear();
  EXPECT_FALSE(single->DrawTriangleStrip());
  EXPECT_EQ(Log().Count("DrawPrimitive"), 0u);
  EXPECT_TRUE(engine_->EndScene());
  buffer->Release();
  single->Release();
}

TEST_F(BuffersTest, IndexBuffersKeepTheirFormatAfterRelease) {
  IIndexBuffer* indices = engine_->CreateIndexBuffer();
  EXPECT_TRUE(indices->Is16Bit());
  EXPECT_FALSE(indices->IsCreated());
  ASSERT_TRUE(indices->Create(10, true));
  EXPECT_FALSE(indices->Is16Bit());
  EXPECT_TRUE(indices->IsCreated());
  EXPECT_EQ(indices->GetCount(), 10);
  indices->ReleaseResource();
  EXPECT_EQ(indices->GetCount(), 0);
  EXPECT_FALSE(indices->IsCreated());
  EXPECT_FALSE(indices->Is16Bit());
  EXPECT_EQ(indices->Lock(), nullptr);
  EXPECT_FALSE(indices->Unlock());
  EXPECT_TRUE(indices->Create(0, false));
  EXPECT_FALSE(indices->Create(-4, false));
  indices->Release();
}

// What a buffer was last given comes back with it from a device rebuild (an option
// change or a new size, and a lost device), however many rebuilds follow: its owner
// writes it only when the game builds a frame, and the frames presented meanwhile
// draw from it. A buffer never filled, or made anew since, comes back unfilled.
TEST_F(BuffersTest, ABufferComesBackFromEveryRebuildWithTheBytesItWasLastGiven) {
  struct Kind {
    const char* name;
    std::vector<int32_t> elements;  // empty: an index buffer
    bool dynamic;
    bool use32Bit;
  };
  const Kind kinds[] = {
      {"a static vertex buffer", {0, 4}, false, false},
      {"a dynamic vertex buffer", {0, 4, 6}, true, false},
      {"a vertex buffer with a declaration", {1, 7}, false, false},
      {"16-bit indices", {}, false, false},
      {"32-bit indices", {}, false, true},
  };
  enum class Rebuild { kReleaseAndRestore, kLostDevice };
  constexpr int32_t kCount = 6;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    IVertexBuffer* vertices = nullptr;
    IIndexBuffer* indices = nullptr;
    if (kind.elements.empty()) {
      indices = engine_->CreateIndexBuffer();
      ASSERT_TRUE(indices->Create(kCount, kind.use32Bit));
    } else {
      vertices = engine_->CreateVertexBuffer();
      ASSERT_TRUE(vertices->Create(kCount, kind.elements.data(),
                                   static_cast<int32_t>(kind.elements.size()), kind.dynamic));
    }
    const auto lock = [&] { return vertices != nullptr ? vertices->Lock() : indices->Lock(); };
    const auto unlock = [&] {
      return vertices != nullptr ? vertices->Unlock() : indices->Unlock();
    };
    const auto filled = [&] {
      return vertices != nullptr ? vertices->IsFilled() : indices->IsFilled();
    };
    const auto bind = [&] { return vertices != nullptr ? vertices->Bind() : indices->Bind(); };
    const size_t length =
        vertices != nullptr
            ? static_cast<size_t>(kCount) *
                  static_cast<size_t>(static_cast<CVertexBuffer*>(vertices)->GetStride())
            : static_cast<size_t>(kCount) * (kind.use32Bit ? 4 : 2);
    const auto rebuild = [&](Rebuild how) {
      if (how == Rebuild::kLostDevice) return LoseAndRestoreDevice();
      return engine_->ReleaseDeviceResources() && engine_->RestoreDeviceResources();
    };
    // The bytes the device holds for the buffer.
    const auto held = [&] {
      auto* at = static_cast<const uint8_t*>(lock());
      std::vector<uint8_t> bytes;
      if (at != nullptr) bytes.assign(at, at + length);
      return bytes;
    };

    // Never filled: unfilled after a rebuild, as before it.
    ASSERT_TRUE(rebuild(Rebuild::kReleaseAndRestore));
    EXPECT_FALSE(filled());
    for (uint8_t write = 1; write <= 2; ++write) {
      std::vector<uint8_t> pattern(length);
      for (size_t i = 0; i < length; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + write * 40);
      auto* at = static_cast<uint8_t*>(lock());
      ASSERT_NE(at, nullptr);
      std::memcpy(at, pattern.data(), length);
      ASSERT_TRUE(unlock());
      for (const Rebuild how : {Rebuild::kReleaseAndRestore, Rebuild::kLostDevice,
                                Rebuild::kReleaseAndRestore, Rebuild::kLostDevice}) {
        SCOPED_TRACE("written " + std::to_string(write) + " times, " +
                     (how == Rebuild::kLostDevice ? "a lost device" : "released and restored"));
        ASSERT_TRUE(rebuild(how));
        EXPECT_TRUE(filled());
        EXPECT_TRUE(bind());
        EXPECT_EQ(held(), pattern);
        ASSERT_TRUE(unlock());
      }
    }
    // Made anew for other contents: nothing of the old bytes comes back.
    if (vertices != nullptr) {
      ASSERT_TRUE(vertices->Create(kCount + 1, kind.elements.data(),
                                   static_cast<int32_t>(kind.elements.size()), kind.dynamic));
    } else {
      ASSERT_TRUE(indices->Create(kCount + 1, kind.use32Bit));
    }
    ASSERT_TRUE(rebuild(Rebuild::kLostDevice));
    EXPECT_FALSE(filled());
    // An unlock the device refuses leaves no known bytes to give back.
    ASSERT_NE(lock(), nullptr);
    Log().failing = {"UnlockVertexBuffer", "UnlockIndexBuffer"};
    EXPECT_FALSE(unlock());
    Log().failing.clear();
    ASSERT_TRUE(rebuild(Rebuild::kReleaseAndRestore));
    EXPECT_FALSE(filled());
    common::SafeRelease(vertices);
    common::SafeRelease(indices);
  }
}

TEST_F(BuffersTest, ViewportsStartEmptyAndApplyOnce) {
  IViewport* viewport = engine_->CreateViewport();
  EXPECT_EQ(viewport->GetX() | viewport->GetY() | viewport->GetWidth() | viewport->GetHeight(), 0u);
  EXPECT_EQ(viewport->GetMinZ(), 0.0f);
  EXPECT_EQ(viewport->GetMaxZ(), 0.0f);
  EXPECT_TRUE(viewport->Restore());  // never applied

  viewport->Set(10, 20, 30, 40, 0.25f, 0.75f);
  EXPECT_EQ(Log().Count("SetViewport"), 0u);
  EXPECT_EQ(viewport->GetWidth(), 30u);
  EXPECT_EQ(viewport->GetMaxZ(), 0.75f);
  EXPECT_TRUE(viewport->Apply());
  EXPECT_FALSE(viewport->Apply());
  EXPECT_TRUE(viewport->Restore());
  EXPECT_TRUE(viewport->Restore());
  ASSERT_EQ(Log().Count("SetViewport"), 2u);
  const std::string whole = Log().Lines("SetViewport")[1];
  EXPECT_EQ(whole.substr(0, 26), "SetViewport(0, 0, 640, 480");

  // Dying while applied puts the device's viewport back.
  EXPECT_TRUE(viewport->Apply());
  Log().Clear();
  viewport->Release();
  engine_->PurgeUnusedObjects();
  ASSERT_EQ(Log().Count("SetViewport"), 1u);
  EXPECT_EQ(Log().Lines("SetViewport")[0], whole);
}

TEST_F(BuffersTest, DepthSurfacesAreUsedOneAtATime) {
  IDepthSurface* depth = engine_->CreateDepthSurface();
  EXPECT_FALSE(depth->Create(64, 64, 5));
  EXPECT_FALSE(depth->BeginUse());  // nothing made
  ASSERT_TRUE(depth->Create(100, 60, 2));
  EXPECT_EQ(Log().Lines("CreateDepthStencilSurface").back(),
            "CreateDepthStencilSurface(100, 60, 80, 4, 0, 1)");
  EXPECT_FALSE(depth->EndUse());
  const gpu::SurfaceHandle own = Device().GetDepthStencilSurface();
  EXPECT_TRUE(depth->BeginUse());
  EXPECT_FALSE(depth->BeginUse());
  EXPECT_NE(Device().GetDepthStencilSurface(), own);
  // Releasing the resource ends the use first.
  depth->ReleaseResource();
  EXPECT_EQ(Device().GetDepthStencilSurface(), own);
  EXPECT_FALSE(depth->EndUse());
  depth->Release();
}

// ---- OpenGL: the pictures the device really draws -----------------------------

class GLBuffersTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context can be made here";
    platform::gpu::SetAdapterFactory(nullptr);
    ASSERT_TRUE(engine_->CreateDevice());
    gpu::SurfaceDesc desc;
    ASSERT_TRUE(Device().GetSurfaceDesc(Device().GetBackBuffer(), desc));
    width_ = static_cast<int32_t>(desc.width);
    height_ = static_cast<int32_t>(desc.height);
    ASSERT_GE(width_, 32);
    ASSERT_GE(height_, 32);
  }

  // Fixed-function drawing of the diffuse colour only.
  void StartFrame() {
    engine_->ResetRenderStates();
    engine_->SetColorOp(0, 2);
    engine_->SetAlphaOp(0, 2);
    engine_->SetCullMode(0);
    engine_->SetLighting(false);
    engine_->ClearTarget(0xFF000000);
    ASSERT_TRUE(engine_->BeginScene());
  }

  // Blue, green, red, alpha of the back buffer's pixel.
  uint32_t Pixel(int32_t x, int32_t y) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width_) * height_ * 4);
    EXPECT_TRUE(Device().ReadRenderTarget(Device().GetBackBuffer(), bytes.data(), width_ * 4));
    uint32_t pixel = 0;
    std::memcpy(&pixel, &bytes[(static_cast<size_t>(y) * width_ + x) * 4], 4);
    return pixel;
  }

  int32_t width_ = 0;
  int32_t height_ = 0;
};

TEST_F(GLBuffersTest, AHeadlessShellWindowGetsADeviceOfItsClientSize) {
  platform::WindowOptions options;
  options.clientWidth = 96;
  options.clientHeight = 64;
  options.openGL = true;
  platform::NativeWindow* window = platform::CreateNativeWindow(options);
  ASSERT_NE(window, nullptr);
  engine_->ReleaseDirect3D();
  engine_->SetWindow(window);
  ASSERT_TRUE(engine_->CreateDevice());
  gpu::SurfaceDesc desc;
  ASSERT_TRUE(Device().GetSurfaceDesc(Device().GetBackBuffer(), desc));
  EXPECT_EQ(desc.width, 96u);
  EXPECT_EQ(desc.height, 64u);
  engine_->ReleaseDirect3D();
  platform::DestroyNativeWindow(window);
}

struct RhwVertex {
  float x, y, z, rhw;
  uint32_t color;
};

bool FillQuad(IVertexBuffer* buffer, uint32_t color) {
  // Pixels 10 to 19 across and 5 to 14 down, by the half-pixel rule.
  const RhwVertex quad[] = {{9.5f, 4.5f, 0.5f, 1.0f, color},
                            {19.5f, 4.5f, 0.5f, 1.0f, color},
                            {9.5f, 14.5f, 0.5f, 1.0f, color},
                            {19.5f, 14.5f, 0.5f, 1.0f, color}};
  void* bytes = buffer->Lock();
  if (bytes == nullptr) return false;
  std::memcpy(bytes, quad, sizeof(quad));
  return buffer->Unlock();
}

TEST_F(GLBuffersTest, APreTransformedQuadCoversExactlyItsPixels) {
  const int32_t elements[] = {0, 4};
  IVertexBuffer* quad = engine_->CreateVertexBuffer();
  ASSERT_TRUE(quad->Create(4, elements, 2, false));
  ASSERT_TRUE(FillQuad(quad, 0xFFFF0000));
  StartFrame();
  ASSERT_TRUE(quad->Bind());
  ASSERT_TRUE(quad->DrawTriangleStrip());
  ASSERT_TRUE(engine_->EndScene());

  constexpr uint32_t kRed = 0xFFFF0000;  // bytes blue 0, green 0, red 255, alpha 255
  for (const auto& [x, y] :
       std::vector<std::pair<int, int>>{{10, 5}, {19, 5}, {10, 14}, {19, 14}}) {
    EXPECT_EQ(Pixel(x, y), kRed) << x << ", " << y;
  }
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{9, 5}, {20, 5}, {10, 4}, {10, 15}}) {
    EXPECT_EQ(Pixel(x, y), 0xFF000000u) << x << ", " << y;
  }

  // Forced loss: the buffer is made again with its vertices, and draws the same quad
  // before anything writes it again.
  ASSERT_TRUE(LoseAndRestoreDevice());
  EXPECT_TRUE(quad->IsCreated());
  EXPECT_TRUE(quad->IsFilled());
  StartFrame();
  ASSERT_TRUE(quad->Bind());
  ASSERT_TRUE(quad->DrawTriangleStrip());
  ASSERT_TRUE(engine_->EndScene());
  EXPECT_EQ(Pixel(10, 5), kRed);
  EXPECT_EQ(Pixel(19, 14), kRed);
  EXPECT_EQ(Pixel(20, 5), 0xFF000000u);
  ASSERT_TRUE(FillQuad(quad, 0xFF0000FF));
  StartFrame();
  ASSERT_TRUE(quad->Bind());
  ASSERT_TRUE(quad->DrawTriangleStrip());
  ASSERT_TRUE(engine_->EndScene());
  EXPECT_EQ(Pixel(12, 7), 0xFF0000FFu);
  EXPECT_EQ(Pixel(30, 7), 0xFF000000u);
  quad->Release();
}

TEST_F(GLBuffersTest, AnIndexedListThroughAVertexDeclaration) {
  struct Vertex {
    float x, y, z;
    uint32_t diffuse, specular;
  };
  // Position, diffuse and specular colour: the second colour needs a declaration.
  const int32_t elements[] = {1, 4, 5};
  constexpr uint32_t kGreen = 0xFF00FF00;
  const Vertex left[] = {{-1.0f, 1.0f, 0.5f, kGreen, 0},
                         {0.0f, 1.0f, 0.5f, kGreen, 0},
                         {-1.0f, -1.0f, 0.5f, kGreen, 0},
                         {0.0f, -1.0f, 0.5f, kGreen, 0}};
  const uint16_t order[] = {0, 1, 2, 2, 1, 3};

  auto* vertices = static_cast<CVertexBuffer*>(engine_->CreateVertexBuffer());
  ASSERT_TRUE(vertices->Create(4, elements, 3, false));
  ASSERT_TRUE(vertices->GetDeclaration());
  std::memcpy(vertices->Lock(), left, sizeof(left));
  ASSERT_TRUE(vertices->Unlock());
  IIndexBuffer* indices = engine_->CreateIndexBuffer();
  ASSERT_TRUE(indices->Create(6, false));
  std::memcpy(indices->Lock(), order, sizeof(order));
  ASSERT_TRUE(indices->Unlock());

  StartFrame();
  ASSERT_TRUE(vertices->Bind());
  ASSERT_TRUE(indices->Bind());
  ASSERT_TRUE(vertices->DrawIndexedTriangleList(0, 0, 4, 0, 2));
  ASSERT_TRUE(engine_->EndScene());

  // The left half only, top row included.
  EXPECT_EQ(Pixel(width_ / 4, height_ / 2), kGreen);
  EXPECT_EQ(Pixel(0, 0), kGreen);
  EXPECT_EQ(Pixel(width_ / 2 - 1, height_ - 1), kGreen);
  EXPECT_EQ(Pixel(width_ / 2, 0), 0xFF000000u);
  EXPECT_EQ(Pixel(width_ * 3 / 4, height_ / 2), 0xFF000000u);
  vertices->Release();
  indices->Release();
}

}  // namespace
}  // namespace buffers_test
}  // namespace graphtest
