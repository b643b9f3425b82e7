#include "app/full_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/message_texts.h"
#include "common/messages.h"
#include "common/service_calls.h"
#include "platform/window/display_modes.h"
#include "tests/support/test_support.h"

namespace full_screen_test {
namespace {

using platform::DisplayMode;
using trov0::CFullScreenMenu;
using trov0::CFullScreenSwitch;
using trov0::DisplayModeChanger;
namespace text = messages::app;

class FakeDisplayModes final : public platform::IDisplayModes {
 public:
  bool ListModes(std::vector<DisplayMode>& out) override {
    out = modes;
    return listOk;
  }
  DisplayMode GetDesktopMode() override { return desktop; }
  bool SetMode(const DisplayMode& mode) override {
    setCalls.push_back(mode);
    if (setFailures > 0) {
      --setFailures;
      return false;
    }
    current = mode;
    return true;
  }
  bool RestoreMode() override {
    ++restores;
    if (!restoreOk) return false;
    current = desktop;
    return true;
  }
  bool IsEmulated() override { return emulated; }

  std::vector<DisplayMode> modes;
  DisplayMode desktop{1920, 1080, 32};
  DisplayMode current{1920, 1080, 32};
  bool listOk = true;
  int setFailures = 0;
  bool restoreOk = true;
  bool emulated = false;
  std::vector<DisplayMode> setCalls;
  int restores = 0;
};

class FakeHost final : public trov0::IFullScreenHost {
 public:
  void RememberPlacement() override { calls.push_back("remember"); }
  bool IsFullScreen() override { return fullScreen; }
  void SetFullScreen(bool on) override { fullScreen = on; }
  void SetLiveResize(bool live) override { liveResize = live; }
  void SetSwitching(bool on) override { switching = on; }
  void ReleasePresentation() override { calls.push_back("release-presentation"); }
  bool HasDevice() override { return hasDevice; }
  bool ReleaseDeviceResources() override {
    calls.push_back("release-device");
    return true;
  }
  bool RestoreDeviceResources() override {
    calls.push_back("restore-device");
    return restoreDeviceOk;
  }
  void SetClientSize(int32_t w, int32_t h) override { client = {w, h, 0}; }
  void SetTargetSize(int32_t w, int32_t h) override { target = {w, h, 0}; }
  IRect& ViewRect() override { return view; }
  void SetFullScreenStyle() override { calls.push_back("style-full"); }
  void SetWindowStyle() override { calls.push_back("style-window"); }
  void FitWindow(bool reset) override { calls.push_back(reset ? "fit-reset" : "fit"); }
  trov0::WindowSetting& GetWindowSetting() override { return setting; }
  void Pause(uint32_t ms) override { calls.push_back("pause " + std::to_string(ms)); }

  bool fullScreen = false;
  bool liveResize = true;
  bool switching = false;
  bool hasDevice = true;
  bool restoreDeviceOk = true;
  DisplayMode client;
  DisplayMode target;
  trov0::CRect view;
  trov0::WindowSetting setting;
  std::vector<std::string> calls;
};

class FullScreenTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    host_.view.SetWidth(800);
    host_.view.SetHeight(600);
    host_.setting.keepDesktop = false;
    switch_.GetChanger().SetMethod(DisplayModeChanger::kListedModes);
  }

  // Flags as a usable window has them after any switch, failed or not.
  void ExpectSettled() {
    EXPECT_FALSE(host_.switching);
    EXPECT_TRUE(host_.liveResize);
  }

  FakeDisplayModes modes_;
  FakeHost host_;
  CFullScreenSwitch switch_{host_, &modes_};
};

struct ChoiceCase {
  const char* name;
  std::vector<DisplayMode> modes;
  int32_t method;
  DisplayMode screen;  // the client and target size after entering
  int32_t viewX;
  int32_t viewY;
  bool switched;
};

