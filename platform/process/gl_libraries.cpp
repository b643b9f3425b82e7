#include "platform/process/gl_libraries.h"

#include <dlfcn.h>

#include <initializer_list>
#include <mutex>

namespace platform {
namespace {

// Functions libepoxy looks up in the library by name, aborting when one is missing
// (for OpenGL a few of the many: it looks up every core function up to 1.2 so).
constexpr std::initializer_list<const char*> kEglFunctions = {
    "eglBindAPI",        "eglChooseConfig",   "eglCreateContext",     "eglCreatePbufferSurface",
    "eglDestroyContext", "eglDestroySurface", "eglGetCurrentContext", "eglGetCurrentDisplay",
    "eglGetDisplay",     "eglGetError",       "eglGetProcAddress",    "eglInitialize",
    "eglMakeCurrent",    "eglQueryAPI",       "eglQueryContext",      "eglQueryString"};
constexpr std::initializer_list<const char*> kGlFunctions = {
    "glGetString", "glGetIntegerv", "glGetError",   "glClear",
    "glViewport",  "glBindTexture", "glTexImage2D", "glDrawArrays"};

struct Opened {
  std::mutex lock;
  void* handle = nullptr;  // kept for the process once it served
};

// Opened as libepoxy opens it, so that its own dlopen is answered by this copy.
bool Open(Opened& opened, std::initializer_list<const char*> names,
          std::initializer_list<const char*> functions, std::string* why) {
  std::lock_guard<std::mutex> hold(opened.lock);
  if (opened.handle != nullptr) return true;
  std::string reasons;
  for (const char* name : names) {
    void* handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* error = dlerror();
      if (!reasons.empty()) reasons += "; ";
      reasons += error != nullptr ? error : name;
      continue;
    }
    const char* missing = nullptr;
    for (const char* function : functions) {
      if (dlsym(handle, function) == nullptr) {
        missing = function;
        break;
      }
    }
    if (missing == nullptr) {
      opened.handle = handle;
      return true;
    }
    // libepoxy keeps the first one that opens, complete or not.
    dlclose(handle);
    if (!reasons.empty()) reasons += "; ";
    reasons += std::string(name) + " has no " + missing;
    break;
  }
  if (why != nullptr) *why = reasons;
  return false;
}

}  // namespace

bool EglLibraryReady(std::string* why) {
  static Opened egl;
  return Open(egl, {"libEGL.so.1"}, kEglFunctions, why);
}

bool GlLibraryReady(std::string* why) {
  static Opened gl;
  return Open(gl, {"libGL.so.1", "libOpenGL.so.0"}, kGlFunctions, why);
}

}  // namespace platform
