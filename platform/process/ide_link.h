// The link to an external script IDE: a Unix-domain stream socket named on the
// command line (option H). One framed message per log line or file request: the
// text's length, the message number and its wParam (each 4 bytes little-endian),
// then the Shift-JIS text. Sends time out (real time) and drop the line;
// nothing here ever blocks the game for long. A failed link is tried again once a
// second of the process clock (platform/clock.h) has passed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Names the IDE's socket. Only a socket owned by this user is accepted (its peer's
// user is checked again on connect). An empty path disconnects.
bool SetIdeSocketPath(const std::string& hostPath);
bool HasIde();
inline constexpr uint32_t kIdeLogLine = 0x400;   // wParam 0
inline constexpr uint32_t kIdeOpenFile = 0x401;  // wParam the 1-based line, text the file
// Sends one message; false (and the message dropped) when the IDE is absent or slow.
bool SendToIde(uint32_t message, uint32_t wParam, std::string_view sjis);
// A log line.
inline bool SendToIde(std::string_view sjis) {
  return SendToIde(kIdeLogLine, 0, sjis);
}

}  // namespace platform
