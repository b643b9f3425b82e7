/*
 * Checks the window layer in three ways: pure helpers called directly, a headless window driven by
 * injected messages, and one real window on SDL's offscreen driver. The headless tests share a
 * fixture that installs a virtual clock before it makes its window, so timers fall due when a test
 * moves the clock and not as real time passes. Messages go in through injecting, posting or timers
 * and come out of the one queue that Drain empties, while key and cursor state is read directly.
 * Headless mode and the clock are process-wide, which is why the fixture takes its clock out again
 * and the SDL test switches headless mode back on before it ends.
 */
#include "platform/window/window.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/window/window_events.h"

namespace {

using platform::WindowMessage;
namespace wm = platform::wm;

struct KeyCase {
  int32_t scancode;  // SDL's numbering
  uint32_t virtualKey;
  const char* name;
};

// Two scancodes may share a key, as 53 and 148 both give 0xF3. Numbers outside the table must give
// 0 and not read past it, which the -1 and 512 rows check on either side.
TEST(VirtualKeyTest, ScancodeTable) {
  const KeyCase cases[] = {
      {4, 0x41, "A"},
      {29, 0x5A, "Z"},
      {30, 0x31, "1"},
      {39, 0x30, "0"},
      {58, 0x70, "F1"},
      {69, 0x7B, "F12"},
      {104, 0x7C, "F13"},
      {115, 0x87, "F24"},
      {98, 0x60, "keypad 0"},
      {97, 0x69, "keypad 9"},
      {88, 0x0D, "keypad enter"},
      {99, 0x6E, "keypad decimal"},
      {84, 0x6F, "keypad divide"},
      {82, 0x26, "up"},
      {76, 0x2E, "delete"},
      {225, 0xA0, "left shift"},
      {228, 0xA3, "right ctrl"},
      {230, 0xA5, "right alt"},
      {57, 0x14, "caps lock"},
      {53, 0xF3, "zenkaku/hankaku at the grave position"},
      {148, 0xF3, "zenkaku/hankaku as LANG5"},
      {136, 0xF2, "katakana/hiragana"},
      {138, 0x1C, "henkan"},
      {139, 0x1D, "muhenkan"},
      {137, 0xDC, "yen"},
      {135, 0xE2, "ro"},
      {47, 0xC0, "@"},
      {46, 0xDE, "^"},
      {52, 0xBA, ":"},
      {51, 0xBB, ";"},
      {49, 0xDD, "]"},
      {0, 0, "unknown"},
      {-1, 0, "below the table"},
      {512, 0, "past the table"},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(platform::VirtualKeyFromScancode(c.scancode), c.virtualKey) << c.name;
  }
  // Sided modifiers fold into the code for either side: 0xA1 becomes 0x10 and 0xA4 becomes 0x12. A
  // key without sides, such as 0x41, comes back as it went in.
  EXPECT_EQ(platform::GenericVirtualKey(0xA1), 0x10u);
  EXPECT_EQ(platform::GenericVirtualKey(0xA4), 0x12u);
  EXPECT_EQ(platform::GenericVirtualKey(0x41), 0x41u);
  EXPECT_EQ(platform::NumLockOffVirtualKey(0x67), 0x24u);  // keypad 7 -> Home
  EXPECT_EQ(platform::NumLockOffVirtualKey(0x6E), 0x2Eu);  // keypad . -> Delete
  // The multiply key has no second meaning with Num Lock off, so it must pass through unchanged.
  EXPECT_EQ(platform::NumLockOffVirtualKey(0x6A), 0x6Au);
}

TEST(CharMessagesTest, OneMessagePerShiftJisByte) {
  // A made-up handle will do here, since the test needs no window behind it and just compares the
  // pointer in each message.
  auto* window = reinterpret_cast<platform::NativeWindow*>(0x10);
  // "aあ"
  const std::vector<WindowMessage> chars =
      platform::CharMessagesFromUtf8(window, "\x61\xE3\x81\x82");
  ASSERT_EQ(chars.size(), 3u);
  // The letter is one byte in both encodings. The kana's three UTF-8 bytes become the Shift-JIS
  // pair 82 A0, sent as two messages with the lead byte first.
  const uint64_t bytes[] = {0x61, 0x82, 0xA0};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(chars[i].window, window);
    EXPECT_EQ(chars[i].message, wm::kChar);
    EXPECT_EQ(chars[i].wParam, bytes[i]);
  }
  // An emoji has no Shift-JIS form.
  const auto lost = platform::CharMessagesFromUtf8(window, "\xF0\x9F\x98\x80");
  // The replacement is per character and not per byte: four UTF-8 bytes give a single question
  // mark.
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].wParam, uint64_t{'?'});
}

class HeadlessWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Headless mode and the clock have to be in place before the window is created, and the reset
    // clears what an earlier test may have left queued or held down.
    platform::SelectHeadless(true);
    platform::SetClock(&clock_);
    platform::ResetHeadlessWindows();
    platform::WindowOptions options;
    options.title = "test";
    options.clientWidth = 800;
    options.clientHeight = 600;
    options.minClientWidth = 320;
    options.minClientHeight = 240;
    window_ = platform::CreateNativeWindow(options);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    platform::ResetHeadlessWindows();
    // The clock is a member of the fixture, so the platform must let go of it before the fixture
    // is destroyed.
    platform::SetClock(nullptr);
  }

  // Peeking takes the message off the queue, so the loop ends once nothing is waiting. Timer ticks
  // that are due on the virtual clock come out here too, so calling this is also how a test asks
  // whether a timer has fired.
  std::vector<WindowMessage> Drain() {
    std::vector<WindowMessage> out;
    WindowMessage m;
    while (platform::PeekWindowMessage(m)) out.push_back(m);
    return out;
  }

  // Time starts at 1000, so a timer of 200 set at the start of a test is first due at 1200.
  platform::VirtualClock clock_{1000};
  platform::NativeWindow* window_ = nullptr;
};

TEST_F(HeadlessWindowTest, OneQueueOldestFirst) {
  platform::InjectWindowMessage({window_, wm::kKeyDown, 0x41, 0});
  platform::PostWindowMessage({window_, wm::kShutdown, 0, 0});
  platform::PostQuitMessage(3);
  platform::InjectWindowMessage({window_, wm::kKeyUp, 0x41, 0});
  const auto got = Drain();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].message, wm::kKeyDown);
  EXPECT_EQ(got[1].message, wm::kShutdown);
  // The quit message keeps its place in the queue: it comes out ahead of the key release injected
  // after it instead of waiting for the queue to run empty. It belongs to no window, and its
  // wParam is the exit code.
  EXPECT_EQ(got[2].message, wm::kQuit);
  EXPECT_EQ(got[2].window, nullptr);
  EXPECT_EQ(got[2].wParam, 3u);
  EXPECT_EQ(got[3].message, wm::kKeyUp);
}

TEST_F(HeadlessWindowTest, TimerIsDueOnTheClockAndNeverPilesUp) {
  platform::SetWindowTimer(window_, 1, 200);
  clock_.Set(1199);
  EXPECT_TRUE(Drain().empty());
  clock_.Set(1200);
  auto got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, wm::kTimer);
  EXPECT_EQ(got[0].window, window_);
  EXPECT_EQ(got[0].wParam, 1u);

  // A tick left waiting behind a key absorbs the ones that fall due meanwhile.
  clock_.Set(1400);
  // At 1400 a tick is due as well, yet the peek must return the key first and leave the tick
  // waiting.
  platform::InjectWindowMessage({window_, wm::kKeyDown, 0x41, 0});
  WindowMessage m;
  ASSERT_TRUE(platform::PeekWindowMessage(m));
  EXPECT_EQ(m.message, wm::kKeyDown);
  clock_.Set(1650);
  got = Drain();
  // The tick of 1400 was still waiting when the one of 1600 fell due, so the drain at 1650 finds
  // one message and not two.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, wm::kTimer);
  clock_.Set(1799);
  EXPECT_TRUE(Drain().empty());
  // The timer keeps to its original steps of 1200, 1400, 1600 and 1800. Had it counted from the
  // late drain at 1650, nothing would be due before 1850.
  clock_.Set(1800);
  EXPECT_EQ(Drain().size(), 1u);

  // Setting it again restarts the period; killing it takes a waiting tick too.
  clock_.Set(1900);
  // The old schedule would have fired at 2000. Setting the timer at 1900 moves the next tick to
  // 2100, so the drain at 2099 must be empty.
  platform::SetWindowTimer(window_, 1, 200);
  clock_.Set(2099);
  EXPECT_TRUE(Drain().empty());
  clock_.Set(2100);
  platform::InjectWindowMessage({window_, wm::kKeyDown, 0x42, 0});
  ASSERT_TRUE(platform::PeekWindowMessage(m));
  // The tick of 2100 is due but still behind the key just taken. Killing the timer has to remove
  // that tick as well as stop later ones, which the jump to 5000 confirms.
  platform::KillWindowTimer(window_, 1);
  clock_.Set(5000);
  EXPECT_TRUE(Drain().empty());
}

