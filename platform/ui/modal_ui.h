// What the game window needs while a modal piece of UI (a message box, the popup
// menu, a file chooser) runs its own loop: the window painted again from its last
// frame whenever it is exposed, its presses kept from the game, and an end signal
// closing the UI as a cancel. Toolkit-free: the toolkit's loop calls Tick.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

struct NativeWindow;

// Chooses the modal UI's backend, once, on the main thread before any window is
// made: the toolkit's handlers of the display come first, and the game window's
// own are laid over them.
void StartModalUi();

// The game window modal UI belongs to, and how it shows its last presented frame
// again. `nested` is set for a box raised by that repaint itself: only a repaint that
// raises no box may run under it. Null and empty when the window goes.
void SetModalOwner(NativeWindow* window, std::function<void(bool nested)> repaint);
NativeWindow* ModalOwner();

// How often a modal loop calls Tick: often enough that a box dragged across the
// game window leaves no trace a person sees, and a signal ends it well within a
// second.
inline constexpr uint32_t kModalTickMs = 15;

// Held while a modal loop runs (they may nest).
class ModalSession {
 public:
  ModalSession();
  ~ModalSession();
  ModalSession(const ModalSession&) = delete;
  ModalSession& operator=(const ModalSession&) = delete;

  // Keeps the game window answering the desktop and painted. True once an end
  // (a signal, the window lost) is waiting: the caller closes its UI as a cancel.
  bool Tick();
};

// An end is waiting: a modal UI about to open answers as cancelled instead.
bool ModalUiEnds();

}  // namespace platform
