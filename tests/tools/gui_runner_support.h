// Script lines of the GUI runner tests: frames on the virtual clock, keys, clicks,
// and a colour check of the frames they save.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/png_picture.h"

namespace guirunner {

// One frame of `ms`: the clock, the input layers, the views and the parts.
inline std::string Frame(int32_t ms) {
  const std::string e = std::to_string(ms);
  return "wait " + e + "\nPartsEngine.UpdateGUIController " + e + "\nGUIEngine.UpdateView " + e +
         "\nPartsEngine.Update " + e + " 0 1\n";
}

// A key pressed for one frame and released.
inline std::string Press(int key) {
  const std::string k = std::to_string(key);
  return "key " + k + " down\n" + Frame(0) + "key " + k + " up\n" + Frame(0);
}

// A key with Shift (16) or Ctrl (17) held around it.
inline std::string With(int modifier, int key) {
  const std::string m = std::to_string(modifier);
  return "key " + m + " down\n" + Frame(0) + Frame(0) + Press(key) + "key " + m + " up\n" +
         Frame(0);
}

// The mouse to (x, y), the left button pressed and released, a frame after each.
inline std::string Click(int32_t x, int32_t y) {
  return "mouse " + std::to_string(x) + " " + std::to_string(y) + "\n" + Frame(0) + "press left\n" +
         Frame(0) + "release left\n" + Frame(0);
}

// Within 1: an opaque blend of the frame loses at most 1 (255 over 0 gives 254).
inline bool IsGrey(const testsupport::Picture& p, int32_t x, int32_t y, int grey) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(p.Channel(x, y, c) - grey) > 1) return false;
  return true;
}

}  // namespace guirunner
