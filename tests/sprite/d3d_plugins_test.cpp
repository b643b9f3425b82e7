#include "sprite/d3d_plugins.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/window_interfaces.h"
#include "sprite/message_texts.h"
#include "sprite/sprite_manager.h"
#include "tests/sprite/d3d_test_support.h"

namespace {

using fenno::CSpriteManager;
using fenno::kViewModeDirect3D;
using fenno::kViewModeSoftware;
using spritetest::TracePlugin;

class Paths final : public IZududPath {
 public:
  const char* GetGameFolder() override { return "C:\\game\\"; }
  const char* GetGameFolder2() override { return "C:\\game\\"; }
  const char* GetSaveFolder() override { return "C:\\game\\SaveData\\"; }
};

// The main system as the Direct3D mode asks it: the engine (with a reference for
// the caller) and the device options.
class EngineSystem final : public IMainSystem {
 public:
  void* QueryInterface(const common::GUID* guid) override {
    if (*guid == common::kGraphEngineGuid && engine != nullptr) {
      engine->AddRef();
      return static_cast<IGraphEngine*>(engine);
    }
    if (*guid == common::kDXOptionGuid) return options;
    return nullptr;
  }
  graphengine::CGraphEngine* engine = nullptr;
  IDXOption* options = nullptr;
};

class D3DManagerTest : public spritetest::D3DSpriteTest {
 protected:
  void SetUp() override {
    D3DSpriteTest::SetUp();
    mainSurface_ = factory_->CreatePixelOnly(16, 8, 32);
    manager_ = std::make_unique<CSpriteManager>();
    ASSERT_TRUE(manager_->Init(mainSurface_, graph_, factory_, nullptr, &paths_, "game.ain"));
    system_.engine = engine_;
    system_.options = &options_;
    manager_->SetMainSystem(&system_);
    TakeMessages();
  }
  void TearDown() override {
    manager_.reset();
    if (mainSurface_ != nullptr) mainSurface_->Release();
    D3DSpriteTest::TearDown();
  }

  fenno::CSpriteRecord* Sprite(int32_t number, int32_t z) {
    ISurface* s = factory_->CreatePixelOnly(4, 4, 32);
    fenno::CSpriteRecord* r = fenno::GetOrCreateSprite(number, *manager_->View());
    fenno::SetSpriteSurface(*r, s);
    s->Release();
    r->z = z;
    return r;
  }
  // One present: every listener draws inside a scene.
  bool Present() {
    if (!engine_->BeginScene()) return false;
    const bool drawn = engine_->DrawDXPlugins();
    return engine_->EndScene() && drawn;
  }

  Paths paths_;
  EngineSystem system_;
  ISurface* mainSurface_ = nullptr;
  std::unique_ptr<CSpriteManager> manager_;
};

TEST_F(D3DManagerTest, ViewModeSwitchesMakeAndDropTheListenerAndOtherModesChangeNothing) {
  ASSERT_TRUE(manager_->SetViewMode(kViewModeDirect3D));
  fenno::CD3DSpriteView* view = manager_->D3DView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->width, 16);
  EXPECT_EQ(view->height, 8);
  ASSERT_NE(manager_->Listener(), nullptr);
  EXPECT_EQ(manager_->Listener()->Engine(), engine_);
  EXPECT_TRUE(engine_->AnyDXPluginEnabled());

  const struct {
    int32_t mode;
    bool answer;
    int32_t after;
    bool keepsView;
  } steps[] = {
      {1, true, kViewModeDirect3D, true},   // same mode: the first view stays
      {2, false, kViewModeDirect3D, true},  // refused before anything is torn down
      {-1, false, kViewModeDirect3D, true}, {0, true, kViewModeSoftware, false},
      {2, false, kViewModeSoftware, false},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(manager_->SetViewMode(s.mode), s.answer) << s.mode;
    EXPECT_EQ(manager_->ViewMode(), s.after) << s.mode;
    EXPECT_EQ(manager_->D3DView() == view, s.keepsView) << s.mode;
    EXPECT_EQ(engine_->AnyDXPluginEnabled(), s.keepsView) << s.mode;
  }
  EXPECT_EQ(manager_->D3DView(), nullptr);
  EXPECT_EQ(manager_->Listener(), nullptr);

