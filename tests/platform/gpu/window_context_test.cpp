// The OpenGL device on a real SDL window (SDL's offscreen driver): the context comes
// from the window, the back buffer takes the window's client size and Present shows it.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "platform/backend.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl_context.h"
#include "platform/gpu/gl_device.h"
#include "platform/window/window.h"

namespace platform::gpu {
namespace {

// An OpenGL window of that client size, with the backend out of headless mode while
// it lives; null, headless again, where SDL makes none.
NativeWindow* OpenGLWindow(int32_t width, int32_t height) {
  SelectHeadless(false);
  WindowOptions options;
  options.clientWidth = width;
  options.clientHeight = height;
  options.openGL = true;
  NativeWindow* window = CreateNativeWindow(options);
  if (window == nullptr) SelectHeadless(true);
  return window;
}

TEST(WindowContextTest, ADeviceOnAnSdlWindowClearsAndPresents) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  NativeWindow* window = OpenGLWindow(64, 48);
  if (window == nullptr) GTEST_SKIP() << "SDL gives no OpenGL window here";
  ShowNativeWindow(window, true);
  std::unique_ptr<IAdapter> adapter = CreateOpenGLAdapter();
  PresentParameters parameters;
  parameters.window = window;
  parameters.enableAutoDepthStencil = true;
  std::unique_ptr<IDevice> device =
      adapter->CreateDevice(parameters, create::kHardwareVertexProcessing);
  bool cleared = false;
  bool presented = false;
  SurfaceDesc desc;
  std::vector<uint32_t> pixels;
  if (device != nullptr) {
    const SurfaceHandle back = device->GetBackBuffer();
    EXPECT_TRUE(device->GetSurfaceDesc(back, desc));
    cleared = device->Clear(clear::kTarget, 0xFF336699, 1.0f, 0);
    pixels.assign(static_cast<size_t>(desc.width) * desc.height, 0);
    EXPECT_TRUE(
        device->ReadRenderTarget(back, pixels.data(), static_cast<int32_t>(desc.width * 4)));
    presented = device->Present() == kOk;
    device.reset();
  }
  adapter.reset();
  DestroyNativeWindow(window);
  SelectHeadless(true);
  if (!OpenGLAvailable() && !cleared) GTEST_SKIP() << "no OpenGL here";

  ASSERT_TRUE(cleared);
  EXPECT_TRUE(presented);
  EXPECT_EQ(desc.width, 64u);
  EXPECT_EQ(desc.height, 48u);
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(pixels.front(), 0xFF336699u);
  EXPECT_EQ(pixels.back(), 0xFF336699u);
}

// The game's end destroys the window before the device: its context then leaves the
// thread with it, and the device's tear-down must find that out rather than call
// into OpenGL without a context (libepoxy aborts on the first such call it has not
// seen before).
TEST(WindowContextTest, AContextWhoseWindowIsGoneIsNeverCurrentAgain) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  NativeWindow* window = OpenGLWindow(32, 24);
  if (window == nullptr) GTEST_SKIP() << "SDL gives no OpenGL window here";
  std::unique_ptr<GlContext> context = GlContext::Create(window);
  if (context == nullptr || !context->HasWindow()) {
    context.reset();
    DestroyNativeWindow(window);
    SelectHeadless(true);
    GTEST_SKIP() << "no OpenGL window context here";
  }
  EXPECT_TRUE(context->MakeCurrent());
  int32_t width = 0;
  int32_t height = 0;
  EXPECT_TRUE(context->GetDrawableSize(width, height));
  DestroyNativeWindow(window);
  EXPECT_FALSE(context->MakeCurrent());
  EXPECT_FALSE(context->GetDrawableSize(width, height));
  context->Swap();
  context.reset();
  SelectHeadless(true);
}

}  // namespace
}  // namespace platform::gpu
