// The window's input objects against the headless window backend and the virtual clock.
#include "app/input_devices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/input/mouse_cursor.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/window/cursor.h"
#include "platform/window/text_input.h"
#include "platform/window/window.h"

namespace {

using trov0::CDisableScreensaver;
using trov0::CHideMouseCursorByGameProxy;
using trov0::CInputDevice;
using trov0::CInputString;
using trov0::CKeyState;
using trov0::CMouseCursorConfigProxy;
using trov0::CMouseCursorPos;
using trov0::CMouseWheel;

constexpr int32_t kClientWidth = 800;
constexpr int32_t kClientHeight = 600;

// The view drawn unscaled at the client's top-left; the view size can differ from
// the drawn area so a zero-width view can still be aimed at.
class FakeWindow final : public trov0::IInputWindow, public IWindowActiveState {
 public:
  platform::NativeWindow* GetNativeWindow() override { return native; }
  bool IsActive() override { return active; }
  bool IsWindowActive() override { return active; }
  bool IsMinimized() override { return minimized; }
  bool ClientToView(int32_t x, int32_t y, int32_t* viewX, int32_t* viewY) override {
    return trov0::IdentityClientToView(viewWidth, viewHeight, x, y, viewX, viewY);
  }
  bool ViewToClient(int32_t viewX, int32_t viewY, int32_t* x, int32_t* y) override {
    return trov0::IdentityViewToClient(kClientWidth, kClientHeight, viewX, viewY, x, y);
  }
  int32_t GetViewWidth() override { return viewWidth; }
  int32_t GetViewHeight() override { return viewHeight; }

  platform::NativeWindow* native = nullptr;
  bool active = true;
  bool minimized = false;
  int32_t viewWidth = kClientWidth;
  int32_t viewHeight = kClientHeight;
};

// The shell clock on the virtual clock; notes where the cursor is at each reading.
class RecordingTimer final : public ITimer {
 public:
  explicit RecordingTimer(platform::NativeWindow* window) : window_(window) {}
  void Nop() override {}
  uint32_t GetTime() override {
    int32_t x = 0;
    int32_t y = 0;
    if (platform::GetCursorClientPosition(window_, x, y)) seen.emplace_back(x, y);
    return static_cast<uint32_t>(platform::NowMs());
  }
  std::vector<std::pair<int32_t, int32_t>> seen;

 private:
  platform::NativeWindow* window_;
};

class InputDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClock(&clock_);
    platform::ResetHeadlessWindows();
    platform::WindowOptions options;
    options.title = "input";
    options.clientWidth = kClientWidth;
    options.clientHeight = kClientHeight;
    window_.native = platform::CreateNativeWindow(options);
    ASSERT_NE(window_.native, nullptr);
    platform::SetHeadlessFocus(window_.native);
    device_.SetEnabled(true);
  }
  void TearDown() override {
    platform::DestroyNativeWindow(window_.native);
    platform::ResetHeadlessWindows();
    platform::SetClock(nullptr);
  }

  void PutCursor(int32_t x, int32_t y) {
    ASSERT_TRUE(platform::ClientToScreen(window_.native, x, y));
    platform::SetHeadlessCursor(x, y);
  }
  std::pair<int32_t, int32_t> Cursor() {
    int32_t x = 0;
    int32_t y = 0;
    EXPECT_TRUE(platform::GetCursorClientPosition(window_.native, x, y));
    return {x, y};
  }
  void Inject(uint32_t message, uint64_t wParam) {
    platform::InjectWindowMessage({window_.native, message, wParam, 0});
  }

  platform::VirtualClock clock_{1000};
  FakeWindow window_;
  CInputDevice device_{window_};
};

