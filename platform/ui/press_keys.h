// Which key-downs reach a box as the player's. A key that went down while the box had
// the keyboard does what it does there; a key held from before (a player holding Return
// or Space to skip text, Escape to cancel, an arrow to walk), or one that went down in
// another window, does nothing there, nor do its repeats, until the key has been seen
// up: a box that opens meanwhile waits for the player. So for every key, as a box's
// keys are many: Return, the keypad's Enter and Space press a button, Escape answers
// as closed, Tab and the arrows move the focus to another answer, and the toolkit has
// bindings and mnemonics of its own.
#pragma once

#include <bitset>
#include <cstddef>

namespace platform {

// Keys by X's keycode (SDL's scancode where X is not there).
inline constexpr size_t kKeyCodes = 256;
using KeysDown = std::bitset<kKeyCodes>;

// What the keyboard says of a key-down: the system's auto-repeat or a key that went
// down, or nothing (X's core events tell neither).
enum class KeyRepeat { kNo, kYes, kUnknown };

// What a key-down is to the box.
enum class BoxKey {
  kIgnored,   // held from before the box had the keyboard, or it went to another window
  kPressed,   // it went down now, on the box
  kRepeated,  // an auto-repeat of a key that went down on the box
};

class BoxKeys {
 public:
  // The keys that are down as the box is shown.
  explicit BoxKeys(const KeysDown& downAtShow) : held_(downAtShow) {}

  // A key-down of `code`. `toBox`: it went to the box's window (else the keyboard was
  // with another window of the program's).
  BoxKey KeyDown(size_t code, bool toBox, KeyRepeat repeat);

  // The keyboard itself says the key is up (X's report of a release, or its state of
  // the keys). Never SDL's key-up: SDL sends one of its own when the focus leaves its
  // window, the key still held, and reports the next repeat as a new key-down.
  void SeenUp(size_t code);
  // Each key not in `down` is up.
  void SeenUp(const KeysDown& down);

  // The box got the keyboard, `down` down at that moment: each of those went down
  // elsewhere (or on the box before it lost the keyboard) and is held until let go;
  // every other key is up.
  void KeyboardTaken(const KeysDown& down);
  // The box lost the keyboard: a key down on it may go on elsewhere.
  void KeyboardLeft();

 private:
  KeysDown held_;
  KeysDown downHere_;
};

// The keyboard as the X server holds it, asked on the connection `xDisplay` (Xlib's
// Display*): a program's own state of the keys is not that (SDL lets go of every key
// as the focus leaves its window). Unknown without X.
class XKeyboard {
 public:
  explicit XKeyboard(void* xDisplay);
  bool Known() const { return display_ != nullptr; }
  // All up when unknown.
  KeysDown Down() const;
  // The major opcode of X's input extension, whose key events tell a repeat; -1
  // without it.
  int InputExtension() const { return inputExtension_; }

 private:
  void* display_ = nullptr;
  int inputExtension_ = -1;
};

// The keys of X's bit vector of the keyboard (XQueryKeymap's, KeymapNotify's).
KeysDown KeysOfVector(const char (&vector)[32]);

}  // namespace platform
