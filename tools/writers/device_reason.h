// Why a tool cannot make a graphics device, as its one failure line says it.
#pragma once

#include <string>

namespace tools {

// "no graphics device can be made here", followed by the graphics library that
// cannot be opened and the loader's reason when that is the cause.
std::string NoDeviceReason();

}  // namespace tools
