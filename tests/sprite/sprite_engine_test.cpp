/*
 * Exercises the global sprite engine through creation, initialisation, drawing, exit callback and
 * destruction, checking results mostly by reference counts and recorded output. One test uses the
 * bare engine; the others share a fixture that creates the draw plug-in manager, then the engine,
 * and passes Init a fake main system whose answers can be changed. Message boxes and graphics
 * calls are read back from logs shared by the whole process, so a log must be emptied before the
 * step it is meant to measure.
 */
#include "sprite/sprite_engine.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/service_calls.h"
#include "common/window_interfaces.h"
#include "graphics/device/graph_engine.h"
#include "graphics/plugins/draw_plugins.h"
#include "platform/gpu/recording_device.h"
#include "platform/ui/message_box.h"
#include "sprite/message_texts.h"
#include "sprite/sprite_record.h"
#include "tests/sprite/sprite_test_support.h"
#include "tools/writers/headless_main_system.h"
#include "vm/exec/vm_interfaces.h"

namespace {

TEST(SpriteEngineTest, PluginManagerIsHandedOutWithAReferenceThatOutlivesTheEngine) {
  const common::GUID other = common::MakeGuid("{00000000-0000-0000-0000-000000000001}");
  // With no engine there is no manager to hand out, so even the right GUID gets null.
  EXPECT_EQ(fenno::QueryDrawD3DPluginManager(fenno::kDrawD3DPluginManagerGuid), nullptr);
  ASSERT_TRUE(fenno::CreateSpriteEngine());
  EXPECT_EQ(fenno::QueryDrawD3DPluginManager(other), nullptr);
  IInterface* manager = fenno::QueryDrawD3DPluginManager(fenno::kDrawD3DPluginManagerGuid);
  ASSERT_EQ(manager, fenno::GetSpriteEngine()->GetDrawD3DPluginManager());
  EXPECT_EQ(manager->AddRef(), 3);  // the engine's, the answer's, this one
  EXPECT_EQ(manager->Release(), 2);

  // A new engine comes with a new manager; the old one lives while held.
  ASSERT_TRUE(fenno::CreateSpriteEngine());
  IInterface* second = fenno::QueryDrawD3DPluginManager(fenno::kDrawD3DPluginManagerGuid);
  EXPECT_NE(second, manager);
  // Zero shows that creating the second engine gave up the first one's reference: of the two left
  // after the Release above, one went with the old engine and this was the last.
  EXPECT_EQ(manager->Release(), 0);
  // The one left belongs to the engine, and DestroySpriteEngine below drops it.
  EXPECT_EQ(second->Release(), 1);
  fenno::DestroySpriteEngine();
  EXPECT_EQ(fenno::GetSpriteEngine(), nullptr);
  EXPECT_EQ(fenno::QueryDrawD3DPluginManager(fenno::kDrawD3DPluginManagerGuid), nullptr);
}

// What the engine asks the main system for, each answer a fake the test can drop.
class FakeIni final : public startup::ITrov0Ini2 {
 public:
  int32_t IniFileVersion() const override { return 1; }
  int32_t ViewWidth() const override { return 8; }
  int32_t ViewHeight() const override { return 4; }
  const char* GameName() const override { return "test"; }
  const char* RegName() const override { return "test"; }
  // The stem of this name ends up in the font path: with the game folder "G:\\" the first Init
  // test expects "G:\\codeFont.fnl".
  const char* CodeName() const override { return "code.tvb"; }
  const char* MainVM() const override { return ""; }
  const char* DLL() const override { return ""; }
  const char* LoadDLL(int32_t) const override { return nullptr; }
  const char* SaveFolder() const override { return ""; }
};

// One object plays most of the services itself. The answer table holds pointers into the object,
// so a copy would still point at the original; instances must stay where they were built.
class FakeServices final : public IMainSystem,
                           public ITimer,
                           public IMainWindow,
                           public IZududPath,
                           public ISetCallback,
                           public IDebugMode {
 public:
  // Only the graphics engine is counted here; the table's answers are plain borrowed pointers. An
  // entry holding null looks to the caller just like a missing one.
  void* QueryInterface(const common::GUID* guid) override {
    if (*guid == common::kGraphEngineGuid && graphEngine != nullptr) {
      graphEngine->AddRef();  // the answer carries the caller's reference
      return graphEngine;
    }
    for (const auto& [id, answer] : answers) {
      if (id == *guid) return answer;
    }
    return nullptr;
  }
  void Drop(const common::GUID& id) {
    // Erasing moves later entries forward, so positions in the table are only reliable before the
    // first Drop.
    std::erase_if(answers, [&](auto& a) { return a.first == id; });
  }
  void Nop() override {}
  uint32_t GetTime() override { return 0; }
  common::WindowHandle GetHWND() override { return {}; }
  IRect* GetViewRect() override { return nullptr; }
  bool InitPosAndSize() override { return true; }
  bool IsWindowActive() override { return true; }
  bool Present() override { return true; }
  int32_t GetViewWidth() override { return 8; }
  int32_t GetViewHeight() override { return 4; }
  const char* GetGameFolder() override { return "G:\\"; }
  const char* GetGameFolder2() override { return "G:\\"; }
  const char* GetSaveFolder() override { return "G:\\Save\\"; }
  // Only stored, never run from here: tests count the entries and call OnExit themselves.
  void Add(IExitCallback* callback) override { callbacks.push_back(callback); }
  bool IsDebugMode() override { return true; }

  spritetest::HeadlessMainSurface surface{8, 4, 0x55};
  FakeIni ini;
  IGraphEngine* graphEngine = nullptr;  // none: no Direct3D mode
  std::vector<IExitCallback*> callbacks;
  // The fixture fills in the VM by its position, index 2, so the order matters. Each cast to the
  // interface comes before the conversion to void*, because the bases of FakeServices lie at
  // different addresses and the receiver can only cast back to the exact interface type.
  std::vector<std::pair<common::GUID, void*>> answers = {
      {common::kMainSurfaceGuid, static_cast<IMainSurface*>(&surface)},
      {common::kTimerGuid, static_cast<ITimer*>(this)},
      {common::kVMGuid, nullptr},  // set by the test
      {common::kMainWindow2Guid, static_cast<IMainWindow*>(this)},
      {common::kTrov0Ini2Guid, static_cast<startup::ITrov0Ini2*>(&ini)},
      {common::kZududPathGuid, static_cast<IZududPath*>(this)},
      {common::kDebugModeGuid, static_cast<IDebugMode*>(this)},
      {common::kSetCallbackGuid, static_cast<ISetCallback*>(this)},
  };
};

// Does no drawing; it is there so that a test can follow its reference count.
class CountedPlugin final : public common::CRefCounted<fenno::IDrawD3DPlugin> {
 public:
  bool BuildView() override { return true; }
  bool DrawView() override { return true; }
};

class SpriteEngineInitTest : public spritetest::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    ASSERT_TRUE(drawpluginmanager::CreateDrawPluginManager());
    ASSERT_TRUE(fenno::CreateSpriteEngine());
    vm_.keepsErrors = false;  // no error dialog
    services_.answers[2].second = static_cast<IVM*>(&vm_);
    // Discards anything recorded during setup, so a test sees only its own message boxes.
    platform::TakeTranscript();
  }
  // The engine goes first, because its destruction removes its service from the plug-in manager.
  // Some tests have already destroyed the engine, so this may be a second call with none left.
  void TearDown() override {
    fenno::DestroySpriteEngine();
    drawpluginmanager::DestroyDrawPluginManager();
    SpriteTest::TearDown();
  }
  fenno::CPLOV& Engine() { return *fenno::GetSpriteEngine(); }
  void* Registered(const common::GUID& guid) {
    return drawpluginmanager::GetDrawPluginManager()->GetInterface(&guid);
  }

  FakeServices services_;
  // A list keeps its elements in place as it grows, which the self-pointing answer tables and the
  // engine's kept pointers both need.
  std::list<FakeServices> spare_;
  tools::headless::VM vm_;
};

