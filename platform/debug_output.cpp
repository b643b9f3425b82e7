#include "platform/debug_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/text.h"

namespace platform {
namespace {

// Recursive: an observer may itself write a debug line.
std::recursive_mutex g_lock;
std::function<void(std::string_view)> g_observer;

bool Quiet() {
  const char* env = std::getenv("ZORNA_QUIET");
  return env && std::strcmp(env, "1") == 0;
}

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

void DebugOutput(std::string_view sjis) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!Quiet()) {
    std::string line = SjisToUtf8Lossy(sjis);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    WriteAll(STDERR_FILENO, line.data(), line.size());
  }
  if (g_observer) {
    auto observer = g_observer;  // a copy: the observer may replace itself
    observer(sjis);
  }
}

void SetDebugOutputObserver(std::function<void(std::string_view)> observer) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_observer = std::move(observer);
}

}  // namespace platform