TEST_F(HeadlessWindowTest, InjectedInputMovesKeysAndCursor) {
  platform::InjectWindowMessage({window_, wm::kKeyDown, 0x41, 0});
  platform::InjectWindowMessage({window_, wm::kKeyDown, 0xA1, 0});  // right shift
  platform::InjectWindowMessage({window_, wm::kRButtonDown, 0, platform::PackPoint(-5, 30)});
  // The key state changes at injection, since nothing has been taken from the queue yet.
  EXPECT_TRUE(platform::IsKeyDownNow(0x41));
  // Right shift was injected as 0xA1, and the code for either shift must read as down with it.
  EXPECT_TRUE(platform::IsKeyDownNow(0x10));
  EXPECT_TRUE(platform::IsKeyDownNow(0x02));
  EXPECT_FALSE(platform::IsKeyDownNow(0x01));
  // A code beyond the key range must read as up and not index past the key state.
  EXPECT_FALSE(platform::IsKeyDownNow(0x1000));
  int32_t x = 0;
  int32_t y = 0;
  ASSERT_TRUE(platform::GetCursorClientPosition(window_, x, y));
  // The point travels packed in the message's lParam, so a negative coordinate must come back with
  // its sign: -5 and not a large positive number.
  EXPECT_EQ(x, -5);
  EXPECT_EQ(y, 30);

  platform::InjectWindowMessage({window_, wm::kKeyUp, 0x41, 0});
  platform::InjectWindowMessage({window_, wm::kRButtonUp, 0, platform::PackPoint(7, 8)});
  EXPECT_FALSE(platform::IsKeyDownNow(0x41));
  EXPECT_FALSE(platform::IsKeyDownNow(0x02));

  // The cursor is one screen position that every window sees in its own terms.
  int32_t sx = 7;
  int32_t sy = 8;
  // The button release above left the cursor at client (7, 8). Converting that point to the screen
  // and moving by (100, 1) must read back as client (107, 9), whatever the window's own position
  // is.
  ASSERT_TRUE(platform::ClientToScreen(window_, sx, sy));
  platform::SetHeadlessCursor(sx + 100, sy + 1);
  ASSERT_TRUE(platform::GetCursorClientPosition(window_, x, y));
  EXPECT_EQ(x, 107);
  EXPECT_EQ(y, 9);
  ASSERT_TRUE(platform::SetCursorClientPosition(window_, 1, 2));
  ASSERT_TRUE(platform::GetCursorClientPosition(window_, x, y));
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
}