TEST_F(InputDevicesTest, KeyTableIgnoresCodesOutsideIt) {
  device_.SetKey(65, true);
  device_.SetKey(256, true);
  device_.SetKey(-1, true);
  EXPECT_TRUE(device_.IsKeyDown(65));
  EXPECT_FALSE(device_.IsKeyDown(256));
  EXPECT_FALSE(device_.IsKeyDown(-1));
  device_.Clear(-1);
  device_.Clear(256);
  EXPECT_TRUE(device_.IsKeyDown(65));
  device_.Clear(65);
  EXPECT_FALSE(device_.IsKeyDown(65));

  device_.SetKey(1, true);
  device_.SetEnabled(false);
  device_.SetKey(1, false);
  device_.SetKey(2, true);
  EXPECT_TRUE(device_.IsKeyDown(1));
  EXPECT_FALSE(device_.IsKeyDown(2));
  device_.ClearAll();
  EXPECT_FALSE(device_.IsKeyDown(1));
}

TEST_F(InputDevicesTest, InactiveWindowAnswersFalse) {
  Inject(platform::wm::kKeyDown, 65);
  PutCursor(10, 10);
  auto* keyState = new CKeyState(window_);
  EXPECT_TRUE(keyState->IsKeyDown(65));
  EXPECT_FALSE(keyState->IsKeyDown(66));
  EXPECT_FALSE(keyState->IsKeyDown(-1));

  window_.active = false;
  int32_t x = 0;
  int32_t y = 0;
  EXPECT_FALSE(device_.GetCursorPos(&x, &y));
  EXPECT_FALSE(device_.SetCursorPos(20, 20));
  EXPECT_FALSE(CMouseCursorPos(window_).MoveTo(20, 20));
  for (int32_t key = 0; key < 256; ++key) EXPECT_FALSE(keyState->IsKeyDown(key)) << key;
  EXPECT_EQ(Cursor(), std::make_pair(10, 10));
  EXPECT_EQ(keyState->Release(), 0);
}

// A press the device has already let go of stays down for its readers until the end
// of a frame that read it, however many pictures are shown before the readers come;
// two frames whose readers never ask for it let it go; without frames, ten seconds
// unread or a tenth of a second read do.
TEST_F(InputDevicesTest, APressIsHeldUntilAFrameReadIt) {
  namespace wm = platform::wm;
  auto* keyState = new CKeyState(window_);
  const auto press = [&](uint32_t message, uint64_t wParam) {
    keyState->NoteMessage(message, wParam, 0);
  };
  press(wm::kLButtonDown, 0);
  EXPECT_TRUE(keyState->IsKeyDown(1));
  EXPECT_TRUE(keyState->IsKeyDown(1));  // every reader of the frame
  EXPECT_FALSE(keyState->IsKeyDown(2));
  keyState->NextFrame();
  EXPECT_FALSE(keyState->IsKeyDown(1));

  // Pictures shown before the readers' turn (a script may show two a frame).
  press(wm::kSysKeyDown, 18);
  keyState->NextFrame();
  keyState->NextFrame();
  EXPECT_TRUE(keyState->IsKeyDown(18));
  keyState->NextFrame();
  EXPECT_FALSE(keyState->IsKeyDown(18));
  // Frames whose readers ask for other keys only.
  press(wm::kKeyDown, 65);
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_FALSE(keyState->IsKeyDown(66));
    keyState->NextFrame();
  }
  EXPECT_FALSE(keyState->IsKeyDown(65));

  press(wm::kRButtonDown, 0);
  clock_.Advance(CKeyState::kUnreadHoldMs - 1);
  EXPECT_TRUE(keyState->IsKeyDown(2));
  clock_.Advance(CKeyState::kReadHoldMs - 1);
  EXPECT_TRUE(keyState->IsKeyDown(2));
  clock_.Advance(1);
  EXPECT_FALSE(keyState->IsKeyDown(2));
  press(wm::kMButtonDown, 0);
  clock_.Advance(CKeyState::kUnreadHoldMs);
  EXPECT_FALSE(keyState->IsKeyDown(4));

  // A held key's repeat is no press.
  keyState->NoteMessage(wm::kKeyDown, 66, int64_t{1} << 30);
  EXPECT_FALSE(keyState->IsKeyDown(66));
  EXPECT_EQ(keyState->Release(), 0);
}