  // Without a graphics engine there is no Direct3D mode.
  system_.engine = nullptr;
  EXPECT_FALSE(manager_->SetViewMode(kViewModeDirect3D));
  EXPECT_EQ(manager_->ViewMode(), kViewModeSoftware);
  EXPECT_TRUE(manager_->DrawFrame());
}

// A plug-in tells its own failure: the sprite engine logs a failing run once, and its
// update fails, which is what the script reads.
TEST_F(D3DManagerTest, FramesAreBuiltByDrawFrameAndDrawnAtPresentAFailingRunLoggedOnce) {
  ASSERT_TRUE(manager_->SetViewMode(kViewModeDirect3D));
  Sprite(1, 0);
  std::string trace;
  auto* plugin = new TracePlugin('P', trace);
  EXPECT_FALSE(fenno::SetSpritePlugin(2, plugin, manager_->View()->current));  // no sprite yet
  Sprite(2, 1);
  ASSERT_TRUE(fenno::SetSpritePlugin(2, plugin, manager_->View()->current));

  const std::string build = std::string(messages::sprite::kD3DPluginBuildFailed) + "\n";
  const std::string view = std::string(messages::sprite::kDirect3DBuildFailed) + "\n";
  const struct {
    bool answer;
    std::vector<std::string> logged;
  } frames[] = {{false, {build, view}}, {false, {}}, {true, {}}, {false, {build, view}}};
  TakeLogged();
  for (const auto& f : frames) {
    plugin->buildAnswer = f.answer;
    EXPECT_EQ(manager_->DrawFrame(), f.answer);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{}) << f.answer;
    EXPECT_EQ(TakeLogged(), f.logged) << f.answer;
  }
  plugin->buildAnswer = true;
  ASSERT_TRUE(manager_->DrawFrame());
  trace.clear();
  Log().Clear();
  ASSERT_TRUE(Present());
  EXPECT_EQ(Log().Count("DrawPrimitive"), 1u);
  EXPECT_EQ(trace, "PD");

  manager_.reset();  // the listener leaves the engine with its manager
  EXPECT_FALSE(engine_->AnyDXPluginEnabled());
  EXPECT_EQ(plugin->Release(), 0);
}

// One cause is told once while it lasts (in the log: the plug-in's own box tells the
// cause): a plug-in that keeps failing says so once, across the frames where its
// sprite has no surface (it is not built then) and a view mode switch that makes the
// view again; another plug-in's failure is news, and so is the first's once it built
// again in between.
TEST_F(D3DManagerTest, AFailingPluginIsToldOnceWhateverComesBetweenItsFailures) {
  ASSERT_TRUE(manager_->SetViewMode(kViewModeDirect3D));
  std::string trace;
  auto* first = new TracePlugin('P', trace);
  auto* second = new TracePlugin('Q', trace);
  Sprite(1, 0);
  Sprite(2, 1);
  ASSERT_TRUE(fenno::SetSpritePlugin(1, first, manager_->View()->current));
  first->buildAnswer = false;

  const std::vector<std::string> told = {
      std::string(messages::sprite::kD3DPluginBuildFailed) + "\n",
      std::string(messages::sprite::kDirect3DBuildFailed) + "\n"};
  const struct {
    const char* step;
    std::function<void()> before;
    bool answer;
    std::vector<std::string> boxes;
  } frames[] = {
      {"first failure", [] {}, false, told},
      {"again", [] {}, false, {}},
      {"its sprite without a surface",
       [&] { fenno::SetSpriteSurface(*Sprite(1, 0), nullptr); },
       true,
       {}},
      {"its surface back", [&] { Sprite(1, 0); }, false, {}},
      {"the view made again",
       [&] {
         ASSERT_TRUE(manager_->SetViewMode(kViewModeSoftware));
         ASSERT_TRUE(manager_->SetViewMode(kViewModeDirect3D));
       },
       false,
       {}},
      {"another plug-in fails",
       [&] {
         second->buildAnswer = false;
         fenno::SetSpritePlugin(1, nullptr, manager_->View()->current);
         ASSERT_TRUE(fenno::SetSpritePlugin(2, second, manager_->View()->current));
       },
       false, told},
      {"the first back and built",
       [&] {
         fenno::SetSpritePlugin(2, nullptr, manager_->View()->current);
         ASSERT_TRUE(fenno::SetSpritePlugin(1, first, manager_->View()->current));
         first->buildAnswer = true;
       },
       true,
       {}},
      {"the first fails anew", [&] { first->buildAnswer = false; }, false, told},
  };
  TakeLogged();
  for (const auto& f : frames) {
    f.before();
    EXPECT_EQ(manager_->DrawFrame(), f.answer) << f.step;
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{}) << f.step;
    EXPECT_EQ(TakeLogged(), f.boxes) << f.step;
  }
  manager_.reset();
  EXPECT_EQ(first->Release(), 0);
  EXPECT_EQ(second->Release(), 0);
}