TEST_F(SpriteEngineInitTest, InitBindsTheManagerAndRegistersTheNumberServiceTwice) {
  common::ClearRecordedServiceCalls();
  ASSERT_TRUE(Engine().Init(&services_));
  EXPECT_EQ(common::RecordedServiceCalls(), (std::vector<std::string>{"fenno::CPLOV::Init"}));
  ASSERT_NE(Engine().Manager(), nullptr);
  EXPECT_EQ(Engine().Manager()->FontPath(), "G:\\codeFont.fnl");
  EXPECT_TRUE(Engine().DebugMode());
  auto* change =
      static_cast<IChangeNumToISurface*>(Registered(drawplugin::kChangeNumToISurfaceGuid));
  auto* change2 =
      static_cast<IChangeNumToISurface2*>(Registered(drawplugin::kChangeNumToISurface2Guid));
  ASSERT_NE(change, nullptr);
  ASSERT_NE(change2, nullptr);

  // The service hands out sprite surfaces; an unknown number is reported.
  ISurface* s = Make(spritetest::Kind::kPixelOnly, 2, 2);
  fenno::CSpriteViewState& view = *Engine().Manager()->View();
  ASSERT_TRUE(fenno::SetSpriteSurfaceByNumber(3, s, view));
  EXPECT_EQ(change2->ChangeForRead(3), s);  // shared with the test: as it is
  // The test still holds its own reference to s, so writing in place would change a surface
  // somebody else is using.
  ISurface* own = change->Change(3);        // for writing: a copy first
  EXPECT_NE(own, s);
  EXPECT_EQ(fenno::FindSprite(3, view.current)->surface, own);
  s->Release();
  // Also empties the transcript, so the box counted below can only come from the unknown number 4.
  EXPECT_TRUE(platform::TakeTranscript().empty());
  EXPECT_EQ(change2->Change(4), nullptr);
  const auto boxes = platform::TakeTranscript();  // the VM has no dialog: the box
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, common::FormatString(messages::sprite::kInvalidSpriteNumber, 4));

  // Update draws with the frame skip, and keeps the memory figures in debug mode.
  ASSERT_TRUE(Engine().Update());
  EXPECT_EQ(services_.surface.pixels[0], 0);  // the view was cleared and drawn
  EXPECT_GT(Engine().PeakMemoryMiB(), 0);

  // A second Init: a new manager and service, the old ones gone from the plug-ins,
  // one exit callback.
  // (The new manager may reuse the old one's address; its empty table shows it is new.)
  ASSERT_FALSE(Engine().Manager()->View()->current.records.empty());
  ASSERT_TRUE(Engine().Init(&services_));
  EXPECT_TRUE(Engine().Manager()->View()->current.records.empty());
  EXPECT_NE(Registered(drawplugin::kChangeNumToISurfaceGuid), nullptr);
  // Both Init calls got the same services, so a repeated registration would show up as two
  // entries.
  EXPECT_EQ(services_.callbacks.size(), 1u);

  // Destroying the engine takes the service out of the plug-in manager.
  fenno::DestroySpriteEngine();
  // The plug-in manager itself is still alive here; only the engine's entries have gone.
  EXPECT_EQ(Registered(drawplugin::kChangeNumToISurfaceGuid), nullptr);
  EXPECT_EQ(Registered(drawplugin::kChangeNumToISurface2Guid), nullptr);
  ASSERT_TRUE(fenno::CreateSpriteEngine());

  // The services are complete, so the false result comes from the forced failure and not from a
  // missing answer.
  common::FailServiceCallForTesting("fenno::CPLOV::Init");
  EXPECT_FALSE(Engine().Init(&services_));
  common::FailServiceCallForTesting("");
  EXPECT_FALSE(Engine().Init(nullptr));
  common::ClearRecordedServiceCalls();
}