TEST_F(InputDevicesTest, CursorPositionIsTrueOnlyInsideTheView) {
  window_.viewWidth = 640;
  window_.viewHeight = 480;
  int32_t* none = nullptr;
  int32_t x = 0;
  int32_t y = 0;
  PutCursor(639, 479);
  EXPECT_FALSE(device_.GetCursorPos(none, &y));
  EXPECT_TRUE(device_.GetCursorPos(&x, &y));
  EXPECT_EQ(x, 639);
  EXPECT_EQ(y, 479);
  PutCursor(640, 10);
  EXPECT_FALSE(device_.GetCursorPos(&x, &y));
}

TEST_F(InputDevicesTest, GlideFollowsTheLineForItsDuration) {
  RecordingTimer timer(window_.native);
  device_.SetTimer(&timer);
  PutCursor(100, 100);
  const uint64_t start = platform::NowMs();

  // 400 pixels (320 across, 240 down) in an 800-wide view: 125 ms.
  ASSERT_TRUE(device_.SetCursorPos(420, 340));
  EXPECT_EQ(platform::NowMs() - start, 125u);
  EXPECT_EQ(Cursor(), std::make_pair(420, 340));
  ASSERT_GT(timer.seen.size(), 100u);
  for (const auto& [px, py] : timer.seen) {
    EXPECT_GE(px, 100);
    EXPECT_LE(px, 420);
    // Each axis is truncated on its own, so a point may sit a pixel off the line.
    EXPECT_LE(std::abs((px - 100) * 3 - (py - 100) * 4), 7) << px << "," << py;
  }
}

TEST_F(InputDevicesTest, GlideWithoutDistanceOrViewWidthJumps) {
  for (const int32_t viewWidth : {kClientWidth, 0}) {
    window_.viewWidth = viewWidth;
    PutCursor(50, 60);
    const int32_t targetX = viewWidth == 0 ? 700 : 50;
    const uint64_t start = platform::NowMs();
    EXPECT_TRUE(device_.SetCursorPos(targetX, 60)) << viewWidth;
    EXPECT_EQ(platform::NowMs(), start) << viewWidth;
    EXPECT_EQ(Cursor(), std::make_pair(targetX, 60));
  }
}

TEST_F(InputDevicesTest, JumpsOnlyInsideAVisibleClientArea) {
  CMouseCursorPos mover(window_);
  PutCursor(5, 5);
  EXPECT_FALSE(mover.MoveTo(kClientWidth, 10));
  EXPECT_FALSE(device_.SetCursorPos(10, kClientHeight));
  EXPECT_TRUE(mover.MoveTo(kClientWidth - 1, kClientHeight - 1));
  EXPECT_EQ(Cursor(), std::make_pair(kClientWidth - 1, kClientHeight - 1));
  window_.minimized = true;
  EXPECT_FALSE(mover.MoveTo(10, 10));
  EXPECT_FALSE(device_.SetCursorPos(10, 10));
  EXPECT_EQ(Cursor(), std::make_pair(kClientWidth - 1, kClientHeight - 1));
}

TEST(MouseWheelTest, CountsWholeStepsAndKeepsTheRest) {
  CMouseWheel wheel;
  wheel.AddDelta(60);
  wheel.AddDelta(60);
  wheel.AddDelta(-240);
  EXPECT_EQ(wheel.GetForwardCount(), 1);
  EXPECT_EQ(wheel.GetBackwardCount(), 2);
  wheel.AddDelta(119);
  EXPECT_EQ(wheel.GetForwardCount(), 1);
  wheel.AddDelta(1);
  EXPECT_EQ(wheel.GetForwardCount(), 2);
  wheel.ClearCount();
  EXPECT_EQ(wheel.GetForwardCount() + wheel.GetBackwardCount(), 0);
}

