#include "engine3d/core/app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine3d/core/renderer.h"
#include "engine3d/message_texts.h"
#include "tests/engine3d/core/core_host.h"
#include "tests/sprite/d3d_test_support.h"

namespace {

using harroengine::CApp;
using harroengine::CPlugin;

class AppTest : public coretest::CoreHost {
 protected:
  void SetUp() override {
    CoreHost::SetUp();
    ASSERT_TRUE(harroengine::CreateApp(Supplier()));
  }

  harroengine::CRenderer* RendererOf(int32_t index) { return App().GetEngine(index)->Renderer(); }
  // One frame as the shell runs it: the sprite engine builds, then the listeners draw.
  bool Frame() {
    if (!sprites_->DrawFrame() || !engine_->BeginScene()) return false;
    const bool drawn = engine_->DrawDXPlugins();
    return engine_->EndScene() && drawn;
  }
};

TEST_F(AppTest, KeepsTheSupplierWithoutAReferenceAndAnswersItsListenerSlots) {
  EXPECT_EQ(App().GetSupplier(), Supplier());
  // The count never deletes the one object; Prepare and Draw do nothing.
  EXPECT_EQ(App().AddRef(), 2);
  EXPECT_EQ(App().Release(), 1);
  EXPECT_EQ(App().Release(), 0);
  EXPECT_EQ(App().Release(), 0);
  EXPECT_TRUE(App().Prepare());
  EXPECT_TRUE(App().Draw());
  EXPECT_FALSE(App().IsEnabled());
  ASSERT_TRUE(harroengine::CreateApp(nullptr));
  EXPECT_EQ(App().CreatePlugin(), -1);
  harroengine::DestroyApp();
  EXPECT_EQ(harroengine::GetApp(), nullptr);
}

TEST_F(AppTest, SlotsAreAppendedNeverReusedAndAReleasedSlotStaysEmpty) {
  ASSERT_EQ(App().CreatePlugin(), 0);
  ASSERT_EQ(App().CreatePlugin(), 1);
  EXPECT_EQ(dunlo::CountModels(), 2);
  EXPECT_TRUE(App().ReleasePlugin(0));
  EXPECT_EQ(dunlo::CountModels(), 1);
  EXPECT_EQ(App().GetNumofPlugin(), 2);
  EXPECT_EQ(App().GetPlugin(0), nullptr);
  EXPECT_NE(App().GetPlugin(1), nullptr);

  const struct {
    int32_t index;
    bool release, bind, mode;
  } cases[] = {
      {0, true, false, false},    // empty slot
      {2, false, false, false},   // past the slots
      {-1, false, false, false},  // negative
      {1, true, true, true},      // live
  };
  for (const auto& c : cases) {
    EXPECT_EQ(App().BindPlugin(c.index, 5), c.bind) << c.index;
    EXPECT_EQ(App().SetRenderMode(c.index, 0), c.mode) << c.index;
    EXPECT_EQ(App().UnbindPlugin(c.index), c.bind) << c.index;
  }
  for (const auto& c : cases) EXPECT_EQ(App().ReleasePlugin(c.index), c.release) << c.index;
  EXPECT_EQ(App().CreatePlugin(), 2);
  EXPECT_EQ(App().GetNumofPlugin(), 3);
  EXPECT_EQ(dunlo::CountModels(), 1);
  // A reset releases every plug-in.
  ASSERT_TRUE(harroengine::CreateApp(Supplier()));
  EXPECT_EQ(dunlo::CountModels(), 0);
  EXPECT_EQ(App().GetNumofPlugin(), 0);
}

TEST_F(AppTest, InitAsksForItsServicesInOrderAndFailsWithoutAnyButTheDebugMode) {
  using common::GUID;
  const std::vector<GUID> order = {
      common::kGraphEngineGuid,          common::kDebugModeGuid,  common::kZududPathGuid,
      common::kLockedSurfaceFactoryGuid, decodecg::kDecodeCGGuid, graph::kGraphGuid,
      dunlo::kDunloModelEngineGuid,      common::kTimerGuid,
  };
  asked.clear();
  ASSERT_EQ(App().CreatePlugin(), 0);
  EXPECT_EQ(asked, order);

  // The CApp keeps its graphics engine: the second plug-in starts at the debug mode.
  asked.clear();
  ASSERT_EQ(App().CreatePlugin(), 1);
  EXPECT_EQ(asked, std::vector<GUID>(order.begin() + 1, order.end()));

  for (const GUID& missing : order) {
    ASSERT_TRUE(harroengine::CreateApp(Supplier()));
    refused = {coretest::Key(missing)};
    const bool optional = missing == common::kDebugModeGuid;
    EXPECT_EQ(App().CreatePlugin(), optional ? 0 : -1) << missing.Data1;
    EXPECT_EQ(App().GetNumofPlugin(), optional ? 1 : 0) << missing.Data1;
    // A refused Init leaves the model engine as it was.
    EXPECT_EQ(dunlo::CountModels(), optional ? 1 : 0) << missing.Data1;
  }
  refused.clear();
  // A game folder whose 3D archive cannot be opened.
  game_.Write("Data/3DData.red", "not an archive");
  EXPECT_EQ(App().CreatePlugin(), -1);
  EXPECT_EQ(App().GetNumofPlugin(), 0);
  EXPECT_EQ(dunlo::CountModels(), 0);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(AppTest, BindingStoresUntilARenderModeIsOnAndOffDetachesEveryPlugin) {
  for (int32_t sprite : {1, 2}) PutSprite(sprite, 0);
  ASSERT_EQ(App().CreatePlugin(), 0);
  ASSERT_EQ(App().CreatePlugin(), 1);
  CPlugin* first = App().GetPlugin(0);
  CPlugin* second = App().GetPlugin(1);
  ASSERT_TRUE(App().BindPlugin(0, 1));
  ASSERT_TRUE(App().BindPlugin(1, 2));
  EXPECT_EQ(PluginOf(1), nullptr);
  EXPECT_EQ(first->SpriteNumber(), 1);

  ASSERT_TRUE(App().SetRenderMode(0, 1));
  EXPECT_EQ(PluginOf(1), first);
  EXPECT_EQ(PluginOf(2), second);
  EXPECT_NE(RendererOf(0), nullptr);
  EXPECT_EQ(RendererOf(1), nullptr);
  EXPECT_EQ(App().GetEngine(0)->Scene().renderMode, 1);

  // Bound to a sprite that does not exist: stored all the same, the old one let go.
  EXPECT_TRUE(App().BindPlugin(1, 9));
  EXPECT_EQ(second->SpriteNumber(), 9);
  EXPECT_EQ(PluginOf(2), nullptr);
  EXPECT_TRUE(App().BindPlugin(1, 2));
  EXPECT_EQ(PluginOf(2), second);

  // Switching the second one on keeps the attachments; off detaches both, and the
  // first keeps its renderer.
  ASSERT_TRUE(App().SetRenderMode(1, 3));
  EXPECT_NE(RendererOf(1), nullptr);
  ASSERT_TRUE(App().SetRenderMode(1, 0));
  EXPECT_EQ(PluginOf(1), nullptr);
  EXPECT_EQ(PluginOf(2), nullptr);
  EXPECT_EQ(RendererOf(1), nullptr);
  EXPECT_NE(RendererOf(0), nullptr);
  EXPECT_EQ(first->SpriteNumber(), 1);

  // On again from off attaches every plug-in to its stored sprite.
  ASSERT_TRUE(App().SetRenderMode(1, 1));
  EXPECT_EQ(PluginOf(1), first);
  EXPECT_EQ(PluginOf(2), second);

  // Unbinding detaches and keeps the number; releasing detaches for good, and the
  // sprite's reference was the last but the slot's.
  ASSERT_TRUE(App().UnbindPlugin(0));
  EXPECT_EQ(PluginOf(1), nullptr);
  EXPECT_EQ(first->SpriteNumber(), 1);
  ASSERT_TRUE(App().ReleasePlugin(1));
  EXPECT_EQ(PluginOf(2), nullptr);
  EXPECT_EQ(dunlo::CountModels(), 1);
}

TEST_F(AppTest, ARenderModeMakesTheDeviceAndRegistersTheListenerOnce) {
  ASSERT_EQ(App().CreatePlugin(), 0);
  ASSERT_EQ(App().CreatePlugin(), 1);
  EXPECT_FALSE(engine_->HasDevice());
  ASSERT_TRUE(App().SetRenderMode(0, 2));
  EXPECT_TRUE(engine_->HasDevice());
  ASSERT_TRUE(App().SetRenderMode(0, 2));
  ASSERT_TRUE(App().SetRenderMode(1, 2));
  EXPECT_NE(RendererOf(1)->GraphEngine(), nullptr);
  EXPECT_FALSE(engine_->AnyDXPluginEnabled());  // only the CApp listens
  EXPECT_TRUE(engine_->RemoveDXPlugin(&App()));
  EXPECT_FALSE(engine_->RemoveDXPlugin(&App()));
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(AppTest, WithoutADeviceTheSwitchIsReportedTheModeKeptAndTheAnswerTrue) {
  ASSERT_EQ(App().CreatePlugin(), 0);
  engine_->SetWindow(nullptr);  // no device can be made
  const std::vector<std::string> box = {messages::engine3d::kRenderModeSwitchFailed};
  EXPECT_TRUE(App().SetRenderMode(0, 2));
  EXPECT_EQ(TakeMessages(), box);
  EXPECT_EQ(App().GetEngine(0)->Scene().renderMode, 0);
  EXPECT_EQ(RendererOf(0), nullptr);

  // Without the plug-in manager the same.
  engine_->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
  refused = {coretest::Key(fenno::kDrawD3DPluginManagerGuid)};
  EXPECT_TRUE(App().SetRenderMode(0, 1));
  EXPECT_EQ(TakeMessages(), box);
  EXPECT_EQ(RendererOf(0), nullptr);
  refused.clear();
  EXPECT_TRUE(App().SetRenderMode(0, 1));
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_NE(RendererOf(0), nullptr);
}

// Notes its calls as its name, B or D, and the 3D view's frames built or drawn so
// far, so the trace shows where the view ran among the sprites.
class ProbePlugin final : public common::CRefCounted<fenno::IDrawD3DPlugin> {
 public:
  ProbePlugin(char name, std::string& trace, harroengine::CGossaEngine& view)
      : name_(name), trace_(trace), view_(view) {}
  bool BuildView() override { return Note('B', view_.Renderer()->BuiltFrames()); }
  bool DrawView() override { return Note('D', view_.Renderer()->DrawnFrames()); }

 private:
  bool Note(char call, int32_t frames) {
    trace_ += {name_, call, static_cast<char>('0' + frames)};
    return true;
  }
  char name_;
  std::string& trace_;
  harroengine::CGossaEngine& view_;
};

TEST_F(AppTest, TheViewIsBuiltInSpriteTableOrderAndDrawnInSortedOrder) {
  ASSERT_TRUE(sprites_->SetViewMode(fenno::kViewModeDirect3D));
  PutSprite(1, 0);
  PutSprite(2, 2);  // drawn last
  PutSprite(3, 1);
  ASSERT_EQ(App().CreatePlugin(), 0);
  ASSERT_TRUE(App().BindPlugin(0, 2));
  ASSERT_TRUE(App().SetRenderMode(0, 1));
  harroengine::CGossaEngine& view = *App().GetEngine(0);
  view.Scene().viewport = {0, 0, 64, 48};  // inside the frame, or the main pass fails
  std::string trace;
  for (int32_t sprite : {1, 3}) {
    auto* probe = new ProbePlugin(sprite == 1 ? 'a' : 'c', trace, view);
    ASSERT_TRUE(fenno::SetSpritePlugin(sprite, probe, sprites_->View()->current));
    probe->Release();
  }
  ASSERT_TRUE(Frame());
  EXPECT_EQ(trace, "aB0cB1aD0cD0");
  EXPECT_EQ(view.Renderer()->DrawnFrames(), 1);

  // Off: the sprite lets the view go, and nothing of it runs.
  ASSERT_TRUE(App().SetRenderMode(0, 0));
  ASSERT_TRUE(App().SetRenderMode(0, 1));
  trace.clear();
  ASSERT_TRUE(Frame());
  EXPECT_EQ(trace, "aB0cB1aD0cD0");
}

TEST_F(AppTest, AfterADeviceResetTheViewFetchesTheGraphicsEngineAgainAndBuilds) {
  ASSERT_EQ(App().CreatePlugin(), 0);
  ASSERT_EQ(App().CreatePlugin(), 1);
  ASSERT_TRUE(App().SetRenderMode(0, 1));
  CPlugin* plugin = App().GetPlugin(0);
  harroengine::CGossaEngine& engine = plugin->Engine();
  engine.Scene().viewport = {0, 0, 64, 48};  // inside the frame, or the main pass fails
  ASSERT_TRUE(plugin->BuildView());
  EXPECT_EQ(engine.Renderer()->BuiltFrames(), 1);

  ASSERT_TRUE(LoseAndRestoreDevice());
  engine_->ReleaseDXPlugins();  // what the shell does before a reset or mode switch
  EXPECT_EQ(engine.Renderer()->GraphEngine(), nullptr);
  EXPECT_EQ(engine.GraphEngine(), nullptr);
  EXPECT_EQ(App().GraphEngine(), nullptr);
  EXPECT_FALSE(engine_->RemoveDXPlugin(&App()));  // it left the listeners

  ASSERT_TRUE(plugin->BuildView());
  ASSERT_TRUE(plugin->DrawView());
  EXPECT_EQ(engine.Renderer()->GraphEngine(), engine_);
  EXPECT_EQ(engine.Renderer()->BuiltFrames(), 1);
  EXPECT_EQ(engine.Renderer()->DrawnFrames(), 1);
  EXPECT_EQ(App().GraphEngine(), engine_);

  // A renderer made later (from off) starts from the engine fetched anew too.
  engine_->ReleaseDXPlugins();
  ASSERT_TRUE(App().SetRenderMode(1, 1));
  EXPECT_EQ(App().GetEngine(1)->Renderer()->GraphEngine(), engine_);
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace

namespace {

TEST_F(AppTest, APluginCarriedByASpriteOutlivesTheAppAndStillBuilds) {
  PutSprite(1, 0);
  ASSERT_EQ(App().CreatePlugin(), 0);
  ASSERT_TRUE(App().BindPlugin(0, 1));
  ASSERT_TRUE(App().SetRenderMode(0, 1));
  CPlugin* plugin = App().GetPlugin(0);
  engine_->ReleaseDXPlugins();
  harroengine::DestroyApp();
  ASSERT_EQ(PluginOf(1), plugin);
  EXPECT_EQ(dunlo::CountModels(), 1);
  // Its source is gone with the CApp: the view stays empty instead of asking it.
  EXPECT_TRUE(plugin->BuildView());
  EXPECT_TRUE(plugin->DrawView());
  EXPECT_EQ(plugin->Engine().Renderer()->BuiltFrames(), 0);
  ASSERT_TRUE(fenno::SetSpritePlugin(1, nullptr, sprites_->View()->current));
  EXPECT_EQ(dunlo::CountModels(), 0);
}

}  // namespace
