/*
 * Turns SDL's UTF-8 text input into Shift-JIS composition state and window messages. TextEditing
 * rebuilds g_composition from each edit, while TextCommitted queues the finished characters and
 * clears it, as CancelComposition does without queuing any. All three finish in SetComposing,
 * which queues a start or end message only when the state flips. The input area is separate: it is
 * remembered under g_lock and passed to SDL when there is a real window.
 */
#include "platform/window/text_input.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>

#include "platform/text.h"
#include "platform/window/window.h"
#include "platform/window/window_backend.h"
#include "platform/window/window_events.h"

namespace platform {
namespace {

// Guards g_haveArea and g_area only; the composition has no lock.
std::mutex g_lock;
bool g_haveArea = false;
TextInputArea g_area;

// Main thread only, as the window's events.
Composition g_composition;
bool g_composing = false;

bool VideoUp() {
  return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// The length of the UTF-8 sequence at `at`, 0 for a byte that starts none (a stray
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF, a cut
// sequence).
size_t Utf8SequenceAt(std::string_view text, size_t at) {
  // Through unsigned char, since a signed char would make bytes from 0x80 up negative and break
  // the comparisons.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint32_t code = 0;
  // C0 and C1 are left out because they could only start overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // Ensures the loop below never reads past the end of the view.
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3Fu);
  }
  // The smallest code point that needs this length. E0 80 80 decodes to 0, below 0x800, so it is
  // rejected as overlong.
  const uint32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// One Shift-JIS character per character of the text, "?" for what it cannot hold.
void ToSjisCharacters(std::string_view utf8, Composition& out) {
  for (size_t at = 0; at < utf8.size() && out.characters < Composition::kMaxCharacters;) {
    const size_t length = Utf8SequenceAt(utf8, at);
    // A malformed byte is taken alone, so the loop always advances and decoding resumes at the
    // next byte. It still counts as one character.
    const std::string_view one = utf8.substr(at, std::max<size_t>(length, 1));
    at += one.size();
    ++out.characters;
    const auto first = static_cast<unsigned char>(one[0]);
    // Controls (C0, DEL, C1) would break the line the composition is drawn in.
    const bool control =
        first < 0x20 || first == 0x7F ||
        (length == 2 && first == 0xC2 && static_cast<unsigned char>(one[1]) < 0xA0);
    std::string sjis;
    if (length == 0 || control || !Utf8ToSjis(one, sjis) || sjis.empty() || sjis.size() > 2) {
      out.text += '?';
    } else {
      out.text += sjis;
    }
  }
}

void SetComposing(NativeWindow* window, bool composing) {
  if (composing == g_composing) return;
  g_composing = composing;
  // The flag has already changed, so without a window the state stays right and only the message
  // is dropped.
  if (window != nullptr)
    windowqueue::Append(
        {window, composing ? wm::kImeStartComposition : wm::kImeEndComposition, 0, 0});
}

}  // namespace

void TextEditing(NativeWindow* window, std::string_view utf8, int32_t start, int32_t length) {
  Composition composition;
  ToSjisCharacters(utf8, composition);
  const int32_t n = composition.characters;
  if (length >= 0) {
    // Start and length are clamped to the characters kept, which may be fewer than the input held.
    // With n = 5, start 3 and length 4 give segment 3, length 2 and cursor 5.
    composition.segmentFirst = std::clamp(start, 0, n);
    composition.segmentLength = std::min(length, n - composition.segmentFirst);
    composition.cursor = composition.segmentFirst + composition.segmentLength;
  } else {
    // A negative length means no segment: start is then only the cursor, and a negative start puts
    // it at the end.
    composition.cursor = start < 0 ? n : std::min(start, n);
  }
  if (composition.text.empty()) composition = Composition();
  g_composition = std::move(composition);
  SetComposing(window, !g_composition.text.empty());
}

void TextCommitted(NativeWindow* window, std::string_view utf8) {
  // The characters are queued before SetComposing queues the end message, so a reader of the queue
  // meets them first.
  for (const WindowMessage& message : CharMessagesFromUtf8(window, utf8))
    windowqueue::Append(message);
  g_composition = Composition();
  SetComposing(window, false);
}

void CancelComposition(NativeWindow* window) {
  g_composition = Composition();
  SetComposing(window, false);
}

Composition CurrentComposition() {
  return g_composition;
}

void SetTextInputArea(NativeWindow* window, const TextInputArea& area) {
  {
    // The inner block releases the lock before SDL is called.
    std::lock_guard<std::mutex> hold(g_lock);
    g_area = area;
    g_haveArea = true;
  }
  if (window == nullptr || NativeWindowSdlHandle(window) == nullptr || !VideoUp()) return;
  SDL_Rect rect{area.x, area.y, area.width, area.height};
  SDL_SetTextInputRect(&rect);
}

bool LastTextInputArea(TextInputArea& area) {
  std::lock_guard<std::mutex> hold(g_lock);
  // With no area set yet, the caller's value is left untouched.
  if (g_haveArea) area = g_area;
  return g_haveArea;
}

bool IsTextInputOn() {
  return VideoUp() && SDL_IsTextInputActive() == SDL_TRUE;
}

void AllowScreensaver(bool allow) {
  if (!VideoUp()) return;
  if (allow) {
    SDL_EnableScreenSaver();
  } else {
    SDL_DisableScreenSaver();
  }
}

bool IsScreensaverAllowed() {
  return VideoUp() && SDL_IsScreenSaverEnabled() == SDL_TRUE;
}

}  // namespace platform
