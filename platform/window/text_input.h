// The input method and the screensaver on SDL: where the composition window and the
// candidates go, the composition in progress (which the game draws itself), and SDL's
// screensaver switch. Headless there is no input method and no screensaver: the area
// is still remembered, a scripted composition kept, the switches answer false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The input method's composition in progress (its pre-edit text) in Shift-JIS, one
// character for each character the input method gave: one that Shift-JIS lacks, a
// control character or a byte that is no UTF-8 becomes "?". The cursor and the
// segment being converted count those characters.
struct Composition {
  static constexpr int32_t kMaxCharacters = 2048;  // the rest of a longer text is dropped

  std::string text;  // empty: no composition
  int32_t characters = 0;
  int32_t cursor = 0;  // 0..characters
  int32_t segmentFirst = 0;
  int32_t segmentLength = 0;  // 0: no segment is being converted
  bool operator==(const Composition&) const = default;
};

// The window's text events as SDL hands them over, also for a scripted window. Main
// thread. A composition opening or closing queues kImeStartComposition or
// kImeEndComposition for the window, as Windows sends them.
//
// Text editing: the pre-edit text (UTF-8) and either the segment being converted
// (`start`, `length`) or, with `length` below 0, the cursor at `start` (below 0: at the
// end); values off the text are kept within it. An empty text ends the composition.
void TextEditing(NativeWindow* window, std::string_view utf8, int32_t start, int32_t length);
// Committed text: its characters (one kChar per Shift-JIS byte), then the end of the
// composition, in Windows' order.
void TextCommitted(NativeWindow* window, std::string_view utf8);
// The composition ends without a result (text input stopped); a null window only
// forgets it, without a message.
void CancelComposition(NativeWindow* window);
// The composition now; an empty text when none is open.
Composition CurrentComposition();

// SDL keeps the screensaver off while its video runs; this lets it come again or
// keeps it away. No effect without SDL video.
void AllowScreensaver(bool allow);
bool IsScreensaverAllowed();

}  // namespace platform
