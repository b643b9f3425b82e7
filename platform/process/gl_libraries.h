// libepoxy opens EGL and the OpenGL library by name the first time one of their
// functions is called, and aborts the process when it cannot open one or finds a
// function missing. These open the same libraries first, the same way, and keep
// them: a library that cannot be had is a context that cannot be made, and once
// they are open libepoxy's own open finds them loaded. Thread-safe.
#pragma once

#include <string>

namespace platform {

// "libEGL.so.1" with the functions the contexts call through it. False with the
// loader's reason in `why`; a failure is tried again on the next call (the reason
// may pass, as a full descriptor table does).
bool EglLibraryReady(std::string* why = nullptr);

// The library libepoxy takes OpenGL's core functions from: "libGL.so.1", else
// "libOpenGL.so.0".
bool GlLibraryReady(std::string* why = nullptr);

}  // namespace platform
