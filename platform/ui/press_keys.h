// Which key-downs press the focused button of a box the game draws itself: Return,
// the keypad's Enter and Space, each only when the key went down while the box was
// shown and had the keyboard. A key held from before (a player holding Return to
// skip text) presses nothing, nor do its repeats, until the key has been seen up:
// a box that opens meanwhile waits for the player, as GTK's boxes do.
#pragma once

#include <array>
#include <cstddef>

namespace platform {

enum class PressKey { kReturn, kKeypadEnter, kSpace };
inline constexpr size_t kPressKeyCount = 3;
using PressKeysDown = std::array<bool, kPressKeyCount>;

class BoxPressKeys {
 public:
  // The keys that are down as the box is shown.
  explicit BoxPressKeys(const PressKeysDown& downAtShow) : held_(downAtShow) {}

  // A key-down of `key`. `toBox`: it went to the box's window (else the keyboard was
  // with another window of the game's); `repeat`: the system's auto-repeat. True
  // when it presses the focused button.
  bool KeyDown(PressKey key, bool toBox, bool repeat) {
    bool& held = held_[static_cast<size_t>(key)];
    const bool press = toBox && !repeat && !held;
    held = true;
    return press;
  }

  // The keyboard itself says the key is up (X's state of the keys, or its report of
  // a release). Never SDL's key-up: SDL sends one of its own when the focus leaves
  // its window, the key still held, and reports the next repeat as a new key-down.
  void SeenUp(PressKey key) { held_[static_cast<size_t>(key)] = false; }

 private:
  PressKeysDown held_;
};

// The press keys on the keyboard itself, as the X server holds them, asked on the
// connection `xDisplay` (Xlib's Display*): a program's own state of the keys is not
// that (SDL lets go of every key as the focus leaves its window). Unknown without X.
class KeyboardPressKeys {
 public:
  explicit KeyboardPressKeys(void* xDisplay);
  bool Known() const { return display_ != nullptr; }
  // All up when unknown.
  PressKeysDown Down() const;
  // The press key an X key event's keycode stands for; false for any other key.
  bool KeyOfCode(unsigned keycode, PressKey& key) const;

 private:
  void* display_ = nullptr;
  std::array<unsigned, kPressKeyCount> codes_{};
};

}  // namespace platform
