#include "platform/gpu/gl_context.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/address_space.h"
#include "platform/debug_output.h"
#include "platform/gpu/driver_mutexes.h"
#include "platform/process/gl_libraries.h"
#include "platform/window/window.h"

namespace platform::gpu {
namespace {

thread_local GlContext* t_current = nullptr;

// Why no context was made, told once a run for each cause: the adapter's probe and
// every device the game asks for meet it again, the address space left a little
// different each time.
void Note(std::string_view cause, const std::string& line) {
  DebugOutputOnce(std::string("OpenGL context: ") + std::string(cause), line);
}

bool HasClientExtension(const char* name) {
  const char* list = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  return list != nullptr && std::strstr(list, name) != nullptr;
}

// One display for the process: terminating it would pull it from under other
// contexts (EGL displays are shared per platform).
EGLDisplay SharedDisplay(bool& surfaceless) {
  static std::once_flag once;
  static EGLDisplay display = EGL_NO_DISPLAY;
  static bool isSurfaceless = false;
  std::call_once(once, [] {
    if (HasClientExtension("EGL_MESA_platform_surfaceless")) {
      display =
          eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      EGLint major = 0, minor = 0;
      if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor) == EGL_TRUE) {
        isSurfaceless = true;
        return;
      }
      display = EGL_NO_DISPLAY;
    }
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0, minor = 0;
    if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor) != EGL_TRUE) {
      display = EGL_NO_DISPLAY;
    }
  });
  surfaceless = isSurfaceless;
  return display;
}

// The address space a context takes under a limit, by the sample game's 3D view with
// the settings FitAddressSpaceLimit makes (its peak less what was mapped before): the
// first context maps the driver and its compiler (about 350 MiB), a later one only
// its threads, buffers and compiled programs (about 100 MiB). Either, short of
// memory, aborts or crashes inside the driver rather than failing. A window made for
// OpenGL maps the driver as it is made (SDL makes a context of its own to learn what
// the driver offers): every context after it is a later one.
constexpr int64_t kFirstContextBytes = int64_t{384} << 20;
constexpr int64_t kLaterContextBytes = int64_t{160} << 20;
constexpr char kOpenGL[] = "OpenGL";

std::atomic<bool> g_contextMade{false};
// A driver that refused a context once is not asked again: a second attempt after
// one that ran out of memory crashed inside it.
std::atomic<bool> g_driverRefused{false};
// The game window was made without OpenGL for want of room: no driver is loaded in
// this run, neither for it nor offscreen.
std::atomic<bool> g_noRoomForDriver{false};

bool RoomForContext() {
  if (g_noRoomForDriver.load()) return false;
  const bool driverMapped = g_contextMade.load() || OpenGLWindowWasMade();
  return RoomInAddressSpace(kOpenGL, driverMapped ? kLaterContextBytes : kFirstContextBytes);
}

}  // namespace

bool RoomForOpenGLWindow() {
  if (g_noRoomForDriver.load()) return false;
  if (RoomInAddressSpace(kOpenGL, kFirstContextBytes + kLaterContextBytes)) return true;
  g_noRoomForDriver.store(true);
  return false;
}

std::unique_ptr<GlContext> GlContext::Create(NativeWindow* window) {
  std::string why;
  if (!GlLibraryReady(&why)) {
    Note("library", "OpenGL: the OpenGL library cannot be opened: " + why);
    return nullptr;
  }
  if (g_driverRefused.load()) {
    Note("refused before", "OpenGL: the driver refused a context before");
    return nullptr;
  }
  void* sdl = NativeWindowSdlHandle(window);
  const bool openGLWindow = sdl != nullptr && (SDL_GetWindowFlags(static_cast<SDL_Window*>(sdl)) &
                                               SDL_WINDOW_OPENGL) != 0;
  if (!RoomForContext()) return nullptr;
  // Before the driver starts its rasterizer threads.
  DestroyedMutexesWaitForTheRasterizer();
  std::unique_ptr<GlContext> context(new GlContext());
  if (openGLWindow && context->CreateSdl(sdl)) return Made(std::move(context));
  // The driver is not asked again on a display that went as it was asked.
  if (DisplayLost()) return nullptr;
  if (context->CreateEgl()) return Made(std::move(context));
  if (context->driverAsked_) g_driverRefused.store(true);
  return nullptr;
}

std::unique_ptr<GlContext> GlContext::Made(std::unique_ptr<GlContext> context) {
  g_contextMade.store(true);
  return context;
}

