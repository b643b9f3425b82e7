// The OpenGL errors a context holds, taken once each: what a test reads after a
// frame to know no call was left unchecked.
#include "platform/gpu/gl_errors.h"

#include <epoxy/gl.h>

#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/device.h"
#include "platform/gpu/gl_device.h"

namespace platform::gpu {
namespace {

TEST(GlErrorsTest, AnErrorRaisedOutsideTheDeviceIsTakenOnce) {
  if (!OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context on this machine";
  std::unique_ptr<IAdapter> adapter = CreateOpenGLAdapter();
  PresentParameters p;
  p.backBufferWidth = 8;
  p.backBufferHeight = 8;
  std::unique_ptr<IDevice> device = adapter->CreateDevice(p, create::kHardwareVertexProcessing);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->Clear(clear::kTarget, 0xFF102030u, 1.0f, 0));
  EXPECT_EQ(TakeGlErrors(), std::vector<uint32_t>{});
  glEnable(0x7FFF);
  EXPECT_EQ(TakeGlErrors(), std::vector<uint32_t>{GL_INVALID_ENUM});
  EXPECT_EQ(TakeGlErrors(), std::vector<uint32_t>{});
}

}  // namespace
}  // namespace platform::gpu
