#include "platform/gpu/gl_errors.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <SDL.h>

#include "platform/process/gl_libraries.h"

namespace platform::gpu {

std::vector<uint32_t> TakeGlErrors() {
  std::vector<uint32_t> errors;
  if (SDL_GL_GetCurrentContext() == nullptr &&
      (!EglLibraryReady() || eglGetCurrentContext() == EGL_NO_CONTEXT)) {
    return errors;
  }
  // A context holds one flag per kind of error: a handful at most, but a lost
  // context may answer for ever.
  constexpr int kMostKinds = 16;
  for (int i = 0; i < kMostKinds; ++i) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) break;
    errors.push_back(error);
    if (error == GL_CONTEXT_LOST) break;
  }
  return errors;
}

}  // namespace platform::gpu
