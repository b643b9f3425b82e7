// Hands a web address or a host file to the desktop's opener (xdg-open). The text
// is one argument of the program, never seen by a shell. Headless: the launch is
// recorded instead of run, so tests and CI never start a browser.
#pragma once

#include <string>
#include <vector>

namespace platform {

// `target` is UTF-8: an address, or an absolute host path. False when the opener
// could not be started, or for a target it would read as an option.
bool OpenWithDesktop(const std::string& target);

// Every headless launch since the last call, oldest first.
std::vector<std::string> TakeLaunchRecords();

}  // namespace platform