TEST_F(FullScreenTest, EnterChoosesTheSmallestModeAndCentresTheView) {
  const std::vector<ChoiceCase> cases = {
      {"fitting mode among others",
       {{640, 480, 32}, {800, 600, 16}, {800, 600, 32}, {1024, 768, 32}},
       DisplayModeChanger::kListedModes,
       {800, 600, 32},
       0,
       0,
       true},
      {"only a larger mode",
       {{1024, 768, 32}},
       DisplayModeChanger::kListedModes,
       {1024, 768, 32},
       112,
       84,
       true},
      {"larger mode listed first",
       {{1024, 768, 32}, {800, 600, 32}},
       DisplayModeChanger::kListedModes,
       {800, 600, 32},
       0,
       0,
       true},
      {"small and duplicate modes skipped",
       {{320, 240, 32}, {800, 600, 32}, {800, 600, 32}, {1024, 768, 32}},
       DisplayModeChanger::kListedModes,
       {800, 600, 32},
       0,
       0,
       true},
      {"equal width, lower mode listed later",
       {{1024, 768, 32}, {1024, 600, 32}},
       DisplayModeChanger::kListedModes,
       {1024, 600, 32},
       112,
       0,
       true},
      {"keep the desktop",
       {{800, 600, 32}},
       DisplayModeChanger::kKeepDesktop,
       {1920, 1080, 32},
       560,
       240,
       false},
      {"smallest size rule, first of equal sizes",
       {{1024, 768, 16}, {800, 600, 16}, {800, 600, 32}, {1920, 1080, 32}},
       DisplayModeChanger::kSmallestSize,
       {800, 600, 32},
       0,
       0,
       true},
      {"smallest size equal to the desktop",
       {{1920, 1080, 32}},
       DisplayModeChanger::kSmallestSize,
       {1920, 1080, 32},
       560,
       240,
       false},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDisplayModes modes;
    modes.modes = c.modes;
    FakeHost host;
    host.view.SetWidth(800);
    host.view.SetHeight(600);
    CFullScreenSwitch fullScreen(host, &modes);
    fullScreen.GetChanger().SetMethod(c.method);

    ASSERT_TRUE(fullScreen.EnterFullScreen());
    EXPECT_TRUE(host.fullScreen);
    EXPECT_EQ(host.client.width, c.screen.width);
    EXPECT_EQ(host.client.height, c.screen.height);
    EXPECT_EQ(host.target.width, c.screen.width);
    EXPECT_EQ(host.target.height, c.screen.height);
    EXPECT_EQ(host.view.GetX(), c.viewX);
    EXPECT_EQ(host.view.GetY(), c.viewY);
    if (c.switched) {
      ASSERT_EQ(modes.setCalls.size(), 1u);
      EXPECT_EQ(modes.setCalls[0], c.screen);
    } else {
      EXPECT_TRUE(modes.setCalls.empty());
    }

    ASSERT_TRUE(fullScreen.LeaveFullScreen());
    EXPECT_EQ(modes.restores, c.switched ? 1 : 0);
    EXPECT_EQ(host.view.GetX(), 0);
    EXPECT_EQ(host.view.GetY(), 0);
  }
  EXPECT_TRUE(TakeMessages().empty());
}

// Where modes are only emulated the window covers the desktop in its own mode: the
// frame must be scaled to the desktop and centred there, not drawn in a corner of
// the chosen mode's size.
TEST_F(FullScreenTest, AnEmulatedModeTargetsTheDesktopAndCentresTheView) {
  const std::vector<DisplayMode> listed = {{800, 600, 32}, {1024, 768, 32}, {1920, 1080, 32}};
  const struct {
    const char* name;
    int32_t method;
    DisplayMode desktop;
    DisplayMode chosen;  // what the provider is asked for
    int32_t viewX, viewY;
  } cases[] = {
      {"listed modes",
       DisplayModeChanger::kListedModes,
       {1920, 1080, 32},
       {800, 600, 32},
       560,
       240},
      {"smallest size",
       DisplayModeChanger::kSmallestSize,
       {1920, 1080, 32},
       {800, 600, 32},
       560,
       240},
      {"keep the desktop", DisplayModeChanger::kKeepDesktop, {1920, 1080, 32}, {}, 560, 240},
      {"a taller desktop",
       DisplayModeChanger::kListedModes,
       {1280, 1024, 32},
       {800, 600, 32},
       240,
       212},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDisplayModes modes;
    modes.modes = listed;
    modes.desktop = modes.current = c.desktop;
    modes.emulated = true;
    FakeHost host;
    host.view.SetWidth(800);
    host.view.SetHeight(600);
    CFullScreenSwitch fullScreen(host, &modes);
    fullScreen.GetChanger().SetMethod(c.method);

    ASSERT_TRUE(fullScreen.EnterFullScreen());
    if (c.chosen.width != 0) {
      EXPECT_EQ(modes.setCalls, (std::vector<DisplayMode>{c.chosen}));
    } else {
      EXPECT_TRUE(modes.setCalls.empty());
    }
    EXPECT_EQ(host.client, (DisplayMode{c.desktop.width, c.desktop.height, 0}));
    EXPECT_EQ(host.target, (DisplayMode{c.desktop.width, c.desktop.height, 0}));
    EXPECT_EQ(host.view.GetX(), c.viewX);
    EXPECT_EQ(host.view.GetY(), c.viewY);

    ASSERT_TRUE(fullScreen.LeaveFullScreen());
    EXPECT_EQ(modes.restores, c.chosen.width != 0 ? 1 : 0);
    EXPECT_EQ(host.view.GetX(), 0);
    EXPECT_EQ(host.view.GetY(), 0);
  }
  EXPECT_TRUE(TakeMessages().empty());
}