TEST_F(HeadlessWindowTest, RecordsPlacementWithinTheHeadlessScreen) {
  const platform::ScreenMetrics m = platform::GetScreenMetrics();
  EXPECT_EQ(m.screenWidth, 1920);
  EXPECT_EQ(m.screenHeight, 1080);
  EXPECT_EQ(m.frameWidth, 4);
  EXPECT_EQ(m.captionHeight, 23);
  EXPECT_EQ(m.menuHeight, 19);
  // The largest track size is a full screen of client area plus its surroundings: 1920 + 2 * 4 =
  // 1928 wide and 1080 + 2 * 4 + 23 + 19 = 1130 high.
  EXPECT_EQ(m.maxTrackWidth, 1928);
  EXPECT_EQ(m.maxTrackHeight, 1130);

  int32_t w = 0;
  int32_t h = 0;
  // The position is that of the outer frame while the size is that of the client area. With the
  // frame at (10, 20), the client area begins at (14, 66).
  ASSERT_TRUE(platform::SetWindowPlacement(window_, 10, 20, 640, 480));
  ASSERT_TRUE(platform::GetClientSize(window_, w, h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  int32_t x = 0;
  int32_t y = 0;
  ASSERT_TRUE(platform::GetWindowPosition(window_, x, y));
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  x = 0;
  y = 0;
  ASSERT_TRUE(platform::ClientToScreen(window_, x, y));
  EXPECT_EQ(x, 10 + 4);
  EXPECT_EQ(y, 20 + 4 + 23 + 19);

  // Bounded by the largest track size and the minimum the window was made with.
  ASSERT_TRUE(platform::SetWindowPlacement(window_, 0, 0, 4000, 100));
  ASSERT_TRUE(platform::GetClientSize(window_, w, h));
  // The width is cut to the track limit less both frames, 1928 - 8 = 1920. The height of 100 is
  // raised to the minimum of 240 given in SetUp.
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 240);

  // A headless window has the focus from its creation; nothing in the fixture asks for it.
  EXPECT_TRUE(platform::IsNativeWindowFocused(window_));
  platform::SetHeadlessFocus(nullptr);
  EXPECT_FALSE(platform::IsNativeWindowFocused(window_));
  platform::MinimizeNativeWindow(window_);
  EXPECT_TRUE(platform::IsNativeWindowMinimized(window_));
  EXPECT_TRUE(platform::RestoreNativeWindow(window_));
  EXPECT_FALSE(platform::IsNativeWindowMinimized(window_));
}

TEST(KeepOnDisplaysTest, APlacementStaysReachable) {
  using Displays = std::vector<platform::DisplayBounds>;
  const Displays one = {{0, 0, 1920, 1080}};
  // The displays stand side by side, the second from column 1920 up to 3200. A window at 3000
  // therefore has 200 columns of its title bar there and stays put.
  const Displays two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const Displays leftOfPrimary = {{-1280, 0, 1280, 1024}, {0, 0, 1920, 1080}};
  struct Case {
    const char* what;
    Displays displays;
    int32_t x, y, width, height;
    int32_t wantX, wantY;
    // By default a reachable part of the title bar is enough; when set, the whole window must lie
    // on a display if it fits.
    bool wholly = false;
  };
  // Windows are 800x600 with a 30-row title bar unless the case says otherwise.
  const Case cases[] = {
      {"on the display", one, 100, 100, 800, 600, 100, 100},
      {"saved beside a display that is gone", one, 3000, 900, 800, 600, 1120, 480},
      {"on the second display", two, 3000, 900, 800, 600, 3000, 900},
      {"partly off, the title bar reachable", one, -30, 0, 800, 600, -30, 0},
      {"a sliver of title bar", one, 1900, 100, 800, 600, 1120, 100},
      {"a narrow window's whole title bar needed", one, 1900, 100, 40, 600, 1880, 100},
      {"title bar above the display", one, 100, -10, 800, 600, 100, 0},
      {"title bar below the display", one, 100, 1070, 800, 600, 100, 480},
      {"larger than the display", one, -500, -500, 2000, 1200, 0, 0},
      {"on no display: the nearest", leftOfPrimary, -5000, 0, 800, 600, -1280, 0},
      {"no displays known", {}, 3000, 900, 800, 600, 3000, 900},
      {"wholly: a reachable title bar is not enough", one, 1500, 700, 800, 600, 1120, 480, true},
      {"wholly, larger than the display", one, 300, 200, 1928, 1130, 0, 0, true},
      {"wholly, already on the display", one, 100, 100, 800, 600, 100, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t x = c.x;
    int32_t y = c.y;
    // The position is corrected in place, hence the copies. A window at 1900 shows 20 columns of
    // its title bar on a 1920 display, which is too few, so it moves to 1920 - 800 = 1120. One
    // that is 40 wide must show its whole title bar and goes to 1880. A window larger than the
    // display is put at its top left corner, so the title bar stays in view.
    platform::KeepOnDisplays(x, y, c.width, c.height, 30, c.displays, c.wholly);
    EXPECT_EQ(x, c.wantX);
    EXPECT_EQ(y, c.wantY);
  }
}

TEST_F(HeadlessWindowTest, APlacementOffTheScreenComesBack) {
  ASSERT_TRUE(platform::SetWindowPlacement(window_, 3000, 900, 640, 480));
  int32_t x = 0;
  int32_t y = 0;
  ASSERT_TRUE(platform::GetWindowPosition(window_, x, y));
  const platform::ScreenMetrics m = platform::GetScreenMetrics();
  // The whole outer window must fit, not just the client area: x is 1920 - 640 - 8 = 1272 and y is
  // 1080 - 480 - 8 - 23 - 19 = 550.
  EXPECT_EQ(x, m.screenWidth - 640 - 2 * m.frameWidth);
  EXPECT_EQ(y, m.screenHeight - 480 - 2 * m.frameHeight - m.captionHeight - m.menuHeight);
}

TEST_F(HeadlessWindowTest, ResetDropsEverything) {
  platform::SetWindowTimer(window_, 1, 200);
  platform::InjectWindowMessage({window_, wm::kKeyDown, 0x41, 0});
  platform::PostQuitMessage(0);
  platform::ResetHeadlessWindows();
  // The reset destroyed the window, so the handle must not be used after this.
  window_ = nullptr;
  EXPECT_FALSE(platform::IsKeyDownNow(0x41));
  // Well past 1200, when the timer set above would have fired had it survived the reset.
  clock_.Set(10000);
  EXPECT_TRUE(Drain().empty());

  // A destroyed window's messages and timers go with it; thread messages stay.
  platform::NativeWindow* other = platform::CreateNativeWindow({});
  ASSERT_NE(other, nullptr);
  platform::SetWindowTimer(other, 2, 50);
  platform::PostWindowMessage({other, wm::kClose, 0, 0});
  platform::PostQuitMessage(1);
  // Destroying the window must remove its queued close message and its timer, which was due at
  // 10050. The quit message has no window and so stays.
  platform::DestroyNativeWindow(other);
  // Posting to a window that is already gone must leave nothing in the queue.
  platform::PostWindowMessage({other, wm::kClose, 0, 0});
  clock_.Set(20000);
  const auto got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, wm::kQuit);
}

// The real backend on SDL's offscreen driver: a window opens, its queue pumps.
TEST(SdlWindowTest, OffscreenWindowPumps) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  platform::SelectHeadless(false);
  platform::WindowOptions options;
  options.title = "\x83\x65\x83\x58\x83\x67";  // テスト
  options.clientWidth = 320;
  options.clientHeight = 200;
  platform::NativeWindow* window = platform::CreateNativeWindow(options);
  if (window == nullptr) {
    // The skip returns from the test at once, so headless mode has to be restored first for the
    // tests that follow.
    platform::SelectHeadless(true);
    GTEST_SKIP() << "SDL has no video here";
  }
  platform::ShowNativeWindow(window, true);
  platform::PostWindowMessage({window, wm::kCommand, 40003, 0});
  platform::PostQuitMessage(0);
  std::vector<uint32_t> seen;
  WindowMessage m;
  // A real driver may add messages of its own, so the test gathers several rounds and later looks
  // for its two messages instead of comparing the whole list.
  for (int frame = 0; frame < 5; ++frame) {
    while (platform::PeekWindowMessage(m)) seen.push_back(m.message);
  }
  int32_t w = 0;
  int32_t h = 0;
  EXPECT_TRUE(platform::GetClientSize(window, w, h));
  platform::DestroyNativeWindow(window);
  // The window is destroyed and headless mode restored before the checks below, because a failing
  // ASSERT leaves the test early and would skip the cleanup.
  platform::SelectHeadless(true);

  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  const auto command = std::find(seen.begin(), seen.end(), wm::kCommand);
  const auto quit = std::find(seen.begin(), seen.end(), wm::kQuit);
  ASSERT_NE(command, seen.end());
  ASSERT_NE(quit, seen.end());
  EXPECT_LT(command, quit);
  // Opening and pumping a window must not produce a request to close it.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), wm::kClose), 0);
}

}  // namespace
