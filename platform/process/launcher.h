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

// Opens `address`, which holds a secret (a token in its query), through `page`: a
// private file (absolute host path) the caller wrote, that leads to it. Only the
// page's path reaches the opener's command line, and so the browser's: any user of
// the machine can read those in /proc. Headless: records `address`, the page that
// opens.
bool OpenThroughPrivatePage(const std::string& page, const std::string& address);

// The HTML of such a page: it leads the browser on to `address` at once. Empty for
// an address that would need escaping in HTML (a server's own never do).
std::string RedirectPage(const std::string& address);

// Every headless launch since the last call, oldest first.
std::vector<std::string> TakeLaunchRecords();

}  // namespace platform
