// The IDE link: a Unix-domain stream socket owned by this user. Connected lazily,
// sends bounded by a 100 ms deadline; a failed link is retried at most once a second.
#include "platform/process/ide_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/clock.h"

namespace platform {
namespace {

constexpr int64_t kSendTimeoutMs = 100;
constexpr int64_t kRetryIntervalMs = 1000;

// Guards the link state below. The helpers do not lock: the public functions call them with it
// held, and it stays held while a send waits.
std::mutex g_lock;
std::string g_path;
int g_fd = -1;
// False after a path change, so the first send on a new path connects without waiting out the
// retry interval.
bool g_attempted = false;
int64_t g_lastAttemptMs = 0;

// The real monotonic time for the send deadline: poll waits in real time, so it
// must not follow a virtual clock. The retry interval only compares times and
// reads the process clock, which tests can step.
int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Disconnect() {
  if (g_fd >= 0) ::close(g_fd);
  g_fd = -1;
}

// Waits until `fd` is writable or the deadline passes.
bool WaitWritable(int fd, int64_t deadline) {
  for (;;) {
    // Worked out anew each round, so interrupted waits do not extend the deadline.
    int64_t left = deadline - MonotonicMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return false;
    // Tested before POLLOUT because poll can report both at once for a broken socket.
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    if (p.revents & POLLOUT) return true;
  }
}

bool Connect(int64_t deadline) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating zero is copied too, so the path must be shorter than the array.
  if (g_path.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, g_path.c_str(), g_path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    if (errno != EINPROGRESS || !WaitWritable(fd, deadline)) {
      ::close(fd);
      return false;
    }
    // Writable only means that the connect has finished; SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      ::close(fd);
      return false;
    }
  }
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
    ::close(fd);
    return false;
  }
  g_fd = fd;
  return true;
}

// One send may take only part of the bytes, so this advances until none are left. MSG_NOSIGNAL
// turns a closed peer into an error instead of a SIGPIPE.
bool SendAll(const char* p, size_t n, int64_t deadline) {
  while (n > 0) {
    ssize_t w = ::send(g_fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!WaitWritable(g_fd, deadline)) return false;
        continue;
      }
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool SetIdeSocketPath(const std::string& hostPath) {
  std::lock_guard<std::mutex> guard(g_lock);
  // The old link goes before the new path is checked, so a refused path leaves no IDE set.
  Disconnect();
  g_path.clear();
  g_attempted = false;
  if (hostPath.empty()) return true;
  if (hostPath.size() >= sizeof(sockaddr_un{}.sun_path)) return false;
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link is refused even when it leads to a socket.
  if (::lstat(hostPath.c_str(), &st) != 0) return false;
  if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return false;
  g_path = hostPath;
  return true;
}

bool HasIde() {
  std::lock_guard<std::mutex> guard(g_lock);
  return !g_path.empty();
}

bool SendToIde(uint32_t message, uint32_t wParam, std::string_view sjis) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_path.empty() || sjis.size() > 0xFFFFFFFFull) return false;
  // Connecting and sending share this one deadline.
  const int64_t deadline = MonotonicMs() + kSendTimeoutMs;
  if (g_fd < 0) {
    const auto now = static_cast<int64_t>(NowMs());
    // After a failure at 5000, sends up to 5999 are dropped at once and one at 6000 connects
    // again.
    if (g_attempted && now - g_lastAttemptMs < kRetryIntervalMs) return false;
    g_attempted = true;
    g_lastAttemptMs = now;
    if (!Connect(deadline)) return false;
  }
  std::string frame;
  frame.reserve(12 + sjis.size());
  // A 5-byte log line (message 0x400, wParam 0) starts 05 00 00 00, 00 04 00 00, 00 00 00 00.
  for (uint32_t word : {static_cast<uint32_t>(sjis.size()), message, wParam})
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
  frame.append(sjis);
  if (!SendAll(frame.data(), frame.size(), deadline)) {
    // Part of the frame may have gone out, and more data on this stream would be read as its
    // remainder. A new connection starts at a frame boundary.
    Disconnect();
    g_attempted = true;
    g_lastAttemptMs = static_cast<int64_t>(NowMs());
    return false;
  }
  return true;
}

}  // namespace platform
