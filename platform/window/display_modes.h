// The primary display's modes and the switch between them, for the full-screen
// window. The shell chooses the mode; this layer lists, sets and restores. Where
// the platform cannot change modes (Wayland, SDL's offscreen and dummy drivers,
// headless), a set mode is emulated: the window covers the desktop in its own mode
// and the presentation scales the chosen size to it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

struct NativeWindow;

struct DisplayMode {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;

  bool operator==(const DisplayMode&) const = default;
};

class IDisplayModes {
 public:
  virtual ~IDisplayModes() = default;
  // Every mode of the primary display, in the platform's order; false when they
  // cannot be read.
  virtual bool ListModes(std::vector<DisplayMode>& modes) = 0;
  // The desktop's own mode (what a restore returns to).
  virtual DisplayMode GetDesktopMode() = 0;
  // Switches the display and makes the window cover it.
  virtual bool SetMode(const DisplayMode& mode) = 0;
  // Back to the desktop mode; the window leaves the exclusive full screen.
  virtual bool RestoreMode() = 0;
  // True when SetMode only scales (no real mode change happens).
  virtual bool IsEmulated() = 0;
};

// The provider for `window`: SDL for a real window, a desktop-only emulation for a
// headless one (one mode, the headless screen at 32 bits).
std::unique_ptr<IDisplayModes> CreateDisplayModes(NativeWindow* window);

// The window covers the screen in the desktop's mode (keep-desktop full screen),
// or goes back to a window. Nothing happens to a headless window.
bool SetDesktopFullScreen(NativeWindow* window, bool fullScreen);

}  // namespace platform
