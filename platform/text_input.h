// The input method and the screensaver on SDL: where the composition window and the
// candidates go, and SDL's screensaver switch. Headless there is no input method and
// no screensaver: the area is still remembered, the switches answer false.
#pragma once

#include <cstdint>

namespace platform {

struct NativeWindow;

// Client coordinates: the caret's top-left and one character cell of the
// composition font, so the candidates open below the line being typed.
struct TextInputArea {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 1;
  int32_t height = 1;
  bool operator==(const TextInputArea&) const = default;
};

// Hands the area to the input method (SDL_SetTextInputRect) for a real window.
void SetTextInputArea(NativeWindow* window, const TextInputArea& area);
// The area last handed over, for any window; false before the first.
bool LastTextInputArea(TextInputArea& area);
// SDL's text input, which carries the input method, is running.
bool IsTextInputOn();

// SDL keeps the screensaver off while its video runs; this lets it come again or
// keeps it away. No effect without SDL video.
void AllowScreensaver(bool allow);
bool IsScreensaverAllowed();

}  // namespace platform
