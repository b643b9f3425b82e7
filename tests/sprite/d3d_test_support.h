// What the Direct3D sprite tests share: a graphics engine over the recording device
// with its device made, the surface factory and IGraph, a sprite view state, and
// the device states in force at each draw call, replayed from the log.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "platform/debug_output.h"
#include "sprite/d3d_sprite_view.h"
#include "sprite/sprite_record.h"
#include "tests/graphics/device/engine_support.h"

namespace spritetest {

// A plug-in that notes its calls in a shared trace as its name and B or D; it can be
// told to answer false, and to leave device states behind as a 3D view would.
class TracePlugin final : public common::CRefCounted<fenno::IDrawD3DPlugin> {
 public:
  TracePlugin(char name, std::string& trace) : name_(name), trace_(trace) {}
  bool BuildView() override {
    trace_ += {name_, 'B'};
    if (onBuild) onBuild();
    return buildAnswer;
  }
  bool DrawView() override {
    trace_ += {name_, 'D'};
    if (engine != nullptr) {
      engine->SetZEnable(true);
      engine->SetCullMode(0);
    }
    return drawAnswer;
  }

  bool buildAnswer = true;
  bool drawAnswer = true;
  IGraphEngine* engine = nullptr;  // borrowed; set: DrawView leaves states behind
  std::function<void()> onBuild;   // what a 3D view's build does besides

 private:
  char name_;
  std::string& trace_;
};

class D3DSpriteTest : public graphtest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(graph::CreateGraph());
    factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    graph_ = graph::GetGraph();
    ASSERT_TRUE(graph_->Init());
    view_ = std::make_unique<fenno::CSpriteViewState>(factory_, graph_);
    ASSERT_TRUE(engine_->CreateDevice());
    platform::SetDebugOutputToStderr(false);
    platform::SetDebugOutputObserver(
        [this](std::string_view line) { logged_.emplace_back(line.begin(), line.end()); });
  }
  void TearDown() override {
    platform::SetDebugOutputObserver(nullptr);
    platform::SetDebugOutputToStderr(true);
    // Every device object goes before the engine does.
    batch_.Clear();
    view_.reset();
    EngineTest::TearDown();
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
  }

  // Sprite `number` at (x, y, z) showing a new w x h surface; returns the record.
  fenno::CSpriteRecord* Put(int32_t number, int32_t x, int32_t y, int32_t z, int32_t w = 4,
                            int32_t h = 4, bool alpha = false) {
    ISurface* s = alpha ? factory_->CreateWithAlpha(w, h, 32) : factory_->CreatePixelOnly(w, h, 32);
    fenno::CSpriteRecord* r = fenno::GetOrCreateSprite(number, *view_);
    fenno::SetSpriteSurface(*r, s);
    s->Release();
    r->x = x;
    r->y = y;
    r->z = z;
    return r;
  }

  // Builds the batch from the current table and draws it inside a scene.
  bool BuildAndDraw() {
    if (!fenno::BuildD3DSpriteBatch(batch_, view_->current, engine_, factory_)) return false;
    if (!engine_->BeginScene()) return false;
    const bool drawn = fenno::DrawD3DSpriteBatch(batch_, engine_);
    return engine_->EndScene() && drawn;
  }

  // Render states ("rs<type>") and stage states ("ts<stage>.<type>") in force at the
  // `draw`-th draw call since the log was cleared (0-based).
  std::map<std::string, uint32_t> StatesAtDraw(size_t draw) {
    std::map<std::string, uint32_t> states;
    size_t draws = 0;
    for (const auto& call : Log().calls) {
      std::istringstream in(call.args);
      uint32_t a = 0, b = 0, c = 0;
      char comma = 0;
      if (call.name == "SetRenderState" && (in >> a >> comma >> b)) {
        states["rs" + std::to_string(a)] = b;
      } else if (call.name == "SetTextureStageState" && (in >> a >> comma >> b >> comma >> c)) {
        states["ts" + std::to_string(a) + "." + std::to_string(b)] = c;
      } else if (call.name == "DrawPrimitive" && draws++ == draw) {
        break;
      }
    }
    return states;
  }

  // The log's lines since the last call, each with its line feed.
  std::vector<std::string> TakeLogged() { return std::exchange(logged_, {}); }

  ISurfaceFactory* factory_ = nullptr;
  IGraph* graph_ = nullptr;
  std::vector<std::string> logged_;
  std::unique_ptr<fenno::CSpriteViewState> view_;
  fenno::CD3DSpriteBatch batch_;
};

}  // namespace spritetest