bool GlContext::CreateSdl(void* sdlWindow) {
  SDL_Window* window = static_cast<SDL_Window*>(sdlWindow);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GLContext created = nullptr;
  const auto create = [&] { created = SDL_GL_CreateContext(window); };
  if (!CallAcrossDisplayLoss(create)) {
    Note("window", "OpenGL window context: the display was lost");
    return false;
  }
  if (created == nullptr) {
    Note("window", std::string("OpenGL window context: ") + SDL_GetError());
    return false;
  }
  sdlWindow_ = sdlWindow;
  sdlWindowId_ = SDL_GetWindowID(window);
  sdlContext_ = created;
  kind_ = "sdl";
  t_current = this;
  return true;
}

bool GlContext::CreateEgl() {
  std::string why;
  if (!EglLibraryReady(&why)) {
    Note("EGL library", "OpenGL: EGL cannot be opened: " + why);
    return false;
  }
  bool surfaceless = false;
  EGLDisplay display = SharedDisplay(surfaceless);
  if (display == EGL_NO_DISPLAY) {
    Note("EGL display", "OpenGL: no EGL display");
    return false;
  }
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
    Note("EGL API", "OpenGL: EGL has no desktop OpenGL");
    return false;
  }
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (eglChooseConfig(display, configAttributes, &config, 1, &count) != EGL_TRUE || count < 1) {
    Note("EGL configuration", "OpenGL: no EGL configuration for desktop OpenGL");
    return false;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                      3,
                                      EGL_CONTEXT_MINOR_VERSION,
                                      3,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE};
  driverAsked_ = true;
  EGLContext created = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (created == EGL_NO_CONTEXT) {
    Note("EGL context", "OpenGL: EGL cannot make a 3.3 core context");
    return false;
  }
  EGLSurface surface = EGL_NO_SURFACE;
  const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
  const bool noSurface = displayExtensions != nullptr &&
                         std::strstr(displayExtensions, "EGL_KHR_surfaceless_context") != nullptr;
  if (!noSurface) {
    const EGLint pbufferAttributes[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, pbufferAttributes);
    if (surface == EGL_NO_SURFACE) {
      eglDestroyContext(display, created);
      Note("EGL pbuffer", "OpenGL: EGL cannot make a pbuffer");
      return false;
    }
  }
  if (eglMakeCurrent(display, surface, surface, created) != EGL_TRUE) {
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    eglDestroyContext(display, created);
    Note("EGL current", "OpenGL: EGL context cannot be made current");
    return false;
  }
  eglDisplay_ = display;
  eglContext_ = created;
  eglSurface_ = surface;
  kind_ = noSurface ? "egl-surfaceless" : "egl-pbuffer";
  (void)surfaceless;
  t_current = this;
  return true;
}

GlContext::~GlContext() {
  if (t_current == this) t_current = nullptr;
  if (sdlContext_ != nullptr) {
    if (SDL_GL_GetCurrentContext() == sdlContext_) {
      SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdlWindow_), nullptr);
    }
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(sdlContext_));
  }
  if (eglContext_ != nullptr) {
    if (eglGetCurrentContext() == eglContext_) {
      eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (eglSurface_ != nullptr) eglDestroySurface(eglDisplay_, eglSurface_);
    eglDestroyContext(eglDisplay_, eglContext_);
  }
}

bool GlContext::MakeCurrent() {
  bool ok = false;
  if (sdlContext_ != nullptr) {
    // Destroying the window takes its context off the thread; the device may be
    // torn down after the window at the end.
    if (t_current == this && SDL_GL_GetCurrentContext() == sdlContext_) return true;
    ok = WindowAlive() && SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdlWindow_),
                                             static_cast<SDL_GLContext>(sdlContext_)) == 0;
  } else {
    if (t_current == this) return true;
    ok = eglMakeCurrent(eglDisplay_, eglSurface_, eglSurface_, eglContext_) == EGL_TRUE;
  }
  if (ok) {
    t_current = this;
  } else if (t_current == this) {
    t_current = nullptr;
  }
  return ok;
}

bool GlContext::WindowAlive() const {
  return sdlWindow_ != nullptr && SDL_GetWindowFromID(sdlWindowId_) == sdlWindow_;
}

bool GlContext::GetDrawableSize(int32_t& width, int32_t& height) const {
  if (!WindowAlive()) return false;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(sdlWindow_), &w, &h);
  width = w;
  height = h;
  return true;
}

void GlContext::Swap() {
  if (WindowAlive()) SDL_GL_SwapWindow(static_cast<SDL_Window*>(sdlWindow_));
}

void GlContext::SetSwapInterval(int interval) {
  if (sdlContext_ != nullptr) SDL_GL_SetSwapInterval(interval);
}

}  // namespace platform::gpu