TEST(DisableScreensaverTest, RequestLastsThirtySeconds) {
  platform::VirtualClock clock(5000);
  platform::SetClock(&clock);
  CDisableScreensaver screensaver;
  EXPECT_FALSE(screensaver.IsInEffect());
  screensaver.Set(true);
  clock.Advance(29999);
  EXPECT_TRUE(screensaver.IsInEffect());
  clock.Advance(1);
  EXPECT_FALSE(screensaver.IsInEffect());
  screensaver.Set(true);
  screensaver.Set(false);
  EXPECT_FALSE(screensaver.IsInEffect());
  platform::SetClock(nullptr);
}

TEST(InputStringTest, CollectsPrintableBytesWhileActive) {
  CInputString input;
  input.AddChar('x');
  input.Begin();
  for (const uint8_t c : {uint8_t{'a'}, uint8_t{8}, uint8_t{'b'}, uint8_t{127}, uint8_t{13},
                          uint8_t{0x82}, uint8_t{0xA0}})
    input.AddChar(c);
  // "ab" and then あ
  EXPECT_STREQ(input.GetResult(), "ab\x82\xA0");
  input.End();
  input.AddChar('c');
  EXPECT_STREQ(input.GetResult(), "ab\x82\xA0");
  input.Begin();
  EXPECT_STREQ(input.GetResult(), "");
  EXPECT_FALSE(input.GetCandidateList());
  EXPECT_TRUE(input.Candidates().empty());
}

TEST(InputStringTest, TransformReappliesFontAndPositionOnlyOnChange) {
  CInputString input;
  input.SetFont(16, "Gothic", 400);
  input.SetPosition(100, 40);
  EXPECT_EQ(input.LastFont().height, -16);
  EXPECT_EQ(input.LastFont().weight, 400);
  EXPECT_STREQ(input.LastFont().faceName.data(), "Gothic");

  input.UpdateTransform(0, 0, 1.0f, 1.0f);
  EXPECT_EQ(input.FontApplyCount(), 1);
  EXPECT_EQ(input.PositionApplyCount(), 1);

  input.UpdateTransform(10, 5, 1.25f, 1.25f);
  EXPECT_EQ(input.FontApplyCount(), 2);
  EXPECT_EQ(input.LastFont().height, -20);
  EXPECT_EQ(input.LastClientX(), 135);
  EXPECT_EQ(input.LastClientY(), 55);
  input.Reapply();
  EXPECT_EQ(input.FontApplyCount(), 3);
  EXPECT_EQ(input.PositionApplyCount(), 3);
}

// The input method places its composition at the caret, one character cell of the
// composition font, through the view's transform.
TEST(InputStringTest, CompositionAreaFollowsCaretAndFont) {
  CInputString input;
  platform::TextInputArea area;
  input.SetPosition(100, 40);
  ASSERT_TRUE(platform::LastTextInputArea(area));
  EXPECT_EQ(area, (platform::TextInputArea{100, 40, 1, 1}));
  input.SetFont(16, "Gothic", 0);
  ASSERT_TRUE(platform::LastTextInputArea(area));
  EXPECT_EQ(area, (platform::TextInputArea{100, 40, 16, 16}));
  input.UpdateTransform(10, 5, 1.25f, 1.25f);
  ASSERT_TRUE(platform::LastTextInputArea(area));
  EXPECT_EQ(area, (platform::TextInputArea{135, 55, 20, 20}));
}

