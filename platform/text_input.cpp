#include "platform/text_input.h"

#include <SDL.h>

#include <mutex>

#include "platform/window.h"

namespace platform {
namespace {

std::mutex g_lock;
bool g_haveArea = false;
TextInputArea g_area;

bool VideoUp() {
  return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

}  // namespace

void SetTextInputArea(NativeWindow* window, const TextInputArea& area) {
  {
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
