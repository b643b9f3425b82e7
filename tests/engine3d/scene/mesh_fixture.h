// Poly and motion objects over the recording device: a box model read back from
// our POL writer with a texture of its own, a shader set whose shaders the null
// device takes, and the render states in force at a draw.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "engine3d/model/poly_data.h"
#include "engine3d/scene/motion_object.h"
#include "engine3d/scene/object_buffers.h"
#include "engine3d/scene/poly_object.h"
#include "platform/gpu/device.h"
#include "tests/engine3d/model/poly_data_fixture.h"
#include "tests/engine3d/shader/material_set_fixture.h"

namespace meshobjtest {

namespace rs = platform::gpu::rs;

// Box makes a model, Poly or Motion turns it into an object ready on the device, and DrawNoting
// draws it and reads the recorded calls. The fixture keeps the reference that comes with each new
// object and gives it back in TearDown, so tests must not release what these helpers return.
class MeshObjectTest : public materialtest::MaterialSetTest {
 protected:
  void SetUp() override {
    MaterialSetTest::SetUp();
    // The base SetUp must have run, since the shader set is built from the engine, the source and
    // the resources it leaves behind.
    config_.shaderSet.reset(new harroengine::CShaderSet(engine_, &source_, resources_.get()));
    ASSERT_TRUE(config_.shaderSet->CreateSpecularLookup());
    context_.debugModes = &debugModes_;
    for (ISurface*& surface : surfaces_) surface = factory_.CreateWithAlpha(4, 4, 32);
  }
  // Users go before what they use: the objects first, then the models and the registry they were
  // loaded with, then the shader set before the base class tears down. The surfaces go last.
  void TearDown() override {
    for (harroengine::CPolyObject* object : polyObjects_) object->Release();
    for (harroengine::CMotionObject* object : motionObjects_) object->Release();
    for (harroengine::CPolyData* data : models_) data->Release();
    registry_.reset();
    config_.shaderSet.reset();
    MaterialSetTest::TearDown();
    for (ISurface* surface : surfaces_) surface->Release();
  }

  // The box, its material given one texture frame per surface.
  harroengine::CPolyData& Box(int frames = 1) {
    // The model makes the trip through the file format, so the tests see what the loader produces
    // and not the hand-built box.
    const std::vector<uint8_t> image = tools::WritePOL(polydatatest::BoxModel());
    auto* data = new harroengine::CPolyData("box", nullptr, nullptr);
    // Noted before loading, so TearDown releases the model even when the load fails.
    models_.push_back(data);
    EXPECT_TRUE(data->Load({image, {}, "box\\box.pol", nullptr, nullptr}));
    // frames may be 2 at most, the number of surfaces in the fixture. The entries go to the first
    // material of the box.
    for (int i = 0; i < frames; ++i) {
      auto* entry = new harroengine::CTextureCacheEntry();
      EXPECT_TRUE(entry->SetTexture(surfaces_[i], "t"));
      data->Materials().begin()->second->base_textures.push_back(entry);
    }
    return *data;
  }

  // The steps depend on each other: load, build the device objects, then bring the registry's
  // textures to the device. drawShadow and alpha are set before Update and PrepareDraw, so both
  // run with the values asked for.
  harroengine::CPolyObject& Poly(harroengine::CPolyData& data, bool drawShadow = false,
                                 float alpha = 1.0f,
                                 harroengine::CModelBufferRegistry* shared = nullptr) {
    auto* object = new harroengine::CPolyObject();
    polyObjects_.push_back(object);
    EXPECT_TRUE(object->Load(&data, false, *registry_));
    EXPECT_TRUE(object->BuildDeviceObjects(engine_, shared));
    EXPECT_TRUE(registry_->UpdateTextures(engine_));
    object->drawShadow = drawShadow;
    object->alpha = alpha;
    EXPECT_TRUE(object->Update(common::MatrixIdentity(), common::MatrixIdentity(), 0.0f));
    object->PrepareDraw(0, 0, false, 0);
    return *object;
  }

  // Unlike Poly, this stops once the device objects and textures exist; posing the object is left
  // to the test.
  harroengine::CMotionObject& Motion(harroengine::CPolyData& data, int32_t mode = 0,
                                     bool debugNormals = false) {
    auto* object = new harroengine::CMotionObject();
    motionObjects_.push_back(object);
    EXPECT_TRUE(object->Load(&data, mode, false, debugNormals, *registry_));
    EXPECT_TRUE(object->CreateDeviceObjects(engine_));
    EXPECT_TRUE(registry_->UpdateTextures(engine_));
    return *object;
  }

  uint32_t DeviceState(uint32_t state) {
    uint32_t value = 0;
    EXPECT_TRUE(Device().GetRenderState(state, value));
    return value;
  }

  // Draws inside a scene and notes the render states in force at the first indexed draw, and
  // whether one was made.
  template <typename Drawer>
  bool DrawNoting(Drawer& drawer, int32_t pass) {
    // The log shows only changes, so a state that was set earlier and not touched by the draw
    // would be missing. The current values are therefore read first, and the recorded changes are
    // laid over them.
    for (uint32_t state : kNoted) atDraw_[state] = DeviceState(state);
    // Cleared after the states are read, so the log holds just the calls of this scene.
    Log().Clear();
    EXPECT_TRUE(engine_->BeginScene());
    const bool answer = drawer.Draw(pass, &context_, engine_);
    EXPECT_TRUE(engine_->EndScene());
    drew_ = false;
    for (const platform::gpu::RecordedCall& call : Log().calls) {
      if (call.name == "DrawIndexedPrimitive") {
        // Stopping at the first indexed draw keeps later changes, such as states being put back,
        // out of the result. Without such a draw drew_ stays false, and atDraw_ holds the values
        // at the end of the scene.
        drew_ = true;
        break;
      }
      // The recorded arguments are text of the form "state, value"; an entry counts only if both
      // numbers can be read.
      unsigned state = 0, value = 0;
      if (call.name == "SetRenderState" &&
          std::sscanf(call.args.c_str(), "%u, %u", &state, &value) == 2)
        atDraw_[state] = value;
    }
    return answer;
  }

  // Only these states are sure to have an entry in atDraw_; others appear there just when the draw
  // sets them before its first indexed draw.
  static constexpr uint32_t kNoted[] = {
      rs::kAlphaBlendEnable, rs::kDestBlend, rs::kAlphaTestEnable, rs::kAlphaRef, rs::kZWriteEnable,
      rs::kColorWriteEnable, rs::kFillMode,  rs::kTextureFactor,   rs::kCullMode};

  // Held by pointer so that TearDown can destroy it at a chosen point, before the device behind it
  // goes.
  std::unique_ptr<harroengine::CSharedObjectRegistry> registry_ =
      std::make_unique<harroengine::CSharedObjectRegistry>();
  std::vector<int32_t> debugModes_{0, 0};
  ISurface* surfaces_[2] = {};
  std::vector<harroengine::CPolyData*> models_;
  std::vector<harroengine::CPolyObject*> polyObjects_;
  std::vector<harroengine::CMotionObject*> motionObjects_;
  std::map<uint32_t, uint32_t> atDraw_;
  bool drew_ = false;
};

}  // namespace meshobjtest
