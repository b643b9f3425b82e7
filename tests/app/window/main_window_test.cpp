#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/input/mouse_cursor.h"
#include "app/main_window.h"
#include "app/message_texts.h"
#include "app/settings_files.h"
#include "app/small_services.h"
#include "app/volume_manager.h"
#include "common/service_calls.h"
#include "platform/clock.h"
#include "platform/files/path_resolver.h"
#include "platform/ui/message_box.h"
#include "platform/window/window.h"
#include "tests/app/window/fake_window_owner.h"
#include "tests/support/test_support.h"

namespace main_window_test {
namespace {

namespace wm = platform::wm;
using trov0::SizingRect;

constexpr char kFolder[] = "SaveData\\";
constexpr int32_t kViewWidth = 64;
constexpr int32_t kViewHeight = 48;
constexpr int kIdNo = 7;

using windowtest::FakeOwner;

// Notes which settings files existed when the exit call-backs ran.
class ProbeCallback final : public IExitCallback {
 public:
  explicit ProbeCallback(std::filesystem::path volumeFile) : volumeFile_(std::move(volumeFile)) {}
  int32_t AddRef() override { return 1; }
  void OnExit() override {
    ++runs;
    volumeSavedBefore = std::filesystem::exists(volumeFile_);
  }
  int runs = 0;
  bool volumeSavedBefore = false;

 private:
  std::filesystem::path volumeFile_;
};

class MainWindowTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // The game folder is the save folder (the game-folder mode): the settings folder
    // inside it is made by the settings files' writer.
    platform::Paths().SetSaveFolder(game_.path().string());
    platform::SetClock(&clock_);
    platform::ResetHeadlessWindows();
    common::ClearRecordedServiceCalls();
    owner_.volumes.SetSettingsFolder(kFolder);
    owner_.volumes.SetCount(2);
    window_.SetOwner(&owner_);
  }

  void TearDown() override {
    platform::ResetHeadlessWindows();
    platform::SetClock(nullptr);
    GameFolderTest::TearDown();
  }

  void CreateWindow() {
    ASSERT_TRUE(window_.Create(false, nullptr, kViewWidth, kViewHeight, kFolder, "title"));
    ASSERT_NE(window_.GetHandle(), nullptr);
    // Whatever creating the window queued (size, activation) is handled first.
    ASSERT_TRUE(window_.PumpMessages());
  }

  platform::NativeWindow* Native() { return window_.GetNativeWindow(); }

  void Inject(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) {
    platform::InjectWindowMessage({Native(), message, wParam, lParam});
  }
  void Inject(const platform::WindowMessage& message) { platform::InjectWindowMessage(message); }

  bool Pump() { return window_.PumpMessages(); }
  bool KeyDown(int32_t code) { return window_.GetInputDevice()->IsKeyDown(code); }
  std::filesystem::path SaveFile(const char* name) { return game_.path() / "SaveData" / name; }

  platform::VirtualClock clock_{1000};
  FakeOwner owner_;
  trov0::CMainWindow window_;
};

TEST_F(MainWindowTest, EachKeyOrButtonTransitionEndsOnePump) {
  CreateWindow();
  trov0::CInputString* text = window_.GetInputString();
  text->Begin();
  Inject(wm::kChar, 'a');
  Inject(wm::kChar, 8);  // backspace is not text
  Inject(wm::kImeStartComposition);
  Inject(wm::kChar, 'b');
  Inject(wm::kKeyDown, 'A');
  Inject(wm::kKeyUp, 'A');
  Inject(wm::kLButtonDown);
  Inject(wm::kLButtonUp);

  // The characters before the key go through in the same call.
  ASSERT_TRUE(Pump());
  EXPECT_TRUE(KeyDown('A'));
  EXPECT_STREQ(text->GetResult(), "ab");
  EXPECT_TRUE(text->IsComposing());
  ASSERT_TRUE(Pump());
  EXPECT_FALSE(KeyDown('A'));
  ASSERT_TRUE(Pump());
  EXPECT_TRUE(KeyDown(1));
  ASSERT_TRUE(Pump());
  EXPECT_FALSE(KeyDown(1));
  EXPECT_TRUE(Pump());
}

