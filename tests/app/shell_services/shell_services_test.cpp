#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/small_services.h"
#include "formats/definition/main_ex_file.h"
#include "graphics/plugins/draw_plugins.h"

namespace {

class FakeTimer final : public ITimer {
 public:
  void Nop() override {}
  uint32_t GetTime() override { return now; }
  uint32_t now = 0;
};

class FakeOwner final : public trov0::IMainWindowOwner {
 public:
  bool IsResetPending() override { return resetPending; }
  void SetResetPending() override {
    resetPending = true;
    ++resetRequests;
  }
  void RunExitCallbacks() override { callbacks.RunExitCallbacks(); }
  ITimer* GetTimer() override { return &timer; }

  bool resetPending = false;
  int resetRequests = 0;
  trov0::CSetCallback callbacks;
  FakeTimer timer;
};

class CountingCallback final : public IExitCallback {
 public:
  int32_t AddRef() override { return 1; }
  void OnExit() override {
    ++runs;
    if (log != nullptr) log->push_back(name);
    if (addAgainTo != nullptr) addAgainTo->Add(this);
  }
  int runs = 0;
  char name = '?';
  std::string* log = nullptr;
  trov0::CSetCallback* addAgainTo = nullptr;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Messages another test left in the queue must not reach this window.
    platform::ResetHeadlessWindows();
    window_.SetOwner(&owner_);
    ASSERT_TRUE(window_.Create(false, nullptr, 64, 48, "/tmp/", "title"));
    ASSERT_TRUE(window_.CreateMainSurface(64, 48));
  }

  uint32_t Pixel(int32_t x, int32_t y) {
    uint32_t value = 0;
    std::memcpy(&value, window_.GetMainSurface()->GetPixelAddress(x, y), 4);
    return value;
  }

  FakeOwner owner_;
  trov0::CMainWindow window_;
};

