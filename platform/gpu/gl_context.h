// An OpenGL 3.3 core context for the graphics device: on the game window when it is
// an SDL OpenGL window, otherwise offscreen through EGL (Mesa's surfaceless platform,
// or a small pbuffer). The device renders into framebuffer objects either way; the
// window's own framebuffer only receives the presented picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
struct NativeWindow;
}

namespace platform::gpu {

// Whether the game window may be made for OpenGL under the address-space limit: its
// making maps the driver, which must leave room for the device's context after it.
// When not (told once), no context is made in the run, on a window or offscreen.
bool RoomForOpenGLWindow();

class GlContext {
 public:
  // Null when no context can be made (the reason goes to the debug output, once a run
  // for each reason): also when the address space left under a limit is too small for
  // one, and once the driver refused one.
  static std::unique_ptr<GlContext> Create(NativeWindow* window);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Makes it current on this thread unless it already is.
  bool MakeCurrent();
  bool HasWindow() const { return sdlWindow_ != nullptr; }
  // The window's drawable size in pixels; false offscreen.
  bool GetDrawableSize(int32_t& width, int32_t& height) const;
  // Window contexts only: shows the default framebuffer.
  void Swap();
  void SetSwapInterval(int interval);
  // "sdl", "egl-surfaceless" or "egl-pbuffer".
  const std::string& Kind() const { return kind_; }

 private:
  GlContext() = default;
  // Notes that a context was made: later ones need less room.
  static std::unique_ptr<GlContext> Made(std::unique_ptr<GlContext> context);
  bool CreateSdl(void* sdlWindow);
  bool CreateEgl();
  // The window a window context was made on still exists.
  bool WindowAlive() const;

  void* sdlWindow_ = nullptr;
  uint32_t sdlWindowId_ = 0;
  void* sdlContext_ = nullptr;
  void* eglDisplay_ = nullptr;
  void* eglContext_ = nullptr;
  void* eglSurface_ = nullptr;
  std::string kind_;
  bool driverAsked_ = false;  // the driver was asked for an offscreen context
};

}  // namespace platform::gpu
