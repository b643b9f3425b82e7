// The host of the 3D engine in a test: a main system and a component supplier over
// the recording graphics engine, the real surface factory, IGraph, CG decoder and
// model engine list, a sprite manager in Direct3D mode behind the draw plug-in
// manager, a virtual clock as the timer, and a log of the GUIDs asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/component_supplier.h"
#include "common/main_system.h"
#include "common/surface.h"
#include "engine3d/core/app.h"
#include "engine3d/engine_error.h"
#include "formats/cg/decode_cg.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "libs/dunlo_model_engine.h"
#include "platform/clock.h"
#include "platform/files/path_resolver.h"
#include "platform/ui/message_box.h"
#include "sprite/d3d_plugins.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_manager.h"
#include "tests/graphics/device/engine_support.h"

namespace coretest {

inline std::tuple<uint32_t, uint16_t, uint16_t> Key(const common::GUID& g) {
  return {g.Data1, g.Data2, g.Data3};
}

class CoreHost;

// Answers from the host; the 3D engine keeps it without a reference.
class HostSupplier final : public IComponentSupplier {
 public:
  explicit HostSupplier(CoreHost& host) : host_(host) {}
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  IMainSystem* GetMainSystem() override;
  void* QueryInterface(const common::GUID* guid) override;

 private:
  CoreHost& host_;
};

class CoreHost : public graphtest::EngineTest,
                 public IMainSystem,
                 public IZududPath,
                 public ITimer {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    platform::SetTranscriptToStderr(false);
    harroengine::SetEngineMainThread();
    harroengine::SetEngineErrorsImmediate(true);
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(graph::CreateGraph());
    ASSERT_TRUE(graph::GetGraph()->Init());
    factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    ASSERT_TRUE(decodecg::CreateDecodeCG(
        surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid), factory_));
    ASSERT_TRUE(dunlo::CreateDunloModelEngine());
    folder_ = platform::PathResolver::ToEngineForm(game_.path().string()) + "\\";
    mainSurface_ = factory_->CreatePixelOnly(64, 48, 32);
    sprites_ = std::make_unique<fenno::CSpriteManager>();
    ASSERT_TRUE(sprites_->Init(mainSurface_, graph::GetGraph(), factory_, nullptr, this, "a.ain"));
    sprites_->SetMainSystem(this);
    pluginManager_ = new fenno::CDrawD3DPluginManager();
    pluginManager_->SetManager(sprites_.get());
    TakeMessages();
  }
  void TearDown() override {
    harroengine::DestroyApp();
    pluginManager_->SetManager(nullptr);
    pluginManager_->Release();
    sprites_.reset();
    mainSurface_->Release();
    dunlo::DestroyDunloModelEngine();
    decodecg::DestroyDecodeCG();
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
    harroengine::SetEngineErrorsImmediate(true);
    harroengine::FlushEngineErrors();
    platform::SetTranscriptToStderr(true);
    EngineTest::TearDown();
  }

  // ---- IMainSystem
  void* QueryInterface(const common::GUID* guid) override {
    asked.push_back(*guid);
    if (refused.count(Key(*guid)) != 0) return nullptr;
    if (*guid == common::kGraphEngineGuid) {
      engine_->AddRef();
      return static_cast<IGraphEngine*>(engine_);
    }
    if (*guid == common::kZududPathGuid) return static_cast<IZududPath*>(this);
    if (*guid == common::kTimerGuid) return static_cast<ITimer*>(this);
    return nullptr;  // no debug mode: loose files stay off
  }

  // ---- What the supplier answers
 public:
  void* QueryComponent(const common::GUID* guid) {
    asked.push_back(*guid);
    if (refused.count(Key(*guid)) != 0) return nullptr;
    if (*guid == common::kLockedSurfaceFactoryGuid) return factory_;
    if (*guid == decodecg::kDecodeCGGuid) {
      return static_cast<IDecodeCG*>(decodecg::QueryDecodeCG(*guid));
    }
    if (*guid == graph::kGraphGuid) return graph::GetGraph();
    if (*guid == dunlo::kDunloModelEngineGuid) return dunlo::GetInterface(guid);
    if (*guid == fenno::kDrawD3DPluginManagerGuid) {
      pluginManager_->AddRef();
      return static_cast<fenno::IDrawD3DPluginManager*>(pluginManager_);
    }
    return nullptr;
  }

  // ---- IZududPath
  const char* GetGameFolder() override { return folder_.c_str(); }
  const char* GetGameFolder2() override { return folder_.c_str(); }
  const char* GetSaveFolder() override { return folder_.c_str(); }

  // ---- ITimer
  void Nop() override {}
  uint32_t GetTime() override { return static_cast<uint32_t>(platform::NowMs()); }

  IComponentSupplier* Supplier() { return &supplier_; }
  harroengine::CApp& App() { return *harroengine::GetApp(); }

  // A sprite of the current view, so the plug-in manager can attach to it.
  void PutSprite(int32_t number, int32_t z) {
    ISurface* s = factory_->CreatePixelOnly(4, 4, 32);
    fenno::CSpriteRecord* r = fenno::GetOrCreateSprite(number, *sprites_->View());
    fenno::SetSpriteSurface(*r, s);
    s->Release();
    r->z = z;
  }
  fenno::IDrawD3DPlugin* PluginOf(int32_t sprite) {
    const fenno::CSpriteRecord* r = fenno::FindSprite(sprite, sprites_->View()->current);
    return r != nullptr ? r->Look().plugin : nullptr;
  }

  HostSupplier supplier_{*this};
  std::vector<common::GUID> asked;
  std::set<std::tuple<uint32_t, uint16_t, uint16_t>> refused;
  ISurfaceFactory* factory_ = nullptr;
  std::string folder_;
  ISurface* mainSurface_ = nullptr;
  std::unique_ptr<fenno::CSpriteManager> sprites_;
  fenno::CDrawD3DPluginManager* pluginManager_ = nullptr;
};

inline IMainSystem* HostSupplier::GetMainSystem() {
  return &host_;
}
inline void* HostSupplier::QueryInterface(const common::GUID* guid) {
  return host_.QueryComponent(guid);
}

}  // namespace coretest
