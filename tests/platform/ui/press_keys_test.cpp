#include "platform/ui/press_keys.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::BoxKey;
using platform::BoxKeys;
using platform::KeyRepeat;
using platform::KeysDown;

// One thing that happens to the key of a case: a key-down (to the box, with what the
// keyboard said of it, or to another window), the keyboard seen with the key up, the
// box getting the keyboard with the key down or up, or losing it.
struct Step {
  enum Kind {
    kToBox,
    kElsewhere,
    kSeenUp,
    kStateUp,    // the keyboard's state, the key up in it
    kStateDown,  // the same, the key down: it is not let go
    kTakenDown,
    kTakenUp,
    kLeft,
  } kind;
  KeyRepeat repeat = KeyRepeat::kUnknown;
  BoxKey is = BoxKey::kIgnored;  // for a key-down
};

struct Case {
  const char* name;
  bool downAtShow;
  std::vector<Step> steps;
};

constexpr KeyRepeat kNo = KeyRepeat::kNo;
constexpr KeyRepeat kYes = KeyRepeat::kYes;
constexpr KeyRepeat kUnknown = KeyRepeat::kUnknown;
constexpr BoxKey kIgnored = BoxKey::kIgnored;
constexpr BoxKey kPressed = BoxKey::kPressed;
constexpr BoxKey kRepeated = BoxKey::kRepeated;

// Every state of a key (held from before the box, down on it, up) against every
// event, in the orders the desktop brings them: X's input extension tells a repeat,
// its core events do not, and SDL lets go of a held key as the focus moves and
// reports its next repeat as a new key-down.
const Case kCases[] = {
    {"down on the box, told so, and its repeats",
     false,
     {{Step::kToBox, kNo, kPressed},
      {Step::kToBox, kYes, kRepeated},
      {Step::kToBox, kUnknown, kRepeated}}},
    {"down on the box, untold, and its repeats",
     false,
     {{Step::kToBox, kUnknown, kPressed}, {Step::kToBox, kUnknown, kRepeated}}},
    {"held from before: its repeats, told and untold",
     true,
     {{Step::kToBox, kYes},
      {Step::kToBox, kUnknown},
      {Step::kToBox, kYes},
      {Step::kToBox, kUnknown}}},
    {"held from before, then a press told as one: it was let go unseen",
     true,
     {{Step::kToBox, kYes}, {Step::kToBox, kNo, kPressed}, {Step::kToBox, kYes, kRepeated}}},
    {"held from before, let go, down again",
     true,
     {{Step::kSeenUp}, {Step::kToBox, kUnknown, kPressed}}},
    {"held from before, the keyboard's state with it up",
     true,
     {{Step::kStateUp}, {Step::kToBox, kUnknown, kPressed}}},
    {"held from before, the keyboard's state with it down",
     true,
     {{Step::kStateDown}, {Step::kToBox, kUnknown}}},
    {"a repeat of a key never seen down, then untold repeats",
     false,
     {{Step::kToBox, kYes},
      {Step::kToBox, kUnknown},
      {Step::kSeenUp},
      {Step::kToBox, kUnknown, kPressed}}},
    {"down in another window of the program, its repeats reaching the box",
     false,
     {{Step::kElsewhere}, {Step::kElsewhere}, {Step::kToBox, kUnknown}, {Step::kToBox, kYes}}},
    {"down on the box, then in another window",
     false,
     {{Step::kToBox, kNo, kPressed}, {Step::kElsewhere}, {Step::kToBox, kUnknown}}},
    {"down elsewhere, let go, down on the box",
     false,
     {{Step::kElsewhere}, {Step::kSeenUp}, {Step::kToBox, kUnknown, kPressed}}},
    {"down as the box gets the keyboard: held until let go",
     false,
     {{Step::kTakenDown},
      {Step::kToBox, kUnknown},
      {Step::kToBox, kYes},
      {Step::kSeenUp},
      {Step::kToBox, kUnknown, kPressed}}},
    {"held at show, up as the box gets the keyboard",
     true,
     {{Step::kTakenUp}, {Step::kToBox, kUnknown, kPressed}}},
    {"down on the box, the keyboard lost and got back with it down",
     false,
     {{Step::kToBox, kUnknown, kPressed},
      {Step::kLeft},
      {Step::kTakenDown},
      {Step::kToBox, kUnknown}}},
    {"down on the box, the keyboard lost: its repeats after",
     false,
     {{Step::kToBox, kNo, kPressed},
      {Step::kLeft},
      {Step::kToBox, kUnknown},
      {Step::kToBox, kYes}}},
    {"down on the box, the keyboard lost and got back with it up",
     false,
     {{Step::kToBox, kNo, kPressed},
      {Step::kLeft},
      {Step::kTakenUp},
      {Step::kToBox, kUnknown, kPressed}}},
    {"seen up and never down before", false, {{Step::kSeenUp}, {Step::kToBox, kUnknown, kPressed}}},
    {"let go twice", true, {{Step::kSeenUp}, {Step::kSeenUp}, {Step::kToBox, kUnknown, kPressed}}},
};

