// The joystick set over SDL's virtual controllers.
#include "app/input/joystick.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/input/mouse_cursor.h"
#include "platform/window/joystick.h"

namespace {

using umbo::CJoystick;

// The clock stands still until a test sets `now`, so rules that depend on elapsed time give the
// same result on every run.
class FakeTimer final : public ITimer {
 public:
  void Nop() override {}
  uint32_t GetTime() override { return now; }
  uint32_t now = 0;
};

class JoystickTest : public ::testing::Test {
 protected:
  // A controller with four axes and `buttons` buttons, all centred and up.
  platform::VirtualJoystick& Attach(int buttons = 32) {
    // The reference names the vector's slot, which a later Attach may move. The pad itself lives
    // on the heap, so the `*pad` handed back stays valid until pads_ drops it.
    auto& pad = pads_.emplace_back(std::make_unique<platform::VirtualJoystick>(4, buttons));
    EXPECT_TRUE(pad->ok());
    // 32768 is the raw centre and reads as 0.0, so a test starts with no deflection.
    for (int axis = 0; axis < 4; ++axis) pad->SetAxis(axis, 32768);
    return *pad;
  }
  CJoystick* Make() {
    // Init counts the controllers attached at that moment, so Attach has to come before Make. An
    // earlier set is given up through Release once the new one is constructed.
    joystick_.reset(new CJoystick());
    EXPECT_TRUE(joystick_->Init());
    return joystick_.get();
  }

  // Declared ahead of joystick_, so it is destroyed after it: the set is released while its
  // controllers still exist.
  std::vector<std::unique_ptr<platform::VirtualJoystick>> pads_;
  struct Releaser {
    void operator()(CJoystick* j) const { j->Release(); }
  };
  std::unique_ptr<CJoystick, Releaser> joystick_;
};

TEST_F(JoystickTest, CountsTheAttachedControllers) {
  EXPECT_EQ(Make()->GetNumofDevice(), 0);
  Attach();
  Attach();
  CJoystick* joystick = Make();
  EXPECT_EQ(joystick->GetNumofDevice(), 2);
  EXPECT_TRUE(joystick->Init());  // again: the same two, not four
  EXPECT_EQ(joystick->GetNumofDevice(), 2);
}

TEST_F(JoystickTest, DisabledSetHasNoDeviceAndCapturesTrue) {
  Attach();
  joystick_.reset(new CJoystick());
  joystick_->SetEnabled(false);
  EXPECT_TRUE(joystick_->Init());
  EXPECT_EQ(joystick_->GetNumofDevice(), 0);
  EXPECT_TRUE(joystick_->Capture());
  EXPECT_FALSE(joystick_->IsKeyDown(0, 5));
}

// The expected value is (raw - 32768) / 32768, which runs from -1.0 at raw 0 to just under 1.0 at
// raw 65535.
struct AxisCase {
  int32_t raw;
  float value;
  bool lowButton;   // left (X) or up (Y)
  bool highButton;  // right (X) or down (Y)
};

class JoystickAxisTest : public JoystickTest, public ::testing::WithParamInterface<AxisCase> {};

TEST_P(JoystickAxisTest, ValueAndDirectionButtons) {
  const AxisCase& c = GetParam();
  platform::VirtualJoystick& pad = Attach();
  CJoystick* joystick = Make();
  for (int axis = 0; axis < 4; ++axis) pad.SetAxis(axis, c.raw);
  ASSERT_TRUE(joystick->Capture());
  // The controller's four axes are queried as 0, 1, 2 and 5. All hold the same raw value here, so
  // the loop doesn't tell which physical axis feeds which number.
  for (int32_t axis : {0, 1, 2, 5}) EXPECT_FLOAT_EQ(joystick->GetAxis(0, axis), c.value) << axis;
  // Buttons 1 to 4 are made from the axes: 1 and 2 from X, 3 and 4 from Y. Button 0 is never down.
  EXPECT_EQ(joystick->IsKeyDown(0, 1), c.lowButton);
  EXPECT_EQ(joystick->IsKeyDown(0, 2), c.highButton);
  EXPECT_EQ(joystick->IsKeyDown(0, 3), c.lowButton);
  EXPECT_EQ(joystick->IsKeyDown(0, 4), c.highButton);
  EXPECT_FALSE(joystick->IsKeyDown(0, 0));
}

// The cases sit on both sides of each direction threshold. Thirds of 65535 are 21845 and 43690:
// 21844 presses the low button and 21845 doesn't, 43690 presses nothing and 43691 presses the high
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoystickAxisTest,
    ::testing::Values(AxisCase{0, -1.0f, true, false},
                      AxisCase{21844, (21844 - 32768) / 32768.0f, true, false},
                      AxisCase{21845, (21845 - 32768) / 32768.0f, false, false},
                      AxisCase{32768, 0.0f, false, false},
                      AxisCase{43690, (43690 - 32768) / 32768.0f, false, false},
                      AxisCase{43691, (43691 - 32768) / 32768.0f, false, true},
                      AxisCase{65535, 32767 / 32768.0f, false, true}));

