#include "platform/window/display_modes.h"

#include <SDL.h>

#include <cstring>
#include <string>

#include "platform/debug_output.h"
#include "platform/text.h"
#include "platform/window/window.h"
#include "platform/window/window_events.h"

namespace platform {
namespace {

// The shell compares bits per pixel as Windows counts them: a 4-byte format is 32
// bits even when SDL calls it 24 (RGB888 carries 8 padding bits).
int32_t BitsOf(uint32_t format) {
  const int bytes = SDL_BYTESPERPIXEL(format);
  return bytes > 0 ? bytes * 8 : static_cast<int32_t>(SDL_BITSPERPIXEL(format));
}

void LogSdlFailure(const char* what) {
  DebugOutput(Utf8ToSjisLossy(std::string(what) + ": " + SDL_GetError()));
}

class SdlDisplayModes final : public IDisplayModes {
 public:
  explicit SdlDisplayModes(SDL_Window* window) : window_(window) {}

  bool ListModes(std::vector<DisplayMode>& modes) override {
    modes.clear();
    const int count = SDL_GetNumDisplayModes(kPrimary);
    if (count < 1) {
      LogSdlFailure("SDL display modes");
      return false;
    }
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode mode;
      if (SDL_GetDisplayMode(kPrimary, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0) continue;
      modes.push_back({mode.w, mode.h, BitsOf(mode.format)});
    }
    // Some drivers (offscreen) list an empty mode: the desktop is the one mode then.
    const DisplayMode desktop = GetDesktopMode();
    if (modes.empty() && desktop.width > 0 && desktop.height > 0) modes.push_back(desktop);
    return !modes.empty();
  }

  DisplayMode GetDesktopMode() override {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(kPrimary, &mode) != 0) return {};
    return {mode.w, mode.h, BitsOf(mode.format)};
  }

  bool SetMode(const DisplayMode& wanted) override {
    if (IsEmulated()) return Fullscreen(SDL_WINDOW_FULLSCREEN_DESKTOP);
    // The listed mode itself, so SDL keeps its format and refresh rate.
    const int count = SDL_GetNumDisplayModes(kPrimary);
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode mode;
      if (SDL_GetDisplayMode(kPrimary, i, &mode) != 0) continue;
      if (mode.w != wanted.width || mode.h != wanted.height ||
          BitsOf(mode.format) != wanted.bitsPerPixel)
        continue;
      if (SDL_SetWindowDisplayMode(window_, &mode) != 0) {
        LogSdlFailure("SDL display mode");
        return false;
      }
      return Fullscreen(SDL_WINDOW_FULLSCREEN);
    }
    return false;
  }

  bool RestoreMode() override { return Fullscreen(0); }

  bool IsEmulated() override {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return true;
    for (const char* scaling : {"wayland", "offscreen", "dummy"}) {
      if (std::strcmp(driver, scaling) == 0) return true;
    }
    return false;
  }

 private:
  static constexpr int kPrimary = 0;

  bool Fullscreen(uint32_t flags) {
    if (SDL_SetWindowFullscreen(window_, flags) == 0) return true;
    LogSdlFailure("SDL full screen");
    return false;
  }

  SDL_Window* window_;
};

// A headless window: the virtual screen is the only mode, and every set succeeds.
class HeadlessDisplayModes final : public IDisplayModes {
 public:
  bool ListModes(std::vector<DisplayMode>& modes) override {
    modes.assign(1, GetDesktopMode());
    return true;
  }
  DisplayMode GetDesktopMode() override {
    return {headless::kScreenWidth, headless::kScreenHeight, 32};
  }
  bool SetMode(const DisplayMode&) override { return true; }
  bool RestoreMode() override { return true; }
  bool IsEmulated() override { return true; }
};

}  // namespace

std::unique_ptr<IDisplayModes> CreateDisplayModes(NativeWindow* window) {
  auto* sdl = static_cast<SDL_Window*>(window != nullptr ? NativeWindowSdlHandle(window) : nullptr);
  if (sdl == nullptr) return std::make_unique<HeadlessDisplayModes>();
  return std::make_unique<SdlDisplayModes>(sdl);
}

bool SetDesktopFullScreen(NativeWindow* window, bool fullScreen) {
  auto* sdl = static_cast<SDL_Window*>(window != nullptr ? NativeWindowSdlHandle(window) : nullptr);
  if (sdl == nullptr) return true;
  // An exclusive full screen made by SetMode already covers the display.
  const uint32_t current = SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (fullScreen && current != 0) return true;
  if (SDL_SetWindowFullscreen(sdl, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    LogSdlFailure("SDL full screen");
    return false;
  }
  // Placed next (centred, or where it stood), the window must count its frame.
  if (!fullScreen) AwaitWindowDecorations(window);
  return true;
}

}  // namespace platform