// Runs Init once per set of missing services. When both the timer and the VM are missing, their
// texts share a single box under one heading instead of producing two boxes.
TEST_F(SpriteEngineInitTest, MissingServicesAnswerFalseAndOnlyTimerAndVMAreReported) {
  namespace m = messages::sprite;
  const std::string head = "PLOV\x8f\x89\x8a\xfa\x89\xbb\x83G\x83\x89\x81[(IMainSystem)\n";
  const struct {
    std::vector<common::GUID> dropped;
    std::string message;  // empty: silent
  } cases[] = {
      {{common::kTimerGuid}, head + m::kNoTimer + "\n"},
      {{common::kVMGuid}, head + m::kNoVM + "\n"},
      {{common::kTimerGuid, common::kVMGuid}, head + m::kNoTimer + m::kNoVM + "\n"},
      {{common::kMainSurfaceGuid}, ""},
      {{common::kMainWindow2Guid}, ""},
      {{common::kTrov0Ini2Guid}, ""},
      {{common::kZududPathGuid}, ""},
      {{common::kSetCallbackGuid}, ""},
  };
  for (const auto& c : cases) {
    FakeServices& services = spare_.emplace_back();  // the engine keeps some of it
    // Must come before the drops: removing the timer at index 1 would move the VM to 1 and leave
    // the main window at 2, which would then be overwritten.
    services.answers[2].second = static_cast<IVM*>(&vm_);
    for (const common::GUID& id : c.dropped) services.Drop(id);
    EXPECT_FALSE(Engine().Init(&services)) << c.message;
    // Taken on every pass, silent cases included, so that no box is carried over into the next
    // case.
    const auto boxes = platform::TakeTranscript();
    if (c.message.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.message);
    }
  }
}

