#include "platform/launcher.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/backend.h"

extern char** environ;

namespace platform {
namespace {

constexpr char kOpener[] = "xdg-open";

std::mutex g_launcher_lock;
std::vector<std::string> g_records;

}  // namespace

bool OpenWithDesktop(const std::string& target) {
  // xdg-open has no "--"; a leading dash would be taken as one of its options.
  if (target.empty() || target.front() == '-' || target.find('\0') != std::string::npos)
    return false;
  if (IsHeadless()) {
    std::lock_guard<std::mutex> guard(g_launcher_lock);
    g_records.push_back(target);
    return true;
  }
  std::string program = kOpener;
  std::string argument = target;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, kOpener, nullptr, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "zornarun: %s could not be started\n", kOpener);
    return false;
  }
  // The opener may run as long as the browser it started; it is reaped aside.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

std::vector<std::string> TakeLaunchRecords() {
  std::lock_guard<std::mutex> guard(g_launcher_lock);
  std::vector<std::string> out;
  out.swap(g_records);
  return out;
}

}  // namespace platform