// On SDL's offscreen driver: the calls switch SDL's text input, and the screensaver
// request switches SDL's screensaver for its thirty seconds.
TEST(InputStringSdlTest, TextInputAndScreensaverFollowTheRequests) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  platform::SelectHeadless(false);
  platform::WindowOptions options;
  options.title = "ime";
  options.clientWidth = 320;
  options.clientHeight = 200;
  platform::NativeWindow* window = platform::CreateNativeWindow(options);
  if (window == nullptr) {
    platform::SelectHeadless(true);
    GTEST_SKIP() << "SDL has no video here";
  }
  CInputString input;
  input.SetWindow(window);
  const bool onAtFirst = platform::IsTextInputOn();
  const struct {
    const char* step;
    void (CInputString::*call)();
    bool on;
  } steps[] = {
      {"open", &CInputString::OpenIME, true},
      {"close", &CInputString::CloseIME, false},
      {"begin", &CInputString::Begin, true},
      {"close while typing", &CInputString::CloseIME, true},
      {"end", &CInputString::End, false},
      {"open", &CInputString::OpenIME, true},
      {"end while open", &CInputString::End, true},
      {"close", &CInputString::CloseIME, false},
  };
  std::string seen, wanted;
  for (const auto& s : steps) {
    (input.*s.call)();
    seen += std::string(s.step) + (platform::IsTextInputOn() ? " on, " : " off, ");
    wanted += std::string(s.step) + (s.on ? " on, " : " off, ");
  }

  platform::VirtualClock clock(5000);
  platform::SetClock(&clock);
  CDisableScreensaver screensaver;
  screensaver.Apply();
  const bool allowedAtFirst = platform::IsScreensaverAllowed();
  screensaver.Set(true);
  const bool allowedWhileRequested = platform::IsScreensaverAllowed();
  clock.Advance(CDisableScreensaver::kLastsMs);
  screensaver.Apply();
  const bool allowedAfter = platform::IsScreensaverAllowed();
  platform::SetClock(nullptr);

  platform::DestroyNativeWindow(window);
  platform::SelectHeadless(true);
  EXPECT_FALSE(onAtFirst);
  EXPECT_EQ(seen, wanted);
  EXPECT_TRUE(allowedAtFirst);
  EXPECT_FALSE(allowedWhileRequested);
  EXPECT_TRUE(allowedAfter);
}

TEST(InputStringTest, FaceNameIsCutWithoutSplittingACharacter) {
  const std::string a29(29, 'A');
  const std::string a30(30, 'A');
  const struct {
    std::string face;
    std::string kept;
  } cases[] = {
      {a30 + "\x83\x53", a30},                       // the lead byte would be byte 31
      {a29 + "\x83\x53", a29 + "\x83\x53"},          // ends exactly at byte 31
      {std::string(40, 'B'), std::string(31, 'B')},  // plain cut
      {"\x83\x53\x83", "\x83\x53\x83"},              // a dangling lead byte stays
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CInputString::CutFaceName(c.face.c_str()), c.kept) << c.face;
    CInputString input;
    input.SetFont(12, c.face.c_str(), 0);
    EXPECT_EQ(std::string(input.LastFont().faceName.data()), c.kept);
  }
  EXPECT_EQ(CInputString::CutFaceName(nullptr), "");
}

TEST(MouseCursorProxiesTest, ForwardToTheCursorObjectWhenThereIsOne) {
  CMouseCursorConfigProxy config;
  CHideMouseCursorByGameProxy hide;
  int32_t value = -1;
  const int base = platform::CursorDisplayCount();
  EXPECT_FALSE(config.Set(0, 1));
  EXPECT_FALSE(config.Get(0, &value));
  hide.SetHide(true);
  EXPECT_FALSE(hide.IsHide());
  EXPECT_EQ(platform::CursorDisplayCount(), base);

  auto* cursor = new umbo::CMouseCursor();
  config.SetMouseCursor(cursor);
  hide.SetMouseCursor(cursor);
  cursor->Release();  // the proxies' own references keep it
  EXPECT_TRUE(config.Set(1, 7));
  EXPECT_TRUE(config.Get(1, &value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(config.Set(3, 1));
  EXPECT_FALSE(config.Get(3, &value));

  hide.SetHide(true);
  hide.SetHide(true);
  EXPECT_TRUE(hide.IsHide());
  EXPECT_EQ(platform::CursorDisplayCount(), base - 1);
  hide.SetHide(false);
  EXPECT_FALSE(hide.IsHide());
  EXPECT_EQ(platform::CursorDisplayCount(), base);
}

}  // namespace
