#include "sprite/frame_pacing.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"

namespace {

// The main system's timer over the process clock, as the shell's reads it.
class ClockTimer final : public ITimer {
 public:
  void Nop() override {}
  uint32_t GetTime() override { return static_cast<uint32_t>(platform::NowMs()); }
};

class Window final : public IMainWindow {
 public:
  common::WindowHandle GetHWND() override { return {}; }
  IRect* GetViewRect() override { return nullptr; }
  bool InitPosAndSize() override { return true; }
  bool IsWindowActive() override { return active; }
  bool Present() override { return true; }
  int32_t GetViewWidth() override { return 0; }
  int32_t GetViewHeight() override { return 0; }
  bool active = true;
};

class FramePacingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClock(&clock_);
    pacing_.Bind(&timer_, &window_);
    pacing_.ResetPacing();
  }
  void TearDown() override { platform::SetClock(nullptr); }

  // The milliseconds one Sleep took on the virtual clock.
  uint64_t Wait() {
    const uint64_t before = clock_.NowMs();
    pacing_.FrameWait();
    return clock_.NowMs() - before;
  }
  // A whole pacing window of `frames` Updates, closed by the Sleep that judges it;
  // answers that Sleep's length.
  uint64_t RunWindow(int32_t frames) {
    const uint64_t start = clock_.NowMs();
    for (int32_t i = 0; i < frames; ++i) EXPECT_FALSE(pacing_.CountFrameAndSkip());
    clock_.Set(start + fenno::CFramePacing::kWindowMs);
    return Wait();
  }

  platform::VirtualClock clock_{5000};
  ClockTimer timer_;
  Window window_;
  fenno::CFramePacing pacing_;
};

TEST_F(FramePacingTest, EachThreeSecondWindowMovesTheSleepByOneTowardSixtyToNinety) {
  struct Case {
    std::vector<int32_t> windows;  // frames per window, in turn
    int32_t sleep;                 // the sleep per frame after them
  };
  const Case cases[] = {
      {{300}, 1},           {{300, 300, 300}, 3}, {{273}, 1},  // 91 fps
      {{272}, 0},           {{180}, 0},           {{270}, 0},  // 90, 60, 90
      {{300, 300, 150}, 1}, {{300, 179}, 0},                   // 59 fps lowers
      {{150}, 0},           {{150, 150, 300}, 1},              // never below 0
  };
  for (const Case& c : cases) {
    fenno::CFramePacing fresh;
    pacing_ = fresh;
    pacing_.Bind(&timer_, &window_);
    pacing_.ResetPacing();
    uint64_t slept = 0;
    for (int32_t frames : c.windows) slept = RunWindow(frames);
    SCOPED_TRACE(testing::Message() << "windows " << testing::PrintToString(c.windows));
    EXPECT_EQ(pacing_.SleepPerFrame(), c.sleep);
    EXPECT_EQ(slept, static_cast<uint64_t>(c.sleep) + 1);  // the judged value, then 1 ms
    EXPECT_EQ(pacing_.FrameCount(), 0);                    // a new window began
  }
}

TEST_F(FramePacingTest, BeforeThreeSecondsSleepIsTheValuePlusOne) {
  RunWindow(300);
  RunWindow(300);
  ASSERT_EQ(pacing_.SleepPerFrame(), 2);
  for (int32_t i = 0; i < 5; ++i) {
    pacing_.CountFrameAndSkip();
    EXPECT_EQ(Wait(), 3u);
  }
  clock_.Advance(fenno::CFramePacing::kWindowMs);  // 5 frames: 1 fps lowers it
  EXPECT_EQ(Wait(), 2u);

  // Off: only the 1 ms; on again restarts the window.
  pacing_.SetOverFrameRateSleep(false);
  for (int32_t i = 0; i < 400; ++i) pacing_.CountFrameAndSkip();
  clock_.Advance(10000);
  EXPECT_EQ(Wait(), 1u);
  pacing_.SetOverFrameRateSleep(true);
  EXPECT_EQ(pacing_.FrameCount(), 0);
  EXPECT_EQ(Wait(), 2u);
}

TEST_F(FramePacingTest, AnInactiveWindowAddsFiftyWhenAsked) {
  pacing_.SetOverFrameRateSleep(false);
  const struct {
    bool configured, active;
    uint64_t slept;
  } cases[] = {{false, false, 1}, {true, true, 1}, {true, false, 51}};
  for (const auto& c : cases) {
    pacing_.sleepWhileInactive = c.configured;
    window_.active = c.active;
    EXPECT_EQ(Wait(), c.slept) << c.configured << c.active;
  }
}

TEST_F(FramePacingTest, WhileSkippingEveryTenthUpdateDraws) {
  const struct {
    bool skipping, frameSkip, suspended;
    int32_t drawn;  // of 30 Updates
  } cases[] = {{true, true, false, 3},
               {false, true, false, 30},
               {true, false, false, 30},
               {true, true, true, 30}};
  for (const auto& c : cases) {
    pacing_.readMessageSkipping = c.skipping;
    pacing_.frameSkipWhileSkipping = c.frameSkip;
    pacing_.frameSkipSuspended = c.suspended;
    std::vector<int32_t> drawn;
    for (int32_t call = 1; call <= 30; ++call) {
      if (!pacing_.CountFrameAndSkip()) drawn.push_back(call);
    }
    EXPECT_EQ(static_cast<int32_t>(drawn.size()), c.drawn);
    if (c.drawn == 3) {
      EXPECT_EQ(drawn, (std::vector<int32_t>{10, 20, 30}));
      // A skipped frame restarts the window, so the drawn one is its first.
      EXPECT_EQ(pacing_.FrameCount(), 1);
    }
  }
}

}  // namespace