// A plug-in whose draw fails at every present costs only its own view: the sprites
// over it are drawn, the frame is presented, and the failure is logged once (the
// plug-in's box tells its cause), until a present draws it.
TEST_F(D3DManagerTest, ADrawThatKeepsFailingIsToldOnce) {
  ASSERT_TRUE(manager_->SetViewMode(kViewModeDirect3D));
  std::string trace;
  auto* plugin = new TracePlugin('P', trace);
  Sprite(1, 0);
  Sprite(2, 1);
  ASSERT_TRUE(fenno::SetSpritePlugin(1, plugin, manager_->View()->current));
  ASSERT_TRUE(manager_->DrawFrame());
  const std::vector<std::string> told = {std::string(messages::sprite::kD3DViewDrawFailed) + "\n"};
  const struct {
    bool answer;
    std::vector<std::string> logged;
  } presents[] = {{false, told}, {false, {}}, {false, {}}, {true, {}}, {false, told}};
  TakeLogged();
  for (const auto& p : presents) {
    plugin->drawAnswer = p.answer;
    Log().Clear();
    EXPECT_TRUE(Present());
    EXPECT_EQ(Log().Count("DrawPrimitive"), 1u) << "the sprite over the view";
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{}) << p.answer;
    EXPECT_EQ(TakeLogged(), p.logged) << p.answer;
  }
  manager_.reset();
  EXPECT_EQ(plugin->Release(), 0);
}

// What a frame drops dies by the next frame's build even when no frame is presented
// (a failed build, a failed or skipped present): a view whose build makes and drops a
// render target at every failing frame keeps one at most.
TEST_F(D3DManagerTest, AFrameNeverPresentedStillLetsGoOfWhatItDropped) {
  ASSERT_TRUE(manager_->SetViewMode(kViewModeDirect3D));
  std::string trace;
  auto* plugin = new TracePlugin('P', trace);
  plugin->buildAnswer = false;
  plugin->onBuild = [this] {
    IRenderTexture* target = engine_->CreateRenderTexture();
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->Create(64, 64, 1, graphengine::kFormatKindA8R8G8B8, 0, false));
    target->Release();
  };
  Sprite(1, 0);
  ASSERT_TRUE(fenno::SetSpritePlugin(1, plugin, manager_->View()->current));
  for (int frame = 0; frame < 20; ++frame) EXPECT_FALSE(manager_->DrawFrame());
  EXPECT_LE(engine_->GetRenderTextureManager().GetLiveCount(), 1u);
  TakeMessages();
  manager_.reset();
  EXPECT_EQ(plugin->Release(), 0);
}

