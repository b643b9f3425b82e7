/*
 * Counts show and hide calls; the count's sign drives SDL's cursor.
 */
#include "platform/window/cursor.h"

#include <SDL.h>

#include <atomic>

#include "platform/backend.h"

namespace platform {
namespace {

std::atomic<int> g_displayCount{0};

}  // namespace

int ShowCursor(bool show) {
  const int count = show ? ++g_displayCount : --g_displayCount;
  if (!IsHeadless() && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    // Two hides from 0 give -2, so only the second show reveals it.
    SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
  }
  return count;
}

int CursorDisplayCount() {
  return g_displayCount.load();
}

}  // namespace platform
