// What a present leaves the driver. Offscreen (a headless game), a frame is done when
// its present returns, whatever it drew into and whether or not it read any of it
// back, unless the present waited its whole bound (a machine so busy that the driver
// takes longer over it). A present that only flushed left the rasterizer's threads a frame behind,
// and a frame whose 3D view failed before the pass that samples its shadow map made the driver wait
// for nothing at all, so it queued frame after frame with their binned work (a game 115 MB above an
// unbroken one). The test programs draw without the rasterizer's threads, so the frames run in a
// process of their own that has them.
#include <epoxy/gl.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/gpu/device.h"
#include "platform/gpu/gl_device.h"

namespace platform::gpu::present_test {
namespace {

struct Vertex {  // kXyzRhw | kDiffuse
  float x, y, z, rhw;
  uint32_t diffuse;
};
constexpr uint32_t kFvf = fvf::kXyzRhw | fvf::kDiffuse;
// Targets of a transition's frame size and more, so the rasterizer is still at work
// when a plain flush returns.
constexpr uint32_t kSide = 1024;
constexpr int kQuadsPerTarget = 12;
constexpr int kFrames = 4;
constexpr char kRasterizerThreads[] = "4";

// In the child: frames that draw into three targets (a transition's two captures and
// its own) and the back buffer, nothing read back; a fence set after each frame's last
// draw must be signalled once its present returns. Faults are told on stderr.
[[noreturn]] void PresentFrames() {
  int faults = 0;
  const auto fault = [&faults](const char* what, int frame) {
    std::fprintf(stderr, "frame %d: %s\n", frame, what);
    ++faults;
  };
  const std::unique_ptr<IAdapter> adapter = CreateOpenGLAdapter();
  PresentParameters p;
  p.backBufferWidth = kSide;
  p.backBufferHeight = kSide;
  const std::unique_ptr<IDevice> device =
      adapter->CreateDevice(p, create::kHardwareVertexProcessing);
  if (device == nullptr) {
    std::fprintf(stderr, "no device\n");
    std::_Exit(1);
  }
  const VertexBufferHandle quad =
      device->CreateVertexBuffer(4 * sizeof(Vertex), usage::kWriteOnly, kFvf, pool::kDefault);
  const float side = static_cast<float>(kSide) - 0.5f;
  const Vertex corners[4] = {{-0.5f, -0.5f, 0.5f, 1, 0x80204080},
                             {side, -0.5f, 0.5f, 1, 0x80408020},
                             {-0.5f, side, 0.5f, 1, 0x80802040},
                             {side, side, 0.5f, 1, 0x80204080}};
  void* bytes = device->LockVertexBuffer(quad, 0, 0, 0);
  if (bytes == nullptr) std::_Exit(1);
  std::memcpy(bytes, corners, sizeof(corners));
  device->UnlockVertexBuffer(quad);
  std::array<TextureHandle, 3> targets{};
  for (TextureHandle& target : targets) {
    target = device->CreateTexture(kSide, kSide, 1, usage::kRenderTarget, fmt::kA8R8G8B8,
                                   pool::kDefault);
  }
  // Blended quads over the whole of `surface`.
  const auto cover = [&](SurfaceHandle surface) {
    bool ok = device->SetRenderTarget(0, surface) &&
              device->Clear(clear::kTarget, 0xFF000000, 1.0f, 0) &&
              device->SetRenderState(rs::kAlphaBlendEnable, 1) &&
              device->SetRenderState(rs::kSrcBlend, blend::kSrcAlpha) &&
              device->SetRenderState(rs::kDestBlend, blend::kInvSrcAlpha) && device->SetFVF(kFvf) &&
              device->SetStreamSource(0, quad, 0, sizeof(Vertex));
    for (int i = 0; i < kQuadsPerTarget && ok; ++i) {
      ok = device->DrawPrimitive(prim::kTriangleStrip, 0, 2);
    }
    return ok;
  };
  for (int frame = 0; frame < kFrames; ++frame) {
    bool drawn = device->BeginScene();
    for (TextureHandle target : targets) drawn = drawn && cover(device->GetSurfaceLevel(target, 0));
    drawn = drawn && cover(device->GetBackBuffer()) && device->EndScene();
    if (!drawn) fault("not drawn", frame);
    // The device's context is this thread's current one.
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    const auto presenting = std::chrono::steady_clock::now();
    if (device->Present() != kOk) fault("not presented", frame);
    const auto waited = std::chrono::steady_clock::now() - presenting;
    GLint status = 0;
    glGetSynciv(fence, GL_SYNC_STATUS, 1, nullptr, &status);
    glDeleteSync(fence);
    if (status != GL_SIGNALED && waited < std::chrono::nanoseconds(kPresentWaitNs)) {
      fault("still being drawn when its present returned", frame);
    }
  }
  std::_Exit(faults == 0 ? 0 : 1);
}

TEST(PresentTest, AnOffscreenFrameIsDoneWhenItsPresentReturns) {
  if (!OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context on this machine";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child starts with the rasterizer's threads; this process keeps its own driver.
  const char* before = std::getenv("LP_NUM_THREADS");
  const std::string kept = before != nullptr ? before : "";
  ::setenv("LP_NUM_THREADS", kRasterizerThreads, 1);
  EXPECT_EXIT(PresentFrames(), ::testing::ExitedWithCode(0), "");
  if (before != nullptr) {
    ::setenv("LP_NUM_THREADS", kept.c_str(), 1);
  } else {
    ::unsetenv("LP_NUM_THREADS");
  }
}

}  // namespace
}  // namespace platform::gpu::present_test