TEST_F(JoystickTest, ButtonsAndOutOfRangeQueries) {
  platform::VirtualJoystick& pad = Attach();
  CJoystick* joystick = Make();
  pad.SetButton(0, true);
  pad.SetButton(31, true);
  pad.SetAxis(2, 0);
  ASSERT_TRUE(joystick->Capture());
  // Real buttons follow the directions, offset by five: pad button 0 is query 5 and pad button 31
  // is query 36, so 37 is the first number past the end.
  EXPECT_TRUE(joystick->IsKeyDown(0, 5));
  EXPECT_TRUE(joystick->IsKeyDown(0, 36));
  EXPECT_FALSE(joystick->IsKeyDown(0, 6));
  struct Query {
    int32_t device, button;
  };
  for (Query q : {Query{0, 0}, Query{0, 37}, Query{0, -1}, Query{1, 5}, Query{-1, 5}}) {
    EXPECT_FALSE(joystick->IsKeyDown(q.device, q.button)) << q.device << "," << q.button;
  }
  for (int32_t axis : {3, 4, 6, -1}) EXPECT_EQ(joystick->GetAxis(0, axis), 0.0f) << axis;
  EXPECT_EQ(joystick->GetAxis(1, 2), 0.0f);
  // Pad axis 2 was pushed to raw 0, so the zeros above come from the refused numbers and not from
  // a controller at rest.
  EXPECT_EQ(joystick->GetAxis(0, 2), -1.0f);
  // Queries read the last poll, not the device.
  pad.SetButton(0, false);
  EXPECT_TRUE(joystick->IsKeyDown(0, 5));
}

TEST_F(JoystickTest, MissingAxesReadCentred) {
  // Attach isn't used because it sets four axes and this controller has two.
  pads_.emplace_back(std::make_unique<platform::VirtualJoystick>(2, 4));
  CJoystick* joystick = Make();
  ASSERT_TRUE(joystick->Capture());
  EXPECT_EQ(joystick->GetAxis(0, 2), 0.0f);
  EXPECT_EQ(joystick->GetAxis(0, 5), 0.0f);
}

TEST_F(JoystickTest, UnpluggedDeviceReportsNothing) {
  platform::VirtualJoystick& pad = Attach();
  CJoystick* joystick = Make();
  pad.SetButton(3, true);
  ASSERT_TRUE(joystick->Capture());
  EXPECT_TRUE(joystick->IsKeyDown(0, 8));
  // Destroying the virtual controller unplugs it while the set still holds its entry.
  pads_.clear();
  EXPECT_TRUE(joystick->Capture());
  EXPECT_FALSE(joystick->IsKeyDown(0, 8));
  // The count comes from Init and does not shrink, so device numbers stay stable after an unplug.
  EXPECT_EQ(joystick->GetNumofDevice(), 1);
}

// Joystick use hides the cursor like a key; small deflections are not use.
TEST_F(JoystickTest, UseOutsideTheDeadZoneHidesTheCursor) {
  struct Case {
    int axis;
    int32_t raw;
    int button;  // -1: none
    bool hides;
  };
  // The dead zone ends at 0.2, or 6553.6 raw steps from the centre, so 6553 is inside it and 6555
  // outside. Subtracting from 65536 mirrors the value: 65536 - 39321 = 26215, which is 6553 below
  // the centre.
  const int32_t small = 32768 + 6553;  // 0.19998
  const int32_t large = 32768 + 6555;  // 0.20004
  for (Case c :
       {Case{2, small, -1, false}, Case{3, 65536 - small, -1, false}, Case{2, large, -1, true},
        Case{3, 65536 - large, -1, true}, Case{0, 32768, 7, true}}) {
    SCOPED_TRACE(testing::Message() << c.axis << " " << c.raw << " " << c.button);
    // The previous case's controller has to go first, or device 0 would not be the new one.
    pads_.clear();
    platform::VirtualJoystick& pad = Attach();
    CJoystick* joystick = Make();
    FakeTimer timer;
    // Far enough from zero that the cursor's once-per-second limit on key hiding can't mask the
    // result.
    timer.now = 5000;
    auto* cursor = new umbo::CMouseCursor();
    cursor->SetTimer(&timer);
    ASSERT_TRUE(cursor->SetConfig(umbo::CMouseCursor::kHideOnKey, 1));
    joystick->LinkMouseCursor(cursor);
    cursor->Release();  // the set's own reference keeps it
    pad.SetAxis(c.axis, c.raw);
    if (c.button >= 0) pad.SetButton(c.button, true);
    ASSERT_TRUE(joystick->Capture());
    EXPECT_EQ(cursor->IsShown(), !c.hides);
    // The display count is shared beyond this cursor, so a hidden one is shown again before the
    // next case.
    cursor->EnsureShown();
  }
}

}  // namespace