// The keycodes of Return, Escape, Space and the keypad's Enter on a PC keyboard, and
// the ends of the range.
const size_t kCodes[] = {36, 9, 65, 104, 0, platform::kKeyCodes - 1};

TEST(BoxKeysTest, OnlyAKeyThatWentDownWhileTheBoxHadTheKeyboardDoesSomethingForEachKey) {
  for (const size_t code : kCodes) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.name << ", key " << code);
      KeysDown down;
      down[code] = c.downAtShow;
      BoxKeys keys(down);
      KeysDown withKey;
      withKey[code] = true;
      for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        switch (s.kind) {
          case Step::kToBox:
            EXPECT_EQ(keys.KeyDown(code, true, s.repeat), s.is) << "step " << i;
            break;
          case Step::kElsewhere:
            EXPECT_EQ(keys.KeyDown(code, false, KeyRepeat::kNo), kIgnored) << "step " << i;
            break;
          case Step::kSeenUp:
            keys.SeenUp(code);
            break;
          case Step::kStateUp:
            keys.SeenUp(KeysDown());
            break;
          case Step::kStateDown:
            keys.SeenUp(withKey);
            break;
          case Step::kTakenDown:
            keys.KeyboardTaken(withKey);
            break;
          case Step::kTakenUp:
            keys.KeyboardTaken(KeysDown());
            break;
          case Step::kLeft:
            keys.KeyboardLeft();
            break;
        }
      }
    }
  }
}

// Each key is its own: Return held from before keeps every other key free, a key
// taken with the keyboard holds no other, and a code out of the range is nobody's.
TEST(BoxKeysTest, AHeldKeyHoldsOnlyItself) {
  KeysDown down;
  down[36] = true;
  BoxKeys keys(down);
  for (size_t code = 0; code < platform::kKeyCodes; ++code)
    EXPECT_EQ(keys.KeyDown(code, true, kUnknown), code == 36 ? kIgnored : kPressed) << code;
  keys.SeenUp(65);
  EXPECT_EQ(keys.KeyDown(36, true, kYes), kIgnored);
  keys.KeyboardTaken(down);
  EXPECT_EQ(keys.KeyDown(65, true, kUnknown), kPressed);
  EXPECT_EQ(keys.KeyDown(36, true, kUnknown), kIgnored);
  EXPECT_EQ(keys.KeyDown(platform::kKeyCodes, true, kNo), kIgnored);
  keys.SeenUp(platform::kKeyCodes);
}

// X's vector of the keyboard has a bit a keycode, the lowest first in each byte.
TEST(BoxKeysTest, TheKeysOfXsVector) {
  for (const size_t code : kCodes) {
    SCOPED_TRACE(code);
    char vector[32] = {};
    vector[code / 8] = static_cast<char>(1u << (code % 8));
    KeysDown expected;
    expected[code] = true;
    EXPECT_EQ(platform::KeysOfVector(vector), expected);
  }
  char all[32];
  std::fill(std::begin(all), std::end(all), static_cast<char>(0xFF));
  EXPECT_TRUE(platform::KeysOfVector(all).all());
}

}  // namespace