TEST(DisplayModeRuleTest, TiesFollowEachRule) {
  // Listed modes: the last mode no larger in any way wins; smallest size: the first
  // of equal sizes stays, whatever its depth, and sizes compare unsigned.
  const std::vector<DisplayMode> modes = {{800, 600, 16}, {800, 600, 32}, {-1, 600, 32}};
  EXPECT_EQ(DisplayModeChanger::ChooseListedMode(modes, 800, 600, 16), &modes[0]);
  EXPECT_EQ(DisplayModeChanger::ChooseListedMode(modes, 800, 600, 24), &modes[1]);
  EXPECT_EQ(DisplayModeChanger::ChooseSmallestSize(modes, 800, 600), &modes[0]);
  EXPECT_EQ(DisplayModeChanger::ChooseSmallestSize(modes, 801, 600), nullptr);
  EXPECT_EQ(DisplayModeChanger::ChooseListedMode(modes, 801, 600, 16), nullptr);
}

TEST_F(FullScreenTest, EnterAndLeaveRunTheirStepsInOrder) {
  modes_.modes = {{800, 600, 32}};
  ASSERT_TRUE(switch_.EnterFullScreen());
  EXPECT_EQ(host_.calls,
            (std::vector<std::string>{"remember", "release-presentation", "release-device",
                                      "style-full", "fit", "restore-device"}));
  EXPECT_TRUE(host_.setting.startInFullScreen);
  ExpectSettled();
  host_.calls.clear();
  EXPECT_TRUE(switch_.EnterFullScreen());
  EXPECT_TRUE(host_.calls.empty());

  host_.hasDevice = false;
  ASSERT_TRUE(switch_.LeaveFullScreen());
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"release-presentation", "style-window", "fit"}));
  EXPECT_FALSE(host_.fullScreen);
  EXPECT_FALSE(host_.setting.startInFullScreen);
  ExpectSettled();
  host_.calls.clear();
  EXPECT_TRUE(switch_.LeaveFullScreen());
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(FullScreenTest, AViewLargerThanEveryModeStaysInAWindow) {
  modes_.modes = {{640, 480, 32}, {1024, 768, 32}};
  host_.view.SetWidth(2000);
  host_.view.SetHeight(1500);
  EXPECT_FALSE(switch_.EnterFullScreen());
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{
                                common::FormatString(text::kDisplayModeNoneFits, 2000, 1500, 32),
                                text::kFullScreenSwitchFailed}));
  EXPECT_FALSE(host_.fullScreen);
  EXPECT_FALSE(host_.setting.startInFullScreen);
  EXPECT_TRUE(modes_.setCalls.empty());
  EXPECT_EQ(host_.view.GetX(), 0);
  // The released device comes back; the window style was never touched.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"remember", "release-presentation",
                                                   "release-device", "restore-device"}));
  ExpectSettled();
}

