#include "tools/writers/device_reason.h"

#include "platform/process/gl_libraries.h"

namespace tools {

std::string NoDeviceReason() {
  std::string reason = "no graphics device can be made here";
  std::string why;
  // In the order the device asks for them: OpenGL's own library first, then EGL.
  if (!platform::GlLibraryReady(&why))
    return reason + ": the OpenGL library cannot be opened: " + why;
  if (!platform::EglLibraryReady(&why)) return reason + ": EGL cannot be opened: " + why;
  return reason;
}

}  // namespace tools
