// The "OutputLog" script library: named log tabs in the log viewer's store
// (debugger/log_store.h), addressed by index. It keeps no data; with no log store
// every function does nothing (Create answers -1, the others false).
#pragma once

#include <string_view>

namespace dplogviewer {

// A file name a script may save a tab under: relative, inside the log folder. No
// leading separator, drive letter, empty, "." or ".." component.
bool IsLogFileName(std::string_view name);

// Gives the built-in library "OutputLog" its 6 functions and dispatcher.
bool RegisterOutputLogLibrary();

}  // namespace dplogviewer
