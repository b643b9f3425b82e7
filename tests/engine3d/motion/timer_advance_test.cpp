/*
 * Checks how AdvanceMotionTimer moves a timer's frame by milliseconds times fps over 1000, and
 * when it wraps, clamps or stops. A table covers single steps from many starting states; the later
 * tests repeat steps on one timer to check that a stop lasts and that small steps add up.
 */
#include <gtest/gtest.h>

#include "engine3d/motion/motion_timer.h"

namespace timer_advance_test {
namespace {

using harroengine::AdvanceMotionTimer;
using harroengine::MotionTimer;

struct AdvanceCase {
  const char* what;
  MotionTimer timer;  // state, frame, begin, end, loop begin, loop end
  int milliseconds;
  float fps;
  int state_after;
  float frame_after;
};

// Worked rows: 33 ms at 30 fps is 0.99 frames. A loop from 10 to 20 takes 19.5 + 1 = 20.5 back to
// 10.5, and 19 + 25 = 44 back by three lengths to 14. -500 ms at 2 fps moves one frame back, from
// 12 to 11.
TEST(MotionTimerTest, OneAdvance) {
  const AdvanceCase cases[] = {
      {"33 ms at 30 fps", {1, 0.0f, 0.0f, 100.0f, 0.0f, 0.0f}, 33, 30.0f, 1, 0.99f},
      {"loop wraps to its begin", {2, 19.5f, 0.0f, 30.0f, 10.0f, 20.0f}, 1000, 1.0f, 2, 10.5f},
      {"loop wraps as often as needed",
       {2, 19.0f, 0.0f, 30.0f, 10.0f, 20.0f},
       25000,
       1.0f,
       2,
       14.0f},
      {"loop at exactly its end wraps",
       {2, 19.0f, 0.0f, 30.0f, 10.0f, 20.0f},
       1000,
       1.0f,
       2,
       10.0f},
      {"loop begin equal to end pins", {2, 12.0f, 0.0f, 30.0f, 5.0f, 5.0f}, 1000, 1.0f, 2, 5.0f},
      {"pinned also below the loop", {2, 1.0f, 0.0f, 30.0f, 5.0f, 5.0f}, 10, 1.0f, 2, 5.0f},
      {"inverted loop ends clamped", {2, 6.0f, 0.0f, 30.0f, 10.0f, 5.0f}, 1000, 1.0f, 2, 30.0f},
      {"loop outside the range clamps", {2, 5.0f, 0.0f, 8.0f, 2.0f, 40.0f}, 5000, 1.0f, 2, 8.0f},
      {"once reaching its end stops", {1, 19.5f, 0.0f, 20.0f, 0.0f, 0.0f}, 1000, 1.0f, 0, 20.0f},
      {"once short of its end plays", {1, 18.5f, 0.0f, 20.0f, 0.0f, 0.0f}, 1000, 1.0f, 1, 19.5f},
      {"once below the range clamps up", {1, -4.0f, 2.0f, 20.0f, 0.0f, 0.0f}, 1000, 1.0f, 1, 2.0f},
      {"stopped keeps a frame outside", {0, 50.0f, 0.0f, 30.0f, 0.0f, 0.0f}, 1000, 1.0f, 0, 50.0f},
      {"other state clamps, never stops",
       {7, 29.5f, 0.0f, 30.0f, 0.0f, 10.0f},
       1000,
       1.0f,
       7,
       30.0f},
      {"negative time runs backwards", {2, 12.0f, 0.0f, 30.0f, 10.0f, 20.0f}, -500, 2.0f, 2, 11.0f},
  };
  for (const AdvanceCase& c : cases) {
    // A copy is advanced so that c.timer still holds the starting range for the comparisons below.
    MotionTimer timer = c.timer;
    AdvanceMotionTimer(timer, c.milliseconds, c.fps);
    EXPECT_EQ(timer.state, c.state_after) << c.what;
    EXPECT_FLOAT_EQ(timer.frame, c.frame_after) << c.what;
    EXPECT_EQ(timer.begin, c.timer.begin) << c.what;
    EXPECT_EQ(timer.end, c.timer.end) << c.what;
    EXPECT_EQ(timer.loop_begin, c.timer.loop_begin) << c.what;
    EXPECT_EQ(timer.loop_end, c.timer.loop_end) << c.what;
  }
}

TEST(MotionTimerTest, StoppedOnceTimerLeavesLaterFramesAlone) {
  MotionTimer timer{MotionTimer::kOnce, 19.5f, 0.0f, 20.0f, 0.0f, 0.0f};
  // 19.5 + 1 passes the end at 20, so the timer stops on this step.
  AdvanceMotionTimer(timer, 1000, 1.0f);
  ASSERT_EQ(timer.state, MotionTimer::kStopped);
  timer.frame = 3.0f;  // a script moves the frame of a stopped timer
  for (int i = 0; i < 3; ++i) AdvanceMotionTimer(timer, 1000, 30.0f);
  EXPECT_EQ(timer.frame, 3.0f);
  EXPECT_EQ(timer.state, MotionTimer::kStopped);
}

TEST(MotionTimerTest, SmallStepsAddUpWithoutDrift) {
  MotionTimer timer{MotionTimer::kLoop, 0.0f, 0.0f, 1000.0f, 0.0f, 1000.0f};
  // Each step is 0.99 frames, 99 in total. The loop end at 1000 is far enough away that no wrap
  // hides an error.
  for (int i = 0; i < 100; ++i) AdvanceMotionTimer(timer, 33, 30.0f);
  EXPECT_NEAR(timer.frame, 99.0f, 1e-3f);
}

}  // namespace
}  // namespace timer_advance_test