// Follows one plug-in's count: 1 from new, 2 after SetSpritePlugin, 3 once KeepPreviousView has
// copied the table, 4 with the explicit AddRef. OnExit takes away the two table references,
// leaving 2.
TEST_F(SpriteEngineInitTest, TheExitCallbackReleasesThePluginsOfBothTablesOnce) {
  ASSERT_TRUE(Engine().Init(&services_));
  ASSERT_EQ(services_.callbacks.size(), 1u);
  fenno::CSpriteViewState& view = *Engine().Manager()->View();
  auto* plugin = new CountedPlugin();
  ASSERT_NE(fenno::GetOrCreateSprite(1, view), nullptr);
  ASSERT_TRUE(fenno::SetSpritePlugin(1, plugin, view.current));
  ASSERT_TRUE(Engine().Manager()->KeepPreviousView());
  EXPECT_EQ(plugin->AddRef(), 4);  // the test's, both tables', this one

  services_.callbacks[0]->OnExit();
  // The sprite records stay in both tables; only their plug-in pointers are cleared.
  EXPECT_EQ(fenno::FindSprite(1, view.current)->Look().plugin, nullptr);
  EXPECT_EQ(fenno::FindSprite(1, view.previous)->Look().plugin, nullptr);
  EXPECT_EQ(plugin->Release(), 1);
  services_.callbacks[0]->OnExit();  // a second run does nothing
  // Reaching zero only now shows that the second OnExit released nothing: one more release there
  // would have destroyed the plug-in early.
  EXPECT_EQ(plugin->Release(), 0);
}

// Checks that a replaced manager's listener no longer draws. The graphics engine outlives each
// manager, so a listener left behind would be called alongside the new one.
TEST_F(SpriteEngineInitTest, ASecondInitTakesTheDirect3DListenerOffTheGraphicsEngine) {
  platform::gpu::ResetSharedRecordingLog();
  platform::gpu::SetAdapterFactory(
      static_cast<platform::gpu::AdapterFactory>(&platform::gpu::CreateRecordingAdapter));
  auto* engine = new graphengine::CGraphEngine();
  engine->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
  // The fake only borrows the pointer; the test keeps the reference it got from new until the
  // final Release.
  services_.graphEngine = engine;
  const auto listenerDraws = [&] {
    // Cleared on each call, so the result covers this one scene: 1 means a single listener drew, 2
    // would mean the old one is still attached.
    platform::gpu::SharedRecordingLog().Clear();
    engine->BeginScene();
    engine->DrawDXPlugins();
    engine->EndScene();
    return platform::gpu::SharedRecordingLog().Count("Clear");  // one per listener
  };

  ASSERT_TRUE(Engine().Init(&services_));
  ASSERT_TRUE(Engine().Manager()->SetViewMode(fenno::kViewModeDirect3D));
  EXPECT_EQ(listenerDraws(), 1u);
  ASSERT_TRUE(Engine().Init(&services_));
  // The new manager starts in software mode, so Direct3D has to be selected again before the next
  // count.
  EXPECT_EQ(Engine().Manager()->ViewMode(), fenno::kViewModeSoftware);
  EXPECT_FALSE(engine->AnyDXPluginEnabled());
  ASSERT_TRUE(Engine().Manager()->SetViewMode(fenno::kViewModeDirect3D));
  EXPECT_EQ(listenerDraws(), 1u);

  // The exit callback lets the listener's Direct3D resources go.
  services_.callbacks[0]->OnExit();
  EXPECT_FALSE(engine->AnyDXPluginEnabled());
  EXPECT_EQ(Engine().Manager()->D3DView()->transition, nullptr);
  fenno::DestroySpriteEngine();
  // Zero proves that the destroyed sprite engine kept no reference to the graphics engine, so the
  // order of these two lines matters.
  EXPECT_EQ(engine->Release(), 0);
  // The factory is a global setting, so it is put back for the tests that follow.
  platform::gpu::SetAdapterFactory(nullptr);
}

}  // namespace