TEST_F(MainWindowTest, QuitStopsThePumpAndLaterCallsLeaveTheQueueAlone) {
  CreateWindow();
  Inject(wm::kMouseWheel, uint64_t{120} << 16);
  Inject({nullptr, wm::kQuit, 7, 0});
  Inject(wm::kKeyDown, 'Z');

  EXPECT_FALSE(Pump());
  EXPECT_FALSE(Pump());
  int32_t code = -1;
  EXPECT_TRUE(window_.QuitReceived(&code));
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(window_.GetWinMsg()->IsRunning());
  // Everything before the quit was handled, the key after it still waits.
  EXPECT_EQ(window_.GetMouseWheel()->GetForwardCount(), 1);
  EXPECT_FALSE(KeyDown('Z'));
  platform::WindowMessage left;
  ASSERT_TRUE(platform::PeekWindowMessage(left));
  EXPECT_EQ(left.message, wm::kKeyDown);
}

TEST_F(MainWindowTest, PendingResetLeavesTheQueueUntouched) {
  CreateWindow();
  Inject(wm::kKeyDown, 'R');
  owner_.resetPending = true;
  EXPECT_FALSE(Pump());
  EXPECT_FALSE(window_.GetWinMsg()->IsRunning());
  EXPECT_FALSE(KeyDown('R'));
  owner_.resetPending = false;
  EXPECT_TRUE(Pump());
  EXPECT_TRUE(KeyDown('R'));
}

TEST_F(MainWindowTest, WheelCountsWholeStepsOf120) {
  CreateWindow();
  struct Step {
    std::vector<int> deltas;
    int forward;
    int backward;
  };
  // In sequence: what a step leaves below 120 carries into the next.
  const std::vector<Step> steps = {
      {{60, 60}, 1, 0}, {{-240}, 0, 2}, {{119}, 0, 0}, {{1}, 1, 0}, {{-121, 1}, 0, 1}};
  IMouseWheel* wheel = window_.GetMouseWheel();
  for (const Step& step : steps) {
    wheel->ClearCount();
    for (int delta : step.deltas)
      Inject(wm::kMouseWheel, static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(wheel->GetForwardCount(), step.forward) << step.deltas[0];
    EXPECT_EQ(wheel->GetBackwardCount(), step.backward) << step.deltas[0];
  }
}

TEST_F(MainWindowTest, SizeZeroOrUnchangedIsIgnoredAndABrokenAspectIsCorrected) {
  CreateWindow();
  trov0::CMainSurface* surface = window_.GetMainSurface();
  ASSERT_TRUE(window_.CreateMainSurface(kViewWidth, kViewHeight));
  const int32_t width = window_.GetClientWidth();
  const int32_t height = window_.GetClientHeight();
  ASSERT_EQ(width, kViewWidth);
  const int presents = surface->PresentCount();

  Inject(wm::kSize, 0, 0 | (int64_t{300} << 16));  // minimized
  Inject(wm::kSize, 0, 300);
  Inject(wm::kSize, 0, width | (int64_t{height} << 16));
  EXPECT_TRUE(Pump());
  EXPECT_EQ(window_.GetClientWidth(), width);
  EXPECT_EQ(window_.GetClientHeight(), height);
  EXPECT_EQ(surface->PresentCount(), presents);

  Inject(wm::kSize, 0, 128 | (int64_t{96} << 16));
  EXPECT_TRUE(Pump());
  EXPECT_EQ(window_.GetClientWidth(), 128);
  EXPECT_EQ(window_.GetClientHeight(), 96);
  EXPECT_EQ(surface->PresentCount(), presents + 1);

  // 200 wide keeps the width and takes the height the aspect asks for.
  Inject(wm::kSize, 0, 200 | (int64_t{96} << 16));
  EXPECT_TRUE(Pump());
  EXPECT_EQ(window_.GetClientWidth(), 200);
  EXPECT_EQ(window_.GetClientHeight(), 150);
  int32_t w = 0;
  int32_t h = 0;
  ASSERT_TRUE(platform::GetClientSize(Native(), w, h));
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 150);
}