TEST_F(D3DManagerTest, TransitionsCaptureBothViewsAndNeedTheView) {
  ASSERT_TRUE(manager_->SetViewMode(kViewModeDirect3D));
  Sprite(1, 0);
  ASSERT_TRUE(manager_->KeepPreviousView());
  Sprite(2, 1);
  EXPECT_FALSE(manager_->TransitionEnd());  // idle: nothing to end
  ASSERT_TRUE(manager_->TransitionBegin(1));
  ASSERT_TRUE(manager_->TransitionUpdate(0.5f));
  fenno::CD3DSpriteView* view = manager_->D3DView();
  EXPECT_EQ(view->previous.records.size(), 1u);
  EXPECT_EQ(view->current.records.size(), 2u);
  Log().Clear();
  ASSERT_TRUE(Present());
  // The previous view's sprite, then the current view's two in one call, then the kind.
  EXPECT_GE(Log().Count("DrawPrimitive"), 3u);
  EXPECT_GE(Log().Count("SetRenderTarget"), 4u);
  EXPECT_TRUE(manager_->TransitionEnd());
  EXPECT_TRUE(view->previous.records.empty());
  EXPECT_FALSE(view->transition->IsRunning());

  // The listener's resources released: the view is empty and no transition begins.
  manager_->Listener()->ReleaseResources();
  EXPECT_FALSE(engine_->AnyDXPluginEnabled());
  EXPECT_FALSE(manager_->TransitionBegin(1));
  EXPECT_TRUE(manager_->DrawFrame());
  EXPECT_FALSE(view->built);
}

TEST_F(D3DManagerTest, ThePluginManagerReachesBothTablesAndBothBatches) {
  auto* plugins = new fenno::CDrawD3DPluginManager();
  plugins->SetManager(manager_.get());
  std::string trace;
  auto* plugin = new TracePlugin('P', trace);

  EXPECT_FALSE(plugins->SetPlugin(1, plugin));
  EXPECT_FALSE(plugins->HasPlugin(1));
  EXPECT_FALSE(plugins->ReleasePlugin(1));
  Sprite(1, 0);
  Sprite(2, 0);
  EXPECT_TRUE(plugins->SetPlugin(1, plugin));
  EXPECT_TRUE(plugins->SetPlugin(2, plugin));
  EXPECT_TRUE(plugins->HasPlugin(1));
  EXPECT_TRUE(plugins->ReleasePlugin(2));
  EXPECT_FALSE(plugins->HasPlugin(2));
  ASSERT_TRUE(plugins->SetPlugin(2, plugin));

  // Into the previous view and both batches.
  ASSERT_TRUE(manager_->SetViewMode(kViewModeDirect3D));
  ASSERT_TRUE(manager_->KeepPreviousView());
  ASSERT_TRUE(manager_->TransitionBegin(1));
  ASSERT_TRUE(manager_->TransitionUpdate(0.0f));
  fenno::CD3DSpriteView* view = manager_->D3DView();
  EXPECT_EQ(view->previous.records.at(1)->plugin, plugin);

  // Other components' pairs leave it working.
  for (int i = 0; i < 3; ++i) {
    plugins->AddRef();
    plugins->Release();
  }
  EXPECT_TRUE(plugins->RemovePlugin(plugin));
  for (fenno::CSpriteTable* table : {&manager_->View()->current, &manager_->View()->previous}) {
    for (const auto& [number, record] : table->records) EXPECT_EQ(record->Look().plugin, nullptr);
  }
  for (fenno::CD3DSpriteBatch* batch : {&view->current, &view->previous}) {
    for (const auto& [number, record] : batch->records) EXPECT_EQ(record->plugin, nullptr);
  }
  EXPECT_EQ(plugin->Release(), 0);  // nothing else holds it: safe to destroy

  // A manager gone: every operation refuses, RemovePlugin still answers true.
  plugins->SetManager(nullptr);
  EXPECT_FALSE(plugins->SetPlugin(1, nullptr));
  EXPECT_FALSE(plugins->HasPlugin(1));
  EXPECT_TRUE(plugins->RemovePlugin(nullptr));
  EXPECT_EQ(plugins->Release(), 0);
}

}  // namespace
