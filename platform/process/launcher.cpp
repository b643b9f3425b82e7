#include "platform/process/launcher.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/backend.h"

extern char** environ;

namespace platform {
namespace {

constexpr char kOpener[] = "xdg-open";

std::mutex g_launcher_lock;
std::vector<std::string> g_records;

// Runs the opener on `target`, or records `record` when headless.
bool Launch(const std::string& target, const std::string& record) {
  // xdg-open has no "--"; a leading dash would be taken as one of its options.
  if (target.empty() || target.front() == '-' || target.find('\0') != std::string::npos)
    return false;
  if (IsHeadless()) {
    std::lock_guard<std::mutex> guard(g_launcher_lock);
    g_records.push_back(record);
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
  // The opener may run as long as the browser it started; it is reaped aside. Without
  // a thread for that (an address-space limit reached) it stays a zombie until the end.
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
  return true;
}

}  // namespace

bool OpenWithDesktop(const std::string& target) {
  return Launch(target, target);
}

bool OpenThroughPrivatePage(const std::string& page, const std::string& address) {
  return !page.empty() && page.front() == '/' && Launch(page, address);
}

std::string RedirectPage(const std::string& address) {
  const bool plain = !address.empty() && std::all_of(address.begin(), address.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           (c != '\0' && std::strchr(":/?=._~%-", c) != nullptr);
  });
  if (!plain) return {};
  // No referrer: the address would otherwise travel on with the first link followed.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
         "<meta name=\"referrer\" content=\"no-referrer\">"
         "<meta http-equiv=\"refresh\" content=\"0; url=" +
         address + "\"><title>zornarun</title></head>\n<body><a href=\"" + address + "\">" +
         address + "</a></body></html>\n";
}

std::vector<std::string> TakeLaunchRecords() {
  std::lock_guard<std::mutex> guard(g_launcher_lock);
  std::vector<std::string> out;
  out.swap(g_records);
  return out;
}

}  // namespace platform