// Where no window manager keeps the aspect, the size a drag ended at is corrected on
// the side that was dragged: a left or top edge keeps the opposite edge in place.
TEST_F(MainWindowTest, ADragsSizeIsCorrectedOnTheDraggedSide) {
  const struct {
    const char* name;
    int32_t dx, dy, width, height;                // where the drag left the window
    int32_t wantX, wantY, wantWidth, wantHeight;  // wantX/wantY relative to the start
  } cases[] = {
      {"the right edge", 0, 0, 200, 48, 0, 0, 200, 150},
      {"the left edge", -100, 0, 164, 48, -100, 0, 164, 123},
      {"the top edge", 0, -52, 64, 100, 0, -52, 133, 100},
      {"the top-left corner, wide: the top follows", -100, -10, 164, 58, -100, -75, 164, 123},
      {"the bottom-left corner, tall: the left follows", -10, 0, 74, 200, -202, 0, 266, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trov0::CMainWindow window;
    window.SetOwner(&owner_);
    ASSERT_TRUE(window.Create(false, nullptr, kViewWidth, kViewHeight, kFolder, "title"));
    ASSERT_TRUE(window.PumpMessages());
    platform::NativeWindow* native = window.GetNativeWindow();
    int32_t x = 0;
    int32_t y = 0;
    ASSERT_TRUE(platform::GetWindowPosition(native, x, y));
    ASSERT_TRUE(platform::SetWindowPlacement(native, x + c.dx, y + c.dy, c.width, c.height));
    platform::InjectWindowMessage({native, wm::kSize, 0, c.width | (int64_t{c.height} << 16)});
    EXPECT_TRUE(window.PumpMessages());
    int32_t nowX = 0;
    int32_t nowY = 0;
    ASSERT_TRUE(platform::GetWindowPosition(native, nowX, nowY));
    EXPECT_EQ(nowX - x, c.wantX);
    EXPECT_EQ(nowY - y, c.wantY);
    EXPECT_EQ(window.GetClientWidth(), c.wantWidth);
    EXPECT_EQ(window.GetClientHeight(), c.wantHeight);
  }
}

TEST_F(MainWindowTest, CloseAnsweredNoChangesNothing) {
  CreateWindow();
  platform::PushScriptedAnswer(kIdNo);
  Inject(wm::kClose);
  EXPECT_TRUE(Pump());
  EXPECT_TRUE(Pump());
  const std::vector<std::string> texts = TakeMessages();
  ASSERT_EQ(texts.size(), 1u);
  // ゲームを終了しますか？
  EXPECT_EQ(texts[0].rfind("\x83\x51\x81\x5b\x83\x80\x82\xf0\x8f\x49\x97\xb9", 0), 0u);
  EXPECT_TRUE(window_.GetWinMsg()->IsRunning());
  EXPECT_NE(window_.GetHandle(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(SaveFile("Volume.sav")));
  const std::vector<std::string>& calls = common::RecordedServiceCalls();
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "CommonSystemData::Save"), calls.end());
}

