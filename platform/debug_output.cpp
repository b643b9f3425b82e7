#include "platform/debug_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/fd_io.h"
#include "platform/text.h"

namespace platform {
namespace {

// Recursive: an observer may itself write a debug line.
std::recursive_mutex g_lock;
std::function<void(std::string_view)> g_observer;
bool g_toStderr = true;
std::set<std::string, std::less<>> g_toldCauses;

bool Quiet() {
  const char* env = std::getenv("ZORNA_QUIET");
  return env && std::strcmp(env, "1") == 0;
}

}  // namespace

void DebugOutput(std::string_view sjis) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (g_toStderr && !Quiet()) {
    std::string line = TerminalText(sjis, TerminalLines::kKeep);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    detail::WriteAllFd(STDERR_FILENO, line.data(), line.size());
  }
  if (g_observer) {
    auto observer = g_observer;  // a copy: the observer may replace itself
    observer(sjis);
  }
}

void DebugOutputOnce(std::string_view cause, std::string_view sjis) {
  {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (!g_toldCauses.emplace(cause).second) return;
  }
  DebugOutput(sjis);
}

void SetDebugOutputToStderr(bool on) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_toStderr = on;
}

void SetDebugOutputObserver(std::function<void(std::string_view)> observer) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_observer = std::move(observer);
}

}  // namespace platform
