// The demo servers' commands: whole lines from their standard input, read without
// waiting, so that the server's own loop goes on between them.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>

namespace kitdemo {

// A whole line from the input; false when none has come. `ended` is set once the
// input has ended.
inline bool ReadInputLine(std::string& pending, std::string& line, bool& ended) {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  while (::poll(&in, 1, 0) > 0) {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    if (n <= 0) {
      ended = true;
      break;
    }
    pending.append(buffer, static_cast<size_t>(n));
  }
  const size_t end = pending.find('\n');
  if (end == std::string::npos) return false;
  line = pending.substr(0, end);
  pending.erase(0, end + 1);
  return true;
}

}  // namespace kitdemo