TEST_F(FullScreenTest, FailuresReportAndLeaveAUsableWindow) {
  struct Case {
    const char* name;
    int setFailures;
    bool listOk;
    bool restoreDeviceOk;
    bool entered;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"mode not set",
       1,
       true,
       true,
       false,
       {common::FormatString(text::kDisplayModeSetFailed, 800, 600, 32),
        text::kFullScreenSwitchFailed}},
      {"device not rebuilt", 0, true, false, false, {text::kFullScreenRebuildFailed}},
      // The list cannot be read: the smallest-size rule takes over for good.
      {"modes not listed",
       0,
       false,
       true,
       false,
       {text::kDisplayModeListFailed, text::kFullScreenSwitchFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDisplayModes modes;
    modes.modes = {{800, 600, 32}};
    modes.setFailures = c.setFailures;
    modes.listOk = c.listOk;
    FakeHost host;
    host.view.SetWidth(800);
    host.view.SetHeight(600);
    host.restoreDeviceOk = c.restoreDeviceOk;
    CFullScreenSwitch fullScreen(host, &modes);
    fullScreen.GetChanger().SetMethod(DisplayModeChanger::kListedModes);

    EXPECT_EQ(fullScreen.EnterFullScreen(), c.entered);
    EXPECT_EQ(TakeMessages(), c.messages);
    EXPECT_FALSE(host.switching);
    EXPECT_TRUE(host.liveResize);
    EXPECT_FALSE(host.setting.startInFullScreen);
  }
}

TEST_F(FullScreenTest, ListFailureSwitchesToTheSmallestSizeRule) {
  modes_.modes = {{800, 600, 32}};
  modes_.listOk = false;
  EXPECT_FALSE(switch_.EnterFullScreen());
  EXPECT_EQ(switch_.GetChanger().GetMethod(), DisplayModeChanger::kSmallestSize);
  TakeMessages();
  modes_.listOk = true;
  ASSERT_TRUE(switch_.EnterFullScreen());
  EXPECT_EQ(modes_.current, (DisplayMode{800, 600, 32}));
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(FullScreenTest, AFailedSmallestSizeSwitchKeepsTheDesktop) {
  modes_.modes = {{800, 600, 32}};
  modes_.setFailures = DisplayModeChanger::kSmallestSizeTries;
  switch_.GetChanger().SetMethod(DisplayModeChanger::kSmallestSize);
  ASSERT_TRUE(switch_.EnterFullScreen());
  EXPECT_EQ(modes_.setCalls.size(), 3u);
  EXPECT_EQ(host_.client, (DisplayMode{1920, 1080, 0}));
  EXPECT_EQ(host_.view.GetX(), 560);
  EXPECT_EQ(host_.view.GetY(), 240);
  EXPECT_FALSE(switch_.GetChanger().IsChanged());
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(FullScreenTest, AFailedRestoreStaysInAUsableFullScreen) {
  modes_.modes = {{800, 600, 32}};
  ASSERT_TRUE(switch_.EnterFullScreen());
  modes_.restoreOk = false;
  EXPECT_FALSE(switch_.LeaveFullScreen());
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{text::kDisplayModeRestoreFailed}));
  EXPECT_TRUE(host_.fullScreen);
  ExpectSettled();
  modes_.restoreOk = true;
  EXPECT_TRUE(switch_.LeaveFullScreen());
  EXPECT_FALSE(host_.fullScreen);
}

TEST_F(FullScreenTest, KeepDesktopSettingLeavesAndReentersInFullScreen) {
  modes_.modes = {{800, 600, 32}};
  EXPECT_TRUE(switch_.SetKeepDesktopMode(false));  // unchanged
  EXPECT_TRUE(host_.calls.empty());
  ASSERT_TRUE(switch_.EnterFullScreen());
  host_.calls.clear();

  EXPECT_TRUE(switch_.SetKeepDesktopMode(true));
  EXPECT_TRUE(host_.setting.keepDesktop);
  EXPECT_EQ(switch_.GetChanger().GetMethod(), DisplayModeChanger::kKeepDesktop);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{
                             "release-presentation", "release-device", "style-window", "fit",
                             "restore-device", "pause 200", "remember", "release-presentation",
                             "release-device", "style-full", "fit", "restore-device"}));
  EXPECT_TRUE(host_.fullScreen);
  EXPECT_EQ(modes_.current, modes_.desktop);
  EXPECT_EQ(host_.view.GetX(), 560);
  EXPECT_EQ(host_.view.GetY(), 240);

  EXPECT_TRUE(switch_.SetKeepDesktopMode(false));
  EXPECT_EQ(modes_.current, (DisplayMode{800, 600, 32}));
  EXPECT_EQ(host_.view.GetX(), 0);
}

