// A device loss on OpenGL: every GL object is really deleted and made again, and
// the probe scene drawn after the restore is the scene drawn before it.
#include <gtest/gtest.h>

#include "common/window_interfaces.h"
#include "graphics/device/graph_engine.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl_device.h"
#include "tools/writers/gfxprobe_scene.h"

namespace device_loss_test {
namespace {

namespace probe = tools::gfxprobe;

class NoOptions final : public IDXOption {
 public:
  bool Set(int32_t, int32_t) override { return true; }
  bool Get(int32_t, int32_t* value) override {
    *value = 0;
    return true;
  }
};

TEST(DeviceLossTest, TheFrameAfterARestoreEqualsTheFrameBefore) {
  platform::gpu::SetAdapterFactory(nullptr);
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context here";
  NoOptions options;
  auto* engine = new graphengine::CGraphEngine();
  engine->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
  engine->SetDXOption(&options);
  ASSERT_TRUE(engine->CreateDevice());

  probe::Result before;
  ASSERT_TRUE(probe::RenderScene(*engine, before));
  ASSERT_TRUE(before.skipped.empty());

  engine->GetDevice()->ForceDeviceLoss();
  ASSERT_TRUE(engine->WaitForDeviceReset());
  ASSERT_TRUE(engine->ReleaseDeviceResources());
  EXPECT_FALSE(engine->HasDevice());
  ASSERT_TRUE(engine->RestoreDeviceResources());
  ASSERT_TRUE(engine->HasDevice());

  probe::Result after;
  ASSERT_TRUE(probe::RenderScene(*engine, after));
  ASSERT_EQ(after.images.size(), before.images.size());
  for (size_t i = 0; i < before.images.size(); ++i) {
    SCOPED_TRACE(before.images[i].name);
    EXPECT_EQ(after.images[i].bgra, before.images[i].bgra);
  }
  engine->ReleaseDXPlugins();
  engine->ReleaseDirect3D();
  engine->Release();
}

}  // namespace
}  // namespace device_loss_test