TEST_F(MainWindowTest, CloseWithoutConfirmationRunsTheExitSequenceInOrder) {
  trov0::WindowSetting saved;
  saved.confirmExit = false;
  saved.vsync = true;
  const std::vector<uint8_t> image = trov0::SerializeWindowSetting(saved);
  game_.Write("SaveData/WindowSetting.sav", std::string(image.begin(), image.end()));
  CreateWindow();
  // Read once, then gone until a clean exit writes it again.
  EXPECT_FALSE(std::filesystem::exists(SaveFile("WindowSetting.sav")));
  EXPECT_FALSE(window_.GetWindowSetting().confirmExit);

  auto* cursor = new umbo::CMouseCursor();
  window_.SetMouseCursor(cursor);
  cursor->Release();  // the window's own reference keeps it until the exit
  ProbeCallback probe(SaveFile("Volume.sav"));
  owner_.callbacks.Add(&probe);
  common::ClearRecordedServiceCalls();

  Inject(wm::kClose);
  EXPECT_FALSE(Pump());
  EXPECT_TRUE(TakeMessages().empty());
  int32_t code = -1;
  EXPECT_TRUE(window_.QuitReceived(&code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(window_.GetHandle(), nullptr);
  EXPECT_EQ(window_.GetMouseCursor(), nullptr);

  EXPECT_EQ(probe.runs, 1);
  EXPECT_FALSE(probe.volumeSavedBefore);
  EXPECT_TRUE(std::filesystem::exists(SaveFile("Volume.sav")));
  EXPECT_TRUE(std::filesystem::exists(SaveFile("MouseCursorSetting.sav")));
  trov0::WindowSetting written;
  written.confirmExit = true;
  ASSERT_TRUE(trov0::LoadWindowSetting(kFolder, written));
  EXPECT_FALSE(written.confirmExit);
  EXPECT_TRUE(written.vsync);
  EXPECT_EQ(written.clientWidth, kViewWidth);
  EXPECT_EQ(common::RecordedServiceCalls(),
            (std::vector<std::string>{"CommonSystemData::Save", "MsgSkip::Save"}));
}

TEST_F(MainWindowTest, ResetSavesEverythingButTheWindowSetting) {
  CreateWindow();
  auto* cursor = new umbo::CMouseCursor();
  window_.SetMouseCursor(cursor);
  window_.GetHideMouseCursorByGameProxy()->SetHide(true);
  common::ClearRecordedServiceCalls();

  window_.SaveSettingsForReset();
  EXPECT_TRUE(std::filesystem::exists(SaveFile("Volume.sav")));
  EXPECT_TRUE(std::filesystem::exists(SaveFile("MouseCursorSetting.sav")));
  EXPECT_FALSE(std::filesystem::exists(SaveFile("WindowSetting.sav")));
  EXPECT_FALSE(cursor->IsHideByGame());
  EXPECT_TRUE(cursor->IsShown());
  EXPECT_EQ(window_.GetMouseCursor(), nullptr);
  EXPECT_EQ(cursor->Release(), 0);  // nothing of the window holds it
  EXPECT_EQ(common::RecordedServiceCalls(),
            (std::vector<std::string>{"CommonSystemData::Save", "MsgSkip::Save"}));
}

TEST_F(MainWindowTest, CommandsReachTheWindowOrTheDebugPlugins) {
  CreateWindow();
  window_.GetWindowSettingProxy()->Set(IWindowSetting::kConfirmExit, 0);
  Inject(wm::kCommand, 40012);
  Inject(wm::kCommand, (2 << 16) | 40012);  // a notification, not a command
  EXPECT_TRUE(Pump());
  EXPECT_EQ(owner_.pluginCommands, std::vector<int32_t>{40012});
  EXPECT_FALSE(window_.RunCommand(40023));  // no such command
  EXPECT_TRUE(window_.RunCommand(trov0::CMainWindow::kCommandExit));
  EXPECT_FALSE(window_.GetWinMsg()->IsRunning());
  EXPECT_FALSE(Pump());
  EXPECT_TRUE(window_.QuitReceived(nullptr));
}

TEST_F(MainWindowTest, FitWindowCentresTheViewOnTheScreen) {
  CreateWindow();
  const platform::ScreenMetrics m = platform::GetScreenMetrics();
  const int32_t windowWidth = kViewWidth + 2 * m.frameWidth;
  const int32_t windowHeight = kViewHeight + 2 * m.frameHeight + m.captionHeight + m.menuHeight;
  int32_t x = 0;
  int32_t y = 0;
  ASSERT_TRUE(platform::GetWindowPosition(Native(), x, y));
  EXPECT_EQ(x, (m.screenWidth - windowWidth) / 2);
  EXPECT_EQ(y, std::max(0, (m.screenHeight - windowHeight) / 2));
  EXPECT_EQ(window_.GetClientWidth(), kViewWidth);
  EXPECT_EQ(window_.GetClientHeight(), kViewHeight);

  // A saved placement: never smaller than the view, and never above the screen.
  trov0::WindowSetting& setting = window_.GetWindowSetting();
  setting.restorePlacement = true;
  setting.windowX = -30;
  setting.windowY = -20;
  setting.clientWidth = 100;
  setting.clientHeight = 10;
  window_.FitWindow(false);
  ASSERT_TRUE(platform::GetWindowPosition(Native(), x, y));
  EXPECT_EQ(x, -30);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(window_.GetClientWidth(), 100);
  EXPECT_EQ(window_.GetClientHeight(), kViewHeight);

  // Reset ignores the saved placement.
  window_.ResetPlacement();
  ASSERT_TRUE(platform::GetWindowPosition(Native(), x, y));
  EXPECT_EQ(x, (m.screenWidth - windowWidth) / 2);
  EXPECT_EQ(window_.GetClientWidth(), kViewWidth);
}

// An end (a signal) is handled ahead of the size messages still waiting: the size
// saved is the window's own, not the last one read.
TEST_F(MainWindowTest, AnEndAheadOfAWaitingSizeSavesTheWindowsSize) {
  CreateWindow();
  Inject(wm::kSize, 0, 128 | (int64_t{96} << 16));
  window_.OnShutdownMessage(0, 0);
  trov0::WindowSetting written;
  ASSERT_TRUE(trov0::LoadWindowSetting(kFolder, written));
  EXPECT_EQ(written.clientWidth, 128);
  EXPECT_EQ(written.clientHeight, 96);
}

// A saved client size larger than the screen gives the message that the window
// does not fit, then the largest window of the view's aspect inside the work area;
// the size shown is the size written at exit, and the next start takes it quietly.
TEST_F(MainWindowTest, ARestoredSizeLargerThanTheScreenTakesTheLargestThatFits) {
  trov0::WindowSetting saved;
  saved.restorePlacement = true;
  saved.confirmExit = false;
  saved.windowX = 300;
  saved.windowY = 200;
  saved.clientWidth = 2400;
  saved.clientHeight = 1800;
  const std::vector<uint8_t> image = trov0::SerializeWindowSetting(saved);
  game_.Write("SaveData/WindowSetting.sav", std::string(image.begin(), image.end()));
  CreateWindow();
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{messages::app::kWindowDoesNotFitText});
  const platform::ScreenMetrics m = platform::GetScreenMetrics();
  const trov0::ClientArea largest = trov0::LargestClientInWorkArea(kViewWidth, kViewHeight, m);
  EXPECT_EQ(window_.GetClientWidth(), largest.width);
  EXPECT_EQ(window_.GetClientHeight(), largest.height);
  int32_t x = -1;
  int32_t y = -1;
  ASSERT_TRUE(platform::GetWindowPosition(Native(), x, y));
  const int32_t windowWidth = largest.width + 2 * m.frameWidth;
  const int32_t windowHeight = largest.height + 2 * m.frameHeight + m.captionHeight + m.menuHeight;
  EXPECT_GE(x, m.workLeft);
  EXPECT_GE(y, m.workTop);
  EXPECT_LE(x + windowWidth, m.workLeft + m.workWidth);
  EXPECT_LE(y + windowHeight, m.workTop + m.workHeight);

  Inject(wm::kClose);
  EXPECT_FALSE(Pump());
  trov0::WindowSetting written;
  ASSERT_TRUE(trov0::LoadWindowSetting(kFolder, written));
  EXPECT_EQ(written.clientWidth, largest.width);
  EXPECT_EQ(written.clientHeight, largest.height);
  EXPECT_TRUE(written.restorePlacement);

  trov0::CMainWindow again;
  again.SetOwner(&owner_);
  ASSERT_TRUE(again.Create(false, nullptr, kViewWidth, kViewHeight, kFolder, "title"));
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(again.GetClientWidth(), largest.width);
  EXPECT_EQ(again.GetClientHeight(), largest.height);
}

// A whole file with any sizes and places, the extremes of each and the edges of the
// work area: the window opens inside the work area's size with its caption on the
// screen, never below the view's size where that fits, says so exactly when the
// saved size does not fit, writes back the size shown, and a later start opens at
// that size without a word.
TEST_F(MainWindowTest, ASavedPlacementOfAnyValuesOpensInsideTheWorkArea) {
  const platform::ScreenMetrics m = platform::GetScreenMetrics();
  const int32_t roomWidth = m.workWidth - 2 * m.frameWidth;
  const int32_t roomHeight = m.workHeight - 2 * m.frameHeight - m.captionHeight - m.menuHeight;
  const int32_t widths[] = {INT32_MIN,  -1,       0,         kViewWidth - 1,
                            kViewWidth, 1000,     roomWidth, roomWidth + 1,
                            65535,      INT32_MAX};
  const int32_t heights[] = {INT32_MIN, 0, kViewHeight, roomHeight, roomHeight + 1, INT32_MAX};
  const int32_t places[] = {INT32_MIN, -5000, 0, m.workWidth - 20, INT32_MAX};
  const trov0::ClientArea largest = trov0::LargestClientInWorkArea(kViewWidth, kViewHeight, m);
  int index = 0;
  for (const int32_t width : widths) {
    for (const int32_t height : heights) {
      trov0::WindowSetting saved;
      saved.restorePlacement = true;
      saved.confirmExit = false;
      saved.clientWidth = width;
      saved.clientHeight = height;
      saved.windowX = places[index % 5];
      saved.windowY = places[index / 5 % 5];
      ++index;
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " at " +
                   std::to_string(saved.windowX) + "," + std::to_string(saved.windowY));
      const std::vector<uint8_t> image = trov0::SerializeWindowSetting(saved);
      game_.Write("SaveData/WindowSetting.sav", std::string(image.begin(), image.end()));
      const trov0::ClientArea wanted{std::max(width, kViewWidth), std::max(height, kViewHeight)};
      const bool fits = wanted.width <= roomWidth && wanted.height <= roomHeight;
      trov0::ClientArea shown;
      {
        trov0::CMainWindow window;
        window.SetOwner(&owner_);
        ASSERT_TRUE(window.Create(false, nullptr, kViewWidth, kViewHeight, kFolder, "title"));
        EXPECT_EQ(TakeMessages().size(), fits ? 0u : 1u);
        shown = {window.GetClientWidth(), window.GetClientHeight()};
        EXPECT_EQ(shown, fits ? wanted : largest);
        int32_t x = 0;
        int32_t y = 0;
        ASSERT_TRUE(platform::GetWindowPosition(window.GetNativeWindow(), x, y));
        EXPECT_GE(y, 0);
        EXPECT_LE(y, m.screenHeight - m.frameHeight - m.captionHeight);
        EXPECT_GT(x + shown.width + 2 * m.frameWidth, 0);
        EXPECT_LT(x, m.screenWidth);
        platform::InjectWindowMessage({window.GetNativeWindow(), wm::kClose, 0, 0});
        while (window.PumpMessages()) {
        }
      }
      trov0::WindowSetting written;
      ASSERT_TRUE(trov0::LoadWindowSetting(kFolder, written));
      EXPECT_EQ((trov0::ClientArea{written.clientWidth, written.clientHeight}), shown);

      trov0::CMainWindow again;
      again.SetOwner(&owner_);
      ASSERT_TRUE(again.Create(false, nullptr, kViewWidth, kViewHeight, kFolder, "title"));
      EXPECT_TRUE(TakeMessages().empty());
      EXPECT_EQ((trov0::ClientArea{again.GetClientWidth(), again.GetClientHeight()}), shown);
    }
  }
}

