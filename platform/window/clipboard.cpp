// Text clipboard: SDL's (UTF-8) when a window exists, else one inside the process.
#include "platform/window/clipboard.h"

#include <SDL.h>

#include <mutex>

#include "platform/backend.h"
#include "platform/text.h"

namespace platform {
namespace {

std::mutex g_clipboard_lock;
std::string g_local;  // Shift-JIS

// Checked on each call, because video can start or stop between calls.
bool UseSdl() {
  return !IsHeadless() && SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

}  // namespace

bool SetClipboardText(std::string_view sjis) {
  if (UseSdl()) {
    // The view need not end in a zero byte; the converted string does, as SDL requires.
    std::string utf8 = SjisToUtf8Lossy(sjis);
    if (SDL_SetClipboardText(utf8.c_str()) == 0) return true;
  }
  std::lock_guard<std::mutex> guard(g_clipboard_lock);
  g_local.assign(sjis);
  return true;
}

bool GetClipboardText(std::string& sjis) {
  // Cleared first, so every false return leaves the caller's string empty.
  sjis.clear();
  if (UseSdl()) {
    if (!SDL_HasClipboardText()) return false;
    char* text = SDL_GetClipboardText();
    if (!text) return false;
    sjis = Utf8ToSjisLossy(text);
    // SDL allocated the text, so SDL_free releases it, after the conversion has read it.
    SDL_free(text);
    return !sjis.empty();
  }
  std::lock_guard<std::mutex> guard(g_clipboard_lock);
  sjis = g_local;
  return !sjis.empty();
}

}  // namespace platform