TEST_F(FullScreenTest, KeepDesktopSettingInAWindowOnlyStoresIt) {
  EXPECT_TRUE(switch_.SetKeepDesktopMode(true));
  EXPECT_EQ(switch_.GetChanger().GetMethod(), DisplayModeChanger::kKeepDesktop);
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(FullScreenTest, TheChangerRestoresTheModeWhenItGoes) {
  FakeDisplayModes modes;
  modes.modes = {{800, 600, 32}};
  {
    DisplayModeChanger changer(&modes);
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(changer.Request(800, 600, w, h));
    EXPECT_EQ(modes.current, (DisplayMode{800, 600, 32}));
  }
  EXPECT_EQ(modes.current, modes.desktop);
  EXPECT_EQ(modes.restores, 1);
}

TEST(DisplayModesTest, AHeadlessWindowHasOnlyTheVirtualScreen) {
  const auto modes = platform::CreateDisplayModes(nullptr);
  std::vector<DisplayMode> list;
  ASSERT_TRUE(modes->ListModes(list));
  EXPECT_EQ(list, (std::vector<DisplayMode>{{1920, 1080, 32}}));
  EXPECT_EQ(modes->GetDesktopMode(), list[0]);
  EXPECT_TRUE(modes->IsEmulated());
  EXPECT_TRUE(modes->SetMode(list[0]));
  EXPECT_TRUE(modes->RestoreMode());
  EXPECT_TRUE(platform::SetDesktopFullScreen(nullptr, true));
}

TEST(FullScreenMenuTest, TheTopEdgeOpensTheMenuAfterTheDelay) {
  struct Step {
    bool fullScreen;
    bool foreground;
    int32_t y;
    uint32_t now;
    bool opens;
  };
  const std::vector<Step> steps = {
      {false, true, 0, 0, false},    // windowed: ignored
      {true, false, 0, 10, false},   // another window in front: ignored
      {true, true, 0, 100, false},   // stamps the time
      {true, true, 0, 399, false},   // before the delay
      {true, true, 5, 450, false},   // moved away: the stamp goes
      {true, true, 0, 500, false},   // stamps again
      {true, true, 0, 800, true},    // the delay has passed
      {true, true, 0, 1200, false},  // already open
  };
  int opened = 0;
  CFullScreenMenu menu;
  menu.SetBarHeight(46);
  menu.SetCallbacks(
      [&] {
        ++opened;
        return true;
      },
      [] {});
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now);
    EXPECT_EQ(menu.CheckTopEdge(s.fullScreen, s.foreground, s.y, s.now), s.opens);
  }
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(menu.IsOpen());
}

TEST(FullScreenMenuTest, TheBarSlidesInAndClosesWhenTheCursorLeavesIt) {
  int closes = 0;
  CFullScreenMenu menu;
  menu.SetBarHeight(30);
  menu.SetCallbacks([] { return true; }, [&] { ++closes; });
  EXPECT_EQ(menu.TopAt(0), -30);
  ASSERT_TRUE(menu.Open(1000));
  EXPECT_FALSE(menu.Open(1001));
  EXPECT_EQ(menu.TopAt(1000), -30);
  EXPECT_EQ(menu.TopAt(1075), -15);
  EXPECT_FALSE(menu.IsPlaced());
  // Halfway in, the bar's bottom is row 15: row 16 is close enough, 17 is not.
  menu.CloseIfLeft(16, 1075);
  EXPECT_TRUE(menu.IsOpen());
  EXPECT_EQ(menu.TopAt(1150), 0);
  EXPECT_TRUE(menu.IsPlaced());
  menu.CloseIfLeft(31, 2000);
  EXPECT_TRUE(menu.IsOpen());
  menu.CloseIfLeft(32, 2000);
  EXPECT_FALSE(menu.IsOpen());
  EXPECT_EQ(closes, 1);
  menu.CloseIfLeft(500, 2001);
  EXPECT_EQ(closes, 1);
}

TEST(FullScreenMenuTest, ARefusedOpenLeavesTheMenuClosed) {
  CFullScreenMenu menu;
  menu.SetCallbacks([] { return false; }, [] {});
  EXPECT_FALSE(menu.Open(0));
  EXPECT_FALSE(menu.IsOpen());
  CFullScreenMenu unwired;
  EXPECT_FALSE(unwired.Open(0));
  EXPECT_FALSE(unwired.IsOpen());
}

// The settings and Direct3D options the scripts reach, at their table's edges.
TEST(WindowSettingTableTest, UnchangedVSyncAndUnknownOptionsChangeNothing) {
  common::ClearRecordedServiceCalls();
  trov0::CMainWindow window;
  IWindowSetting& setting = *window.GetWindowSettingProxy();
  IDXOption& option = window.GetMainSurface()->GetDXOption();
  int32_t value = -1;

  EXPECT_TRUE(setting.Set(IWindowSetting::kWaitVSync, window.GetWindowSetting().vsync ? 1 : 0));
  EXPECT_TRUE(common::RecordedServiceCalls().empty());
  EXPECT_EQ(window.GetMainSurface()->PresentCount(), 0);
  EXPECT_FALSE(setting.Set(7, 1));
  EXPECT_FALSE(setting.Get(-1, &value));
  EXPECT_EQ(value, -1);

  EXPECT_FALSE(option.Set(2, 1));
  EXPECT_FALSE(option.Get(2, &value));
  EXPECT_EQ(value, -1);
  EXPECT_TRUE(option.Set(IDXOption::kAntiAlias, 0));
  EXPECT_TRUE(common::RecordedServiceCalls().empty());
}

}  // namespace
}  // namespace full_screen_test