TEST_F(WindowTest, TwoResetsBeforeThePumpShowOneBlackFrameAndAskOnce) {
  IReset2* reset = window_.GetReset();
  std::memset(window_.GetMainSurface()->GetPixelAddress(0, 0), 0x7F, 4);
  const int presentsBefore = window_.GetMainSurface()->PresentCount();
  EXPECT_FALSE(reset->IsReset());

  reset->Reset();
  reset->Reset();

  EXPECT_EQ(owner_.resetRequests, 1);
  EXPECT_EQ(window_.GetMainSurface()->PresentCount(), presentsBefore + 1);
  EXPECT_EQ(Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(Pixel(63, 47), 0xFF000000u);
  EXPECT_TRUE(reset->IsReset());
  // The flag outlives the reset itself.
  owner_.resetPending = false;
  EXPECT_TRUE(reset->IsReset());
}

TEST_F(WindowTest, PumpStopsAfterQuitOrWithResetPending) {
  IWinMsg2* pump = window_.GetWinMsg();
  EXPECT_TRUE(pump->PumpMessages());
  EXPECT_TRUE(pump->IsRunning());

  owner_.resetPending = true;
  EXPECT_FALSE(pump->PumpMessages());
  EXPECT_FALSE(pump->IsRunning());
  owner_.resetPending = false;

  window_.PostQuit(3);
  window_.PostQuit(5);
  int32_t code = -1;
  EXPECT_FALSE(pump->PumpMessages());
  EXPECT_FALSE(pump->IsRunning());
  EXPECT_TRUE(window_.QuitReceived(&code));
  EXPECT_EQ(code, 3);
}

TEST(MainWindowTest, NothingRunsBeforeTheWindowExists) {
  trov0::CMainWindow window;
  EXPECT_FALSE(window.GetWinMsg()->PumpMessages());
  EXPECT_FALSE(window.GetWinMsg()->IsRunning());
  EXPECT_EQ(window.GetHandle(), nullptr);
}

TEST_F(WindowTest, ShutdownRunsTheExitCallbacksAndQuitsWithZero) {
  CountingCallback callback;
  owner_.callbacks.Add(&callback);
  window_.Shutdown();
  // The exit sequence runs when the window's exit message is dispatched.
  window_.DrainMessages(false);
  int32_t code = -1;
  EXPECT_EQ(callback.runs, 1);
  EXPECT_TRUE(window_.QuitReceived(&code));
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(window_.GetWinMsg()->PumpMessages());
}

TEST(SetCallbackTest, RunsInOrderOncePerAddAndEmptiesTheList) {
  trov0::CSetCallback list;
  std::string order;
  CountingCallback twice;
  CountingCallback again;
  twice.name = 't';
  again.name = 'a';
  twice.log = again.log = &order;
  again.addAgainTo = &list;
  list.Add(&twice);
  list.Add(&again);
  list.Add(&twice);
  list.Add(nullptr);

  list.RunExitCallbacks();
  EXPECT_EQ(order, "tat");
  // Only the call-back that added itself during the run waits for the next one.
  EXPECT_EQ(list.Count(), 1u);

  again.addAgainTo = nullptr;
  list.RunExitCallbacks();
  EXPECT_EQ(order, "tata");
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(WindowTest, GraphEngineIsMadeOnceAndEachRequestAddsAReference) {
  trov0::CMainSurface* surface = window_.GetMainSurface();
  EXPECT_EQ(surface->GetGraphEngine(), nullptr);
  IGraphEngine* first = surface->GetOrCreateGraphEngine();
  IGraphEngine* second = surface->GetOrCreateGraphEngine();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(surface->GetGraphEngine()->GetWindow(), window_.GetHandle());
  EXPECT_EQ(surface->GetGraphEngine()->GetDXOption(), &surface->GetDXOption());
  // The surface keeps one reference of its own.
  EXPECT_EQ(first->Release(), 2);
  EXPECT_EQ(second->Release(), 1);
}

TEST_F(WindowTest, MainSurfaceReleaseNeverFreesIt) {
  trov0::CMainSurface* surface = window_.GetMainSurface();
  EXPECT_EQ(surface->Release(), 0);
  EXPECT_EQ(surface->Release(), 0);
  EXPECT_TRUE(surface->HasPixel());
  EXPECT_EQ(surface->GetPitch(), 256);
  EXPECT_EQ(surface->AddRef(), 1);
}

TEST(MainSurfaceTest, RefusesSizesItCannotHold) {
  trov0::CMainWindow window;
  for (const auto& [width, height] : std::vector<std::pair<int32_t, int32_t>>{
           {0, 10}, {10, -1}, {trov0::CMainSurface::kMaxSide + 1, 10}, {0x7FFFFFFF, 1}}) {
    EXPECT_FALSE(window.CreateMainSurface(width, height)) << width << " x " << height;
  }
  EXPECT_FALSE(window.GetMainSurface()->HasPixel());
  EXPECT_EQ(window.GetMainSurface()->GetPixelAddress(0, 0), nullptr);
}

TEST_F(WindowTest, KeyCodesOutsideTheTableAreIgnored) {
  trov0::CInputDevice* input = window_.GetInputDevice();
  input->SetKey(65, true);
  input->SetKey(256, true);
  input->SetKey(-1, true);
  input->Clear(256);
  input->Clear(-1);
  EXPECT_TRUE(input->IsKeyDown(65));
  EXPECT_FALSE(input->IsKeyDown(256));
  EXPECT_FALSE(input->IsKeyDown(-1));
}

TEST_F(WindowTest, ScreensaverRequestLastsThirtySeconds) {
  IDisableScreensaver* saver = window_.GetDisableScreensaver();
  owner_.timer.now = 0xFFFFF000u;  // across the clock's wrap
  saver->Set(true);
  owner_.timer.now += 29999;
  EXPECT_TRUE(saver->IsInEffect());
  owner_.timer.now += 1;
  EXPECT_FALSE(saver->IsInEffect());
}

TEST(StartupRoutinesTest, DefinitionStringFallsBackToTheDefault) {
  mainex::DestroyMainEXFile();
  EXPECT_EQ(trov0::GetDefinitionString("Key", "fallback"), "fallback");
  ASSERT_TRUE(mainex::CreateMainEXFile());
  exfile::CEXFile* text = new exfile::CEXFile();
  constexpr char kText[] = "Key = \"value\" Number = 3";
  ASSERT_TRUE(text->LoadTextMemory(kText, sizeof kText - 1));
  mainex::GetMainEXFile()->SetFiles(text, nullptr);
  text->Release();
  EXPECT_EQ(trov0::GetDefinitionString("Key", "fallback"), "value");
  EXPECT_EQ(trov0::GetDefinitionString("Missing", "fallback"), "fallback");
  EXPECT_EQ(trov0::GetDefinitionString("Number", "fallback"), "fallback");  // no string
  mainex::DestroyMainEXFile();
}

TEST(StartupRoutinesTest, DrawPluginNeedsTheManager) {
  drawpluginmanager::DestroyDrawPluginManager();
  EXPECT_FALSE(trov0::LoadDrawPlugin("DrawGraph"));
  ASSERT_TRUE(drawpluginmanager::CreateDrawPluginManager());
  EXPECT_TRUE(trov0::LoadDrawPlugin("DrawGraph"));
  drawpluginmanager::DestroyDrawPluginManager();
}

}  // namespace