// A size from outside (a drag, another program) past the work area: the window takes
// the largest of the view's aspect that fits and moves wholly inside; a size that
// fits stays as it is.
TEST_F(MainWindowTest, ASizePastTheWorkAreaIsBroughtInside) {
  CreateWindow();
  const platform::ScreenMetrics m = platform::GetScreenMetrics();
  const trov0::ClientArea largest = trov0::LargestClientInWorkArea(kViewWidth, kViewHeight, m);
  const int32_t roomHeight = m.workHeight - 2 * m.frameHeight - m.captionHeight - m.menuHeight;
  const struct {
    const char* name;
    int32_t width, height;
    bool fits;
  } cases[] = {
      {"wider and taller", 2000, 1500, false},
      {"only taller", 640, 1060, false},
      {"the largest exactly", largest.width, largest.height, true},
      {"one row past the room", largest.width, roomHeight + 1, false},
      {"the largest 16-bit size", 65535, 65535, false},
      {"small", 128, 96, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(platform::SetWindowPlacement(Native(), 900, 500, 200, 150));
    Inject(wm::kSize, 0, 200 | (int64_t{150} << 16));
    ASSERT_TRUE(Pump());
    Inject(wm::kSize, 0, c.width | (int64_t{c.height} << 16));
    ASSERT_TRUE(Pump());
    const trov0::ClientArea shown{window_.GetClientWidth(), window_.GetClientHeight()};
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(platform::GetClientSize(Native(), w, h));
    EXPECT_EQ(shown, (trov0::ClientArea{w, h}));
    EXPECT_TRUE(trov0::ClientFitsWorkArea(w, h, m));
    if (c.fits) {
      EXPECT_EQ(shown, (trov0::ClientArea{c.width, c.height}));
    } else {
      EXPECT_EQ(shown, largest);
      int32_t x = 0;
      int32_t y = 0;
      ASSERT_TRUE(platform::GetWindowPosition(Native(), x, y));
      EXPECT_GE(x, m.workLeft);
      EXPECT_GE(y, m.workTop);
      EXPECT_LE(x + w + 2 * m.frameWidth, m.workLeft + m.workWidth);
      EXPECT_LE(y + h + 2 * m.frameHeight + m.captionHeight + m.menuHeight,
                m.workTop + m.workHeight);
    }
  }
}

// A settings file of any size or content that does not load gives the default
// window, centred at the view's size, and a whole file again at exit.
TEST_F(MainWindowTest, ADamagedWindowSettingGivesTheDefaultWindowAndIsRewritten) {
  trov0::WindowSetting placed;
  placed.restorePlacement = true;
  placed.windowX = 7;
  placed.clientWidth = 500;
  std::vector<uint8_t> whole = trov0::SerializeWindowSetting(placed);
  const std::string valid(whole.begin(), whole.end());
  std::string newer = valid;
  newer[4] = 5;  // version 5
  std::string tag = valid;
  tag[0] = 'X';
  std::string noise(100000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 2654435761u >> 13);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"one byte", "Z"},
      {"the tag only", std::string("ZWV\0", 4)},
      {"cut before the placement flag", valid.substr(0, 20)},
      {"another tag", tag},
      {"a newer version", newer},
      {"noise past 64 KiB", noise},
  };
  const platform::ScreenMetrics m = platform::GetScreenMetrics();
  const int32_t windowWidth = kViewWidth + 2 * m.frameWidth;
  const int32_t windowHeight = kViewHeight + 2 * m.frameHeight + m.captionHeight + m.menuHeight;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    game_.Write("SaveData/WindowSetting.sav", c.bytes);
    trov0::CMainWindow window;
    window.SetOwner(&owner_);
    ASSERT_TRUE(window.Create(false, nullptr, kViewWidth, kViewHeight, kFolder, "title"));
    TakeMessages();
    int32_t x = -1;
    int32_t y = -1;
    ASSERT_TRUE(platform::GetWindowPosition(window.GetNativeWindow(), x, y));
    EXPECT_EQ(x, (m.screenWidth - windowWidth) / 2);
    EXPECT_EQ(y, (m.screenHeight - windowHeight) / 2);
    EXPECT_EQ(window.GetClientWidth(), kViewWidth);
    EXPECT_EQ(window.GetClientHeight(), kViewHeight);
    EXPECT_FALSE(window.GetWindowSetting().restorePlacement);

    window.GetWindowSettingProxy()->Set(IWindowSetting::kConfirmExit, 0);
    platform::InjectWindowMessage({window.GetNativeWindow(), wm::kClose, 0, 0});
    while (window.PumpMessages()) {
    }
    trov0::WindowSetting written;
    EXPECT_TRUE(trov0::LoadWindowSetting(kFolder, written));
    EXPECT_EQ(game_.Read("SaveData/WindowSetting.sav").size(), 50u);
    EXPECT_EQ(written.clientWidth, kViewWidth);
  }
}

