#include "platform/ui/press_keys.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::BoxPressKeys;
using platform::PressKey;

// One thing that happens to the key of a case: a key-down (to the box or to another
// window, an auto-repeat or not), or the keyboard seen with the key up.
struct Step {
  enum Kind { kDownToBox, kRepeatToBox, kDownElsewhere, kRepeatElsewhere, kSeenUp } kind;
  bool presses = false;  // for a key-down: whether it presses the button
};

struct Case {
  const char* name;
  bool downAtShow;
  std::vector<Step> steps;
};

// Every state of a key (held from before the box, or not) against every event, and
// the orders the desktop brings them in: SDL lets go of a held key as the focus moves
// and reports its next repeat as a new key-down.
const Case kCases[] = {
    {"down after the box showed", false, {{Step::kDownToBox, true}}},
    {"held from before: its repeats and the key-down after SDL let go of it",
     true,
     {{Step::kRepeatToBox}, {Step::kDownToBox}, {Step::kRepeatToBox}, {Step::kDownToBox}}},
    {"held from before, let go, down again", true, {{Step::kSeenUp}, {Step::kDownToBox, true}}},
    {"a repeat of a key not held", false, {{Step::kRepeatToBox}, {Step::kDownToBox}}},
    {"down while another window had the keyboard, its repeats reaching the box",
     false,
     {{Step::kDownElsewhere}, {Step::kRepeatElsewhere}, {Step::kDownToBox}, {Step::kRepeatToBox}}},
    {"down elsewhere, let go, down on the box",
     false,
     {{Step::kDownElsewhere}, {Step::kSeenUp}, {Step::kDownToBox, true}}},
    {"seen up and never down before", false, {{Step::kSeenUp}, {Step::kDownToBox, true}}},
    {"let go twice", true, {{Step::kSeenUp}, {Step::kSeenUp}, {Step::kDownToBox, true}}},
};

const PressKey kKeys[] = {PressKey::kReturn, PressKey::kKeypadEnter, PressKey::kSpace};

TEST(BoxPressKeysTest, OnlyAKeyThatWentDownOnTheShownBoxPressesForEachKey) {
  for (const PressKey key : kKeys) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.name << ", key " << static_cast<int>(key));
      platform::PressKeysDown down{};
      down[static_cast<size_t>(key)] = c.downAtShow;
      BoxPressKeys keys(down);
      for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        if (s.kind == Step::kSeenUp) {
          keys.SeenUp(key);
          continue;
        }
        const bool toBox = s.kind == Step::kDownToBox || s.kind == Step::kRepeatToBox;
        const bool repeat = s.kind == Step::kRepeatToBox || s.kind == Step::kRepeatElsewhere;
        EXPECT_EQ(keys.KeyDown(key, toBox, repeat), s.presses) << "step " << i;
      }
    }
  }
}

// Each key is its own: Return held from before keeps Space and the keypad's Enter free.
TEST(BoxPressKeysTest, AHeldKeyHoldsOnlyItself) {
  BoxPressKeys keys({true, false, false});
  EXPECT_FALSE(keys.KeyDown(PressKey::kReturn, true, false));
  EXPECT_TRUE(keys.KeyDown(PressKey::kKeypadEnter, true, false));
  EXPECT_TRUE(keys.KeyDown(PressKey::kSpace, true, false));
  keys.SeenUp(PressKey::kSpace);
  EXPECT_FALSE(keys.KeyDown(PressKey::kReturn, true, false));
}

}  // namespace
