// The link to an external script IDE: a Unix-domain stream socket named on the
// command line (option H). One framed message per log line: a 4-byte little-endian
// length, then the Shift-JIS bytes. Sends time out (real time) and drop the line;
// nothing here ever blocks the game for long. A failed link is tried again once a
// second of the process clock (platform/clock.h) has passed.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Names the IDE's socket. Only a socket owned by this user is accepted (its peer's
// user is checked again on connect). An empty path disconnects.
bool SetIdeSocketPath(const std::string& hostPath);
bool HasIde();
// Sends one line; false (and the line dropped) when the IDE is absent or slow.
bool SendToIde(std::string_view sjis);

}  // namespace platform