// ---- the sizing rule -------------------------------------------------------

platform::ScreenMetrics Metrics() {
  platform::ScreenMetrics m;
  m.screenWidth = 1920;
  m.screenHeight = 1080;
  m.frameWidth = 4;
  m.frameHeight = 4;
  m.captionHeight = 20;
  m.menuHeight = 18;
  m.maxTrackWidth = 4000;
  m.maxTrackHeight = 1246;  // a client height of 1200
  return m;
}

// Frames: 8 across, 46 down.
SizingRect Client(int32_t left, int32_t top, int32_t width, int32_t height) {
  return {left, top, left + width + 8, top + height + 46};
}

TEST(SizingRuleTest, ClientKeepsTheViewAspectAndNeverShrinksBelowIt) {
  struct Case {
    const char* name;
    int32_t edge;
    SizingRect dragged;
    SizingRect expected;
  };
  using namespace trov0;
  const std::vector<Case> cases = {
      {"right to 1000", kSizeRight, Client(100, 100, 1000, 600), Client(100, 100, 1000, 750)},
      {"right to 700", kSizeRight, Client(100, 100, 700, 600), Client(100, 100, 800, 600)},
      {"left to 1000", kSizeLeft, Client(100, 100, 1000, 600), Client(100, 100, 1000, 750)},
      {"left to 700 grows left", kSizeLeft, Client(200, 100, 700, 600), Client(100, 100, 800, 600)},
      {"bottom to 900", kSizeBottom, Client(100, 100, 800, 900), Client(100, 100, 1200, 900)},
      {"top below minimum grows up", kSizeTop, Client(100, 200, 800, 500),
       Client(100, 100, 800, 600)},
      {"bottom-right wide: height follows", kSizeBottomRight, Client(100, 100, 1000, 600),
       Client(100, 100, 1000, 750)},
      {"bottom-right tall: width follows", kSizeBottomRight, Client(100, 100, 850, 900),
       Client(100, 100, 1200, 900)},
      {"top-left wide: top moves", kSizeTopLeft, Client(100, 250, 1000, 600),
       Client(100, 100, 1000, 750)},
      {"top-left tall: left moves", kSizeTopLeft, Client(450, 100, 850, 900),
       Client(100, 100, 1200, 900)},
      {"above the screen moves down", kSizeRight, Client(100, -30, 1000, 600),
       Client(100, 0, 1000, 750)},
      {"taller than the largest window", kSizeRight, Client(0, 0, 2000, 600),
       Client(0, 0, 1600, 1200)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplySizingRule(c.dragged, c.edge, 800, 600, Metrics()), c.expected) << c.name;
  }
}

// The largest client area in the work area, against a plain search over every
// width: it fits, keeps the view's aspect as a window manager rounds it (the height
// follows the width) and no wider one does.
TEST(WorkAreaTest, TheLargestClientAreaFitsKeepsTheAspectAndIsTheLargest) {
  const struct {
    int32_t width, height;
  } views[] = {{640, 480}, {800, 600},   {1280, 720}, {1366, 768}, {300, 1000},
               {1, 1},     {3000, 2000}, {16384, 9},  {7, 16384}};
  const struct {
    int32_t left, top, width, height;
  } areas[] = {{0, 0, 1920, 1080}, {0, 24, 1920, 1056},    {100, 0, 1024, 768},
               {0, 0, 60, 50},     {-1920, 0, 1280, 1024}, {0, 0, 10, 10}};
  for (const auto& a : areas) {
    platform::ScreenMetrics m = Metrics();
    m.workLeft = a.left;
    m.workTop = a.top;
    m.workWidth = a.width;
    m.workHeight = a.height;
    const int32_t roomWidth = std::max(a.width - 8, 1);
    const int32_t roomHeight = std::max(a.height - 46, 1);
    for (const auto& v : views) {
      SCOPED_TRACE(std::to_string(v.width) + "x" + std::to_string(v.height) + " in " +
                   std::to_string(a.width) + "x" + std::to_string(a.height));
      const trov0::ClientArea got = trov0::LargestClientInWorkArea(v.width, v.height, m);
      int32_t best = 1;
      for (int32_t w = 1; w <= roomWidth; ++w) {
        if (int64_t{w} * v.height / v.width <= roomHeight) best = w;
      }
      const int32_t bestHeight =
          std::clamp(static_cast<int32_t>(int64_t{best} * v.height / v.width), 1, roomHeight);
      EXPECT_EQ(got, (trov0::ClientArea{best, bestHeight}));
      if (a.width > 8 && a.height > 46) {
        EXPECT_TRUE(trov0::ClientFitsWorkArea(got.width, got.height, m));
      }
    }
    EXPECT_EQ(trov0::LargestClientInWorkArea(0, 480, m),
              (trov0::ClientArea{roomWidth, roomHeight}));
  }
  // Without a known work area everything fits.
  EXPECT_TRUE(trov0::ClientFitsWorkArea(100000, 100000, Metrics()));
}

TEST(SizingRuleTest, ViewSideOfZeroLeavesTheRectangle) {
  const SizingRect rect = Client(10, 10, 300, 200);
  for (int32_t edge = trov0::kSizeLeft; edge <= trov0::kSizeBottomRight; ++edge) {
    EXPECT_EQ(trov0::ApplySizingRule(rect, edge, 0, 600, Metrics()), rect);
    EXPECT_EQ(trov0::ApplySizingRule(rect, edge, 800, 0, Metrics()), rect);
  }
}

}  // namespace
}  // namespace main_window_test
